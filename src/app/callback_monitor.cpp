#include "app/callback_monitor.hpp"

namespace trazzo::app {

gui::UiQueue::Observer CallbackMonitor::observer() {
  gui::UiQueue::Observer observer;
  observer.began = [this](const std::string& name) {
    std::lock_guard lock(mutex_);
    name_ = name;
    since_ = core::monotonic_seconds();
    running_ = true;
  };
  observer.ended = [this](const std::string&, gui::UiQueue::Clock::duration) {
    std::lock_guard lock(mutex_);
    running_ = false;
  };
  return observer;
}

core::RunningCallback CallbackMonitor::running() const {
  std::lock_guard lock(mutex_);
  if (!running_) return {};
  return {name_, (core::monotonic_seconds() - since_) * 1000.0};
}

}  // namespace trazzo::app
