#include "plotting/drops/progress_popup.hpp"

#include "gui/ui_queue.hpp"

namespace trazzo::plotting {

ProgressPopup::ProgressPopup(gui::Item& anchor, std::string title) {
  gui::Item* root = &anchor;
  while (root->parent()) root = root->parent();
  window_ = root->add<gui::Window>(std::move(title));
  window_->modal = true;
  window_->no_resize = true;
  window_->autosize = true;
  status_ = window_->add<gui::Text>("");
  bar_ = window_->add<gui::ProgressBar>("##progress");
  bar_->size = {300, 0};
  gui::ui::wake();
}

ProgressPopup::~ProgressPopup() {
  window_->remove();
  gui::ui::wake();
}

void ProgressPopup::update(float fraction, const std::string& status) {
  status_->set_label(status);
  bar_->fraction = fraction;
  bar_->overlay = std::to_string(static_cast<int>(fraction * 100.0f)) + "%";
  gui::ui::wake();
}

}  // namespace trazzo::plotting
