#pragma once
// The application context: the one place where features reach what the program lends them.
// It holds the event bus through which features hear each other. There is one per process,
// reached with core::app(); the shell fills it at start-up, tests replace parts of it for the
// length of a scope.

#include "core/event_bus.hpp"

namespace trazzo::core {

class AppContext {
 public:
  AppContext() = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // Typed events between features, on the UI thread.
  EventBus& events() { return events_; }

 private:
  EventBus events_;
};

AppContext& app();

}  // namespace trazzo::core
