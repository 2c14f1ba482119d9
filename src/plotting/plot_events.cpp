#include "plotting/plot_events.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "core/app_context.hpp"
#include "core/logging.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::plotting {
namespace {

const core::Logger& events_log() {
  static const core::Logger logger = core::get_logger("DEBUG");
  return logger;
}

}  // namespace

std::string PlotContentObserver::observer_name() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && plain ? plain.get() : mangled;
  if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

void notify_content_changed(plot::Plot& cell) {
  if (gui::ui::is_ui_thread()) {
    core::app().events().publish(PlotContentChanged{cell});
    return;
  }
  gui::ui::post(
      [weak = std::weak_ptr<gui::Item>(cell.shared_from_this())] {
        if (const auto alive = std::static_pointer_cast<plot::Plot>(weak.lock()))
          core::app().events().publish(PlotContentChanged{*alive});
      },
      "plot_content_changed");
}

PlotEventManager::PlotEventManager(core::EventBus& events,
                                   std::function<void(plot::Plot&)> invalidate)
    : invalidate_(std::move(invalidate)),
      subscription_(events.subscribe<PlotContentChanged>(
          [this](const PlotContentChanged& e) { content_changed(e.cell); })) {}

void PlotEventManager::forget_destroyed() {
  std::erase_if(observers_, [](const auto& entry) { return entry.second.plot.expired(); });
}

void PlotEventManager::register_observer(const std::shared_ptr<plot::Plot>& plot,
                                         const std::shared_ptr<PlotContentObserver>& observer) {
  TRAZZO_ASSERT_UI_THREAD();
  forget_destroyed();
  Entry& entry = observers_[plot->uid()];
  entry.plot = plot;
  entry.observers.push_back(observer);
  events_log().info("[PLOT EVENTS] Registered {} for plot {}, total observers: {}",
                    observer->observer_name(), plot->uid(), entry.observers.size());
}

void PlotEventManager::unregister_observer(const plot::Plot& plot,
                                           const PlotContentObserver& observer) {
  TRAZZO_ASSERT_UI_THREAD();
  forget_destroyed();
  const auto it = observers_.find(plot.uid());
  if (it == observers_.end()) return;
  std::erase_if(it->second.observers, [&](const std::weak_ptr<PlotContentObserver>& ref) {
    const auto alive = ref.lock();
    return !alive || alive.get() == &observer;
  });
  if (it->second.observers.empty()) observers_.erase(it);
  events_log().debug("Unregistered observer for plot {}", plot.uid());
}

std::size_t PlotEventManager::observer_count(const plot::Plot& plot) const {
  const auto it = observers_.find(plot.uid());
  return it == observers_.end() ? 0 : it->second.observers.size();
}

void PlotEventManager::content_changed(plot::Plot& cell) {
  const auto plot = std::static_pointer_cast<plot::Plot>(cell.shared_from_this());
  invalidate_(cell);
  forget_destroyed();
  const auto it = observers_.find(plot->uid());
  if (it == observers_.end()) {
    // A live cell is told once a second: the log file keeps none of these.
    events_log().debug("[PLOT EVENTS] No observers registered for plot {}", plot->uid());
    return;
  }
  // Observers may register, leave or notify from inside their call: walk a copy.
  const std::vector<std::weak_ptr<PlotContentObserver>> walk = it->second.observers;
  events_log().info("[PLOT EVENTS] Notifying {} observers for plot {}", walk.size(), plot->uid());
  std::vector<std::weak_ptr<PlotContentObserver>> answered;
  for (const auto& ref : walk) {
    const auto observer = ref.lock();
    if (!observer) {
      events_log().warning("[PLOT EVENTS] Dead weak reference found, skipping");
      continue;
    }
    try {
      events_log().info("[PLOT EVENTS] Calling _on_plot_content_changed on {}",
                        observer->observer_name());
      observer->on_plot_content_changed();
      answered.push_back(ref);
    } catch (const std::exception& e) {
      events_log().error("[PLOT EVENTS] Error in plot observer callback: {}", e.what());
      std::fprintf(stderr, "plot observer %s failed: %s\n", observer->observer_name().c_str(),
                   e.what());
    }
  }
  const std::size_t count = answered.size();
  if (answered.empty()) {
    observers_.erase(plot->uid());
  } else {
    observers_[plot->uid()] = Entry{plot, std::move(answered)};
  }
  events_log().info("[PLOT EVENTS] Successfully notified {} observers for plot {}", count,
                    plot->uid());
}

PlotEventManager& plot_event_manager() {
  static PlotEventManager manager(
      core::app().events(),
      [&services = core::app().services<PlotEventServices>()](plot::Plot& plot) {
        if (services.thaw) services.thaw(plot);
      });
  return manager;
}

}  // namespace trazzo::plotting
