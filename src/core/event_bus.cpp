#include "core/event_bus.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/logging.hpp"

namespace trazzo::core {

EventBus::Subscription::Subscription(Subscription&& other) noexcept
    : handlers_(std::move(other.handlers_)), type_(other.type_), id_(std::exchange(other.id_, 0)) {}

EventBus::Subscription& EventBus::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    handlers_ = std::move(other.handlers_);
    type_ = other.type_;
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void EventBus::Subscription::reset() {
  const std::uint64_t id = std::exchange(id_, 0);
  const auto handlers = handlers_.lock();
  handlers_.reset();
  if (!handlers || id == 0) return;
  const auto it = handlers->by_type.find(*type_);
  if (it == handlers->by_type.end()) return;
  std::erase_if(it->second, [id](const std::shared_ptr<Handler>& handler) {
    if (handler->id != id) return false;
    handler->active = false;  // a publication under way skips it
    return true;
  });
}

EventBus::Subscription EventBus::add(const std::type_info& type,
                                     std::function<void(const void*)> call) {
  const std::uint64_t id = handlers_->next_id++;
  handlers_->by_type[type].push_back(std::make_shared<Handler>(Handler{id, std::move(call)}));
  return Subscription(handlers_, type, id);
}

void EventBus::dispatch(const std::type_info& type, const void* event) {
  const auto it = handlers_->by_type.find(type);
  if (it == handlers_->by_type.end()) return;
  // Handlers may subscribe or leave while they run: walk the list as it was.
  const std::vector<std::shared_ptr<Handler>> walk = it->second;
  for (const auto& handler : walk) {
    if (!handler->active) continue;
    try {
      handler->call(event);
    } catch (const std::exception& e) {
      error_logger().error("Event handler failed: {}", e.what());
    }
  }
}

}  // namespace trazzo::core
