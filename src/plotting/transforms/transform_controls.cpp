#include "plotting/transforms/transform_controls.hpp"

namespace trazzo::plotting::transforms {
namespace {

// The first control of type T labelled `label` under `item`, depth first.
template <class T>
std::shared_ptr<T> control_under(const gui::Item& item, std::string_view label) {
  for (const auto& child : item.children()) {
    if (child->label() == label)
      if (auto control = std::dynamic_pointer_cast<T>(child)) return control;
    if (auto found = control_under<T>(*child, label)) return found;
  }
  return nullptr;
}

}  // namespace

std::string transform_slider_label(Factor factor) {
  return "##" + std::string(factor_name(factor));
}

std::shared_ptr<gui::InputDouble> transform_slider(const plot::PlotSeries& line, Factor factor) {
  return control_under<gui::InputDouble>(line, transform_slider_label(factor));
}

std::shared_ptr<gui::Checkbox> link_files_box(const plot::PlotSeries& line) {
  return control_under<gui::Checkbox>(line, link_files_label);
}

}  // namespace trazzo::plotting::transforms
