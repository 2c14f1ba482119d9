#include "perf/census.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "gui/containers.hpp"

namespace trazzo::perf {

namespace {

bool tab_selected(const gui::Tab& tab) {
  const auto* bar = dynamic_cast<const gui::TabBar*>(tab.parent());
  if (!bar) return true;
  const auto selected = bar->selected();
  return !selected || selected.get() == &tab;
}

std::int64_t hooks_in(const gui::ItemHooks& h) {
  const auto n = [](const auto& hook) { return static_cast<std::int64_t>(hook.fns().size()); };
  return n(h.callback) + n(h.click) + n(h.hover_begin) + n(h.hover_end) + n(h.drag) +
         n(h.drag_end) + n(h.release) + n(h.activate) + n(h.deactivate) +
         n(h.deactivate_after_edit) + n(h.render) + n(h.resize) + n(h.key_press) +
         n(h.toggled_open) + n(h.toggled_closed) + n(h.close) + n(h.drag_start) + n(h.drop);
}

bool is_line_or_stairs(const plot::PlotSeries& series) {
  return series.kind() == plot::ItemKind::Line || series.kind() == plot::ItemKind::Stairs;
}

// Adds `item` and, down to two levels below a plot's children, its children.
void count_item(const gui::Item& item, Scan& scan,
                std::unordered_map<std::string, std::size_t>& index, const CensusProbe& probe,
                int depth) {
  std::string name = class_name(item);
  std::int64_t points = point_count(item);
  const auto* series = dynamic_cast<const plot::PlotSeries*>(&item);
  if (series && is_line_or_stairs(*series)) {
    if (probe.is_parked(*series)) {
      ++scan.parked_lines;
      if (points > static_cast<std::int64_t>(stub_points)) {
        name += " (parked but DRAWING)";
        ++scan.live_lines;
        scan.points += points;
        ++scan.zombie_lines;
      } else {
        name += " (frozen)";
        points = 0;
      }
    } else if (points > 0) {
      ++scan.live_lines;
      scan.points += points;
    }
  } else if (series && series->kind() == plot::ItemKind::Scatter) {
    ++scan.scatters;
  } else {
    ++scan.overlay_items;
  }
  scan.all_points += points;
  const auto [it, added] = index.try_emplace(name, scan.census.size());
  if (added) scan.census.push_back({name, 0, 0});
  scan.census[it->second].items += 1;
  scan.census[it->second].points += points;
  scan.handlers += handler_count(item);
  if (depth < 2)
    for (const auto& child : item.children()) count_item(*child, scan, index, probe, depth + 1);
}

}  // namespace

std::vector<const plot::Plot*> visible_plots(const gui::Item& root, const gui::Item* skip,
                                             const CensusProbe& probe) {
  std::vector<const plot::Plot*> found;
  std::vector<std::pair<const gui::Item*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    const auto [item, depth] = stack.back();
    stack.pop_back();
    if (depth > census_max_depth) continue;
    for (const auto& child : item->children()) {
      if (child.get() == skip) continue;
      if (const auto* tab = dynamic_cast<const gui::Tab*>(child.get()); tab && !tab_selected(*tab))
        continue;
      if (const auto* plot = dynamic_cast<const plot::Plot*>(child.get())) {
        if (probe.visible(*plot)) found.push_back(plot);
        continue;  // plots hold no further plots
      }
      stack.emplace_back(child.get(), depth + 1);
    }
  }
  return found;
}

Scan take_census(const gui::Item* root, const gui::Item* skip, const CensusProbe& probe,
                 const std::function<double()>& clock) {
  const double started = clock();
  Scan scan;
  if (root) {
    std::unordered_map<std::string, std::size_t> index;
    for (const plot::Plot* plot : visible_plots(*root, skip, probe)) {
      ++scan.plots;
      if (probe.is_frozen(*plot)) ++scan.frozen_plots;
      for (const auto& child : plot->children()) count_item(*child, scan, index, probe, 0);
      scan.handlers += handler_count(*plot);
    }
  }
  scan.scan_ms = (clock() - started) * 1000.0;
  return scan;
}

std::int64_t point_count(const gui::Item& item) {
  const auto* series = dynamic_cast<const plot::PlotSeries*>(&item);
  if (!series || !series->data()) return 0;
  const plot::SeriesData& data = *series->data();
  return static_cast<std::int64_t>(std::max({data.x.size(), data.y.size(), data.y2.size()}));
}

std::string class_name(const gui::Item& item) {
  // Demangling allocates: each class is named once.
  static std::mutex mutex;
  static std::unordered_map<std::type_index, std::string> names;
  const std::type_index type(typeid(item));
  std::lock_guard lock(mutex);
  if (const auto it = names.find(type); it != names.end()) return it->second;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return names.emplace(type, std::move(name)).first->second;
}

std::int64_t handler_count(const gui::Item& item) {
  std::int64_t count = hooks_in(item.hooks);
  if (const auto* series = dynamic_cast<const plot::PlotSeries*>(&item))
    count += hooks_in(series->legend_hooks);
  if (const auto* plot = dynamic_cast<const plot::Plot*>(&item))
    count += static_cast<std::int64_t>(plot->axes_resize_handlers.size());
  return count;
}

}  // namespace trazzo::perf
