#pragma once
// Typed events between features. A feature that has news publishes a plain struct; whoever
// cares subscribes to that struct's type and keeps the returned Subscription for as long as it
// wants to hear: the subscription ends when its holder does. Handlers run at once, in the order
// they subscribed, on the thread that publishes; the program publishes on the UI thread only
// (a worker posts to the UI thread first). A handler may publish, subscribe or unsubscribe: a
// publication reaches the handlers subscribed when it began and still subscribed when their
// turn comes. A handler that throws is logged and the others still run.

#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace trazzo::core {

class EventBus {
  struct Handler {
    std::uint64_t id = 0;
    std::function<void(const void*)> call;
    bool active = true;
  };
  struct Handlers {
    std::unordered_map<std::type_index, std::vector<std::shared_ptr<Handler>>> by_type;
    std::uint64_t next_id = 1;
  };

 public:
  // A handler's place on the bus; unsubscribes when destroyed or reset. Outliving the bus is
  // harmless.
  class [[nodiscard]] Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset();
    bool active() const { return !handlers_.expired() && id_ != 0; }

   private:
    friend class EventBus;
    Subscription(std::weak_ptr<Handlers> handlers, const std::type_info& type, std::uint64_t id)
        : handlers_(std::move(handlers)), type_(&type), id_(id) {}

    std::weak_ptr<Handlers> handlers_;
    const std::type_info* type_ = nullptr;
    std::uint64_t id_ = 0;
  };

  EventBus() : handlers_(std::make_shared<Handlers>()) {}
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  template <class Event>
  Subscription subscribe(std::function<void(const Event&)> handler) {
    return add(typeid(Event), [handler = std::move(handler)](const void* event) {
      handler(*static_cast<const Event*>(event));
    });
  }

  template <class Event>
  void publish(const Event& event) {
    dispatch(typeid(Event), &event);
  }

  // Handlers subscribed to `Event` now.
  template <class Event>
  std::size_t subscriber_count() const {
    const auto it = handlers_->by_type.find(typeid(Event));
    return it == handlers_->by_type.end() ? 0 : it->second.size();
  }

 private:
  Subscription add(const std::type_info& type, std::function<void(const void*)> call);
  void dispatch(const std::type_info& type, const void* event);

  std::shared_ptr<Handlers> handlers_;
};

using Subscription = EventBus::Subscription;

}  // namespace trazzo::core
