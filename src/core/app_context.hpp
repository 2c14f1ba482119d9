#pragma once
// The application context: the one place where features reach what the program lends them.
//
// - events(): typed events between features, on the UI thread (core/event_bus.hpp).
// - services<S>(): the program's instance of a feature's services struct S. A feature that
//   needs something of the rest of the program (a colour, a dialog, a way to add a tab)
//   declares a struct of std::function members in its own folder and reads it here; the shell
//   (app/) fills it at start-up; an unset member means "not available" and the feature says
//   what it does then. Tests replace a struct, or one member, for the length of a scope with
//   core::ScopedOverride.
//
// There is one context per process, core::app(); it is never destroyed, so that threads
// still running while the process exits find it whole.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "core/event_bus.hpp"

namespace trazzo::core {

class AppContext {
 public:
  AppContext() = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  EventBus& events() { return events_; }

  // Made empty on first use; the reference stays valid for the life of the context. Any
  // thread may ask; filling and replacing members happens on the UI thread.
  template <class Services>
  Services& services() {
    std::lock_guard lock(mutex_);
    auto& slot = services_[typeid(Services)];
    if (!slot) slot = std::make_shared<Services>();
    return *static_cast<Services*>(slot.get());
  }

 private:
  EventBus events_;
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};

AppContext& app();

}  // namespace trazzo::core
