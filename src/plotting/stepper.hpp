#pragma once
// A compact control for a small whole number: [-] [+] Label. A click moves the value by one
// within the bounds and tells the owner; the control itself does not show the value.

#include <functional>
#include <memory>
#include <string>

#include "gui/containers.hpp"
#include "gui/widgets.hpp"

namespace trazzo::plotting {

class Stepper : public gui::HorizontalLayout {
 public:
  using Callback = std::function<void(Stepper&, int value)>;

  // The value is stored as given, even outside the bounds.
  explicit Stepper(std::string label, int value = 1, int min_value = 1, int max_value = 10,
                   Callback callback = {});

  int value() const { return value_; }
  // Writes land within the bounds and never call the owner.
  void set_value(int value);
  int min_value() const { return min_value_; }
  void set_min_value(int min_value);
  int max_value() const { return max_value_; }
  void set_max_value(int max_value);
  std::string text() const { return std::string(label_->display_label()); }
  void set_text(std::string text) { label_->set_label(std::move(text)); }

  gui::Button& plus_button() { return *plus_; }

  // What a click on "-" or "+" does.
  void decrement();
  void increment();

 private:
  void run_callback();

  int value_;
  int min_value_;
  int max_value_;
  Callback callback_;
  std::shared_ptr<gui::Button> minus_;
  std::shared_ptr<gui::Button> plus_;
  std::shared_ptr<gui::Text> label_;
};

}  // namespace trazzo::plotting
