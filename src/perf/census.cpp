#include "perf/census.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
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

// What the census needs of an item's class, found once per class: a tab of many lines holds
// a hundred thousand items of a handful of classes, and casts and name lookups per item add up
// to tens of milliseconds.
struct ClassFacts {
  std::string name;     // the most-derived class without its namespace: "PlotLine", "DrawInPlot"
  bool series = false;  // a plot::PlotSeries
  bool plot = false;
};

const ClassFacts& class_facts(const gui::Item& item) {
  static std::mutex mutex;
  static std::unordered_map<std::type_index, std::unique_ptr<const ClassFacts>> known;
  const std::type_index type(typeid(item));
  std::lock_guard lock(mutex);
  if (const auto it = known.find(type); it != known.end()) return *it->second;
  auto facts = std::make_unique<ClassFacts>();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  facts->name = status == 0 && demangled ? demangled.get() : type.name();
  if (const auto colon = facts->name.rfind("::"); colon != std::string::npos)
    facts->name.erase(0, colon + 2);
  facts->series = dynamic_cast<const plot::PlotSeries*>(&item) != nullptr;
  facts->plot = dynamic_cast<const plot::Plot*>(&item) != nullptr;
  return *known.emplace(type, std::move(facts)).first->second;
}

// The longest of the series' X, Y and Y2 arrays.
std::int64_t points_of(const plot::PlotSeries& series) {
  if (!series.data()) return 0;
  const plot::SeriesData& data = *series.data();
  return static_cast<std::int64_t>(std::max({data.x.size(), data.y.size(), data.y2.size()}));
}

// Functions attached to the item's event hooks, a series' legend and a plot's axes hooks included.
std::int64_t handlers_of(const gui::Item& item, const plot::PlotSeries* series,
                         const plot::Plot* plot) {
  std::int64_t count = hooks_in(item.hooks);
  if (series) count += hooks_in(series->legend_hooks);
  if (plot) count += static_cast<std::int64_t>(plot->axes_resize_handlers.size());
  return count;
}

// Counts the items below the visible plots into one scan. Classes are looked up by their
// type_info's address, a pointer compare, and each (class, label) finds its census entry once.
class Counter {
 public:
  Scan scan;

  // Adds `item` and, down to two levels below a plot's children, its children.
  void count(const gui::Item& item, const CensusProbe& probe, int depth) {
    Class& cls = class_of(item);
    // Casts only where the class is known to have the base: a series or a plot is rare.
    const auto* series = cls.facts->series ? dynamic_cast<const plot::PlotSeries*>(&item) : nullptr;
    std::int64_t points = series ? points_of(*series) : 0;
    Label label = Label::plain;
    if (series && is_line_or_stairs(*series)) {
      if (probe.is_parked(*series)) {
        ++scan.parked_lines;
        if (points > static_cast<std::int64_t>(stub_points)) {
          label = Label::drawing;
          ++scan.live_lines;
          scan.points += points;
          ++scan.zombie_lines;
        } else {
          label = Label::frozen;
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
    CensusEntry& entry = entry_for(cls, label);
    entry.items += 1;
    entry.points += points;
    const auto* plot = cls.facts->plot ? dynamic_cast<const plot::Plot*>(&item) : nullptr;
    scan.handlers += handlers_of(item, series, plot);
    if (depth < 2)
      for (const auto& child : item.children()) count(*child, probe, depth + 1);
  }

 private:
  enum class Label { plain, frozen, drawing };
  static constexpr std::size_t unset = static_cast<std::size_t>(-1);
  struct Class {
    const ClassFacts* facts;
    std::array<std::size_t, 3> entry{unset, unset, unset};  // by Label
  };

  Class& class_of(const gui::Item& item) {
    const std::type_info* type = &typeid(item);
    const auto it = classes_.find(type);
    if (it != classes_.end()) return it->second;
    return classes_.emplace(type, Class{&class_facts(item)}).first->second;
  }

  CensusEntry& entry_for(Class& cls, Label label) {
    std::size_t& slot = cls.entry[static_cast<std::size_t>(label)];
    if (slot == unset) {
      std::string name = cls.facts->name;
      if (label == Label::frozen) name += " (frozen)";
      if (label == Label::drawing) name += " (parked but DRAWING)";
      // Two classes of one name (from two namespaces) share an entry, as their label does.
      const auto [it, added] = slots_.try_emplace(std::move(name), scan.census.size());
      if (added) scan.census.push_back({it->first, 0, 0});
      slot = it->second;
    }
    return scan.census[slot];
  }

  std::unordered_map<const std::type_info*, Class> classes_;
  std::unordered_map<std::string, std::size_t> slots_;
};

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

// A census under way: its counts so far and the plots' children still to count, held weakly
// so that one removed between two steps is skipped.
struct CensusWalk::Census {
  Counter counter;
  std::vector<std::weak_ptr<const gui::Item>> pending;
  std::size_t next = 0;
};

CensusWalk::CensusWalk() = default;
CensusWalk::~CensusWalk() = default;

std::optional<Scan> CensusWalk::step(const gui::Item* root, const gui::Item* skip,
                                     const CensusProbe& probe, const std::function<double()>& clock,
                                     double budget_s) {
  const double started = clock();
  if (!census_) {
    census_ = std::make_unique<Census>();
    Scan& scan = census_->counter.scan;
    if (root)
      for (const plot::Plot* plot : visible_plots(*root, skip, probe)) {
        ++scan.plots;
        if (probe.is_frozen(*plot)) ++scan.frozen_plots;
        scan.handlers += handlers_of(*plot, nullptr, plot);
        census_->pending.insert(census_->pending.end(), plot->children().begin(),
                                plot->children().end());
      }
  }
  auto& pending = census_->pending;
  // At least one subtree a step, however small the budget.
  bool counted = false;
  while (census_->next < pending.size() && (!counted || clock() - started < budget_s)) {
    const auto item = pending[census_->next++].lock();
    if (!item || !item->parent()) continue;  // taken off since the census began
    census_->counter.count(*item, probe, 0);
    counted = true;
  }
  Scan& scan = census_->counter.scan;
  scan.scan_ms += (clock() - started) * 1000.0;
  if (census_->next < pending.size()) return std::nullopt;
  Scan finished = std::move(scan);
  census_.reset();
  return finished;
}

Scan take_census(const gui::Item* root, const gui::Item* skip, const CensusProbe& probe,
                 const std::function<double()>& clock) {
  CensusWalk walk;
  return *walk.step(root, skip, probe, clock, std::numeric_limits<double>::infinity());
}

}  // namespace trazzo::perf
