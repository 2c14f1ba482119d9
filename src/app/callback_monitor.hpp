#pragma once
// Which UI-queue entry runs right now and since when, for the freeze watchdog.

#include <mutex>
#include <string>

#include "core/freeze_watchdog.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::app {

class CallbackMonitor {
 public:
  gui::UiQueue::Observer observer();
  // Any thread.
  core::RunningCallback running() const;

 private:
  mutable std::mutex mutex_;
  std::string name_;
  double since_ = 0;
  bool running_ = false;
};

}  // namespace trazzo::app
