#pragma once
// The application context: the one place where features reach what the program lends them.
//
// - events(): typed events between features, on the UI thread (core/event_bus.hpp).
// - services<S>(): the program's instance of a feature's services struct S. A feature that
//   needs something of the rest of the program (a colour, a dialog, a way to add a tab)
//   declares a struct of std::function members in its own folder and reads it here; the shell
//   (app/) fills it at start-up; an unset member means "not available" and the feature says
//   what it does then. The struct lists its hooks (core/hooks.hpp). Tests replace a struct,
//   or one member, for the length of a scope with core::ScopedOverride.
// - instance<T>(): the program's one instance of a shared object that is no services struct
//   (the live document, the file store).
//
// There is one context per process, core::app(); it is never destroyed, so that threads
// still running while the process exits find it whole.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include <vector>

#include "core/event_bus.hpp"
#include "core/hooks.hpp"

namespace trazzo::core {

class AppContext {
 public:
  AppContext() = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  EventBus& events() { return events_; }

  // Made empty on first use; the reference stays valid for the life of the context. Any
  // thread may ask; filling and replacing members happens on the UI thread.
  template <ListsItsHooks Services>
  Services& services() {
    return made<Services>(services_);
  }
  template <class T>
  requires(!HasHookList<T>) T& instance() { return made<T>(instances_); }

  // The services structs made so far, in no order.
  std::vector<std::type_index> services_made() {
    std::lock_guard lock(mutex_);
    std::vector<std::type_index> made;
    for (const auto& [type, services] : services_) made.push_back(type);
    return made;
  }

 private:
  using Slots = std::unordered_map<std::type_index, std::shared_ptr<void>>;

  template <class T>
  T& made(Slots& slots) {
    std::lock_guard lock(mutex_);
    auto& slot = slots[typeid(T)];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  EventBus events_;
  std::mutex mutex_;
  Slots services_;
  Slots instances_;
};

AppContext& app();

}  // namespace trazzo::core
