#include "plotting/stepper.hpp"

#include <algorithm>

#include "gui/bar.hpp"

namespace trazzo::plotting {

Stepper::Stepper(std::string label, int value, int min_value, int max_value, Callback callback)
    : value_(value), min_value_(min_value), max_value_(max_value), callback_(std::move(callback)) {
  theme = gui::bar::row_theme();
  const auto button = [this](const char* text, void (Stepper::*action)()) {
    auto b = gui::bar::add_button(*this, text);
    b->size = {gui::bar::stepper_button_width, 0};
    b->hooks.callback.add([this, action](gui::Item&) { (this->*action)(); });
    return b;
  };
  minus_ = button("-", &Stepper::decrement);
  plus_ = button("+", &Stepper::increment);
  label_ = add<gui::Text>(std::move(label));
}

void Stepper::set_value(int value) { value_ = std::max(min_value_, std::min(max_value_, value)); }

void Stepper::set_min_value(int min_value) {
  min_value_ = min_value;
  value_ = std::max(value_, min_value_);
}

void Stepper::set_max_value(int max_value) {
  max_value_ = max_value;
  value_ = std::min(value_, max_value_);
}

void Stepper::decrement() {
  if (value_ <= min_value_) return;
  --value_;
  run_callback();
}

void Stepper::increment() {
  if (value_ >= max_value_) return;
  ++value_;
  run_callback();
}

void Stepper::run_callback() {
  if (callback_) callback_(*this, value_);
}

}  // namespace trazzo::plotting
