#pragma once
// The modal progress window of a drop ("Loading series...", "Applying Template..."): a status
// line and a bar with its whole percentage. It lives exactly as long as the object, so a drop
// that ends early, or fails, closes it. UI thread only.

#include <memory>
#include <string>

#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::plotting {

inline constexpr const char* loading_series_title = "Loading series...";
inline constexpr const char* applying_template_title = "Applying Template...";

class ProgressPopup {
 public:
  // Opens on the root of `anchor`'s item tree.
  ProgressPopup(gui::Item& anchor, std::string title);
  ~ProgressPopup();
  ProgressPopup(const ProgressPopup&) = delete;
  ProgressPopup& operator=(const ProgressPopup&) = delete;

  void update(float fraction, const std::string& status);
  const std::shared_ptr<gui::Window>& window() const { return window_; }

 private:
  std::shared_ptr<gui::Window> window_;
  std::shared_ptr<gui::Text> status_;
  std::shared_ptr<gui::ProgressBar> bar_;
};

}  // namespace trazzo::plotting
