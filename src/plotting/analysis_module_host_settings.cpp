// The settings of a plot cell's analysis module: the popup that opens at the pointer (from the
// results table, a window line or the plot menu), and the widgets of each module, built into
// whatever container is open. Widgets read the settings once, when built; every edit is one
// undo step.

#include <algorithm>
#include <cmath>

#include "gui/containers.hpp"
#include "gui/context_menu.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/window_lines.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {
namespace {

constexpr std::size_t kFlyoutScrollAbove = 12;

std::optional<std::string> file_label_of(const plot::PlotSeries& series) {
  const auto record = series_record(series);
  if (!record) return std::nullopt;
  const auto file = record->file_widget.lock();
  if (!file || file->display_label().empty()) return std::nullopt;
  return std::string(file->display_label());
}

struct Builder {
  AnalysisModuleHost& cell;
  plot::Plot& plot;
  std::weak_ptr<gui::Item> weak_cell;

  bool alive() const { return !weak_cell.expired(); }

  void flag_checkbox(gui::Item& parent, const char* key, const char* label) {
    auto box = parent.add<gui::Checkbox>(label);
    box->value = cell.analysis_config.flag(key);
    box->hooks.callback.add(
        [this_cell = &cell, weak = weak_cell, key = std::string(key)](gui::Item& self) {
          if (!weak.expired())
            this_cell->dispatch_analysis_change({{key, static_cast<gui::Checkbox&>(self).value}});
        });
  }

  void show_table_checkbox(gui::Item& parent) {
    auto box = parent.add<gui::Checkbox>("Show Table");
    box->value = cell.stats_overlay() != nullptr;
    box->hooks.callback.add([this_cell = &cell, weak = weak_cell](gui::Item& self) {
      if (!weak.expired()) this_cell->set_table_command(static_cast<gui::Checkbox&>(self).value);
    });
  }

  void series_selector(gui::Item& parent) {
    auto menu = parent.add<gui::Menu>("Series");
    const auto candidates = cell.candidate_series();
    if (candidates.empty()) {
      menu->add<gui::Text>("No series available");
      return;
    }
    std::vector<SeriesName> names;
    for (const auto& series : candidates)
      names.push_back({std::string(series->display_label()), file_label_of(*series)});
    const auto labels = series_choice_labels(names);
    const auto selected = cell.selected_series();
    gui::Item* holder = menu.get();
    if (candidates.size() > kFlyoutScrollAbove) {
      auto scroll = menu->add<gui::ChildWindow>();
      scroll->size = {300, 250};
      holder = scroll.get();
    }
    auto items = std::make_shared<std::vector<std::weak_ptr<gui::MenuItem>>>();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      auto item = holder->add<gui::MenuItem>(labels[i] + "##series" + std::to_string(i));
      item->check = true;
      item->checked = candidates[i] == selected;
      items->push_back(item);
      const std::uint64_t id = candidates[i]->uid();
      item->hooks.callback.add([this_cell = &cell, weak = weak_cell, items, id, i](gui::Item&) {
        if (weak.expired()) return;
        for (std::size_t j = 0; j < items->size(); ++j)
          if (auto other = (*items)[j].lock()) other->checked = j == i;
        const auto current = this_cell->selected_series();
        if (!current || current->uid() != id)
          this_cell->dispatch_analysis_change({{"selected_series", SeriesRef{id}}});
      });
      const auto tip = series_choice_tooltip(names[i]);
      if (tip != labels[i]) {
        auto tooltip = holder->add<gui::Tooltip>();
        tooltip->target = item;
        tooltip->add<gui::Text>(tip);
      }
    }
  }

  // A date and time per window boundary on a time axis: each applied time is one undo step;
  // text that reads as no date and time puts the last applied time back.
  void datetime_input(gui::Item& parent, const std::string& key) {
    parent.add<gui::Text>(window_line_label(key) + " Time");
    auto row = parent.add<gui::HorizontalLayout>();
    const auto [text, designator] = gui::format_datetime_field(cell.analysis_config.real(key));
    auto field = row->add<gui::InputText>("##" + key);
    field->value = text;
    field->hint = "YYYY-MM-DD hh:mm:ss.ffffff";
    field->width = 200;
    auto am_pm = row->add<gui::Combo>(std::vector<std::string>{"AM", "PM"}, "##ampm_" + key);
    am_pm->value = designator;
    am_pm->width = 52;
    auto last = std::make_shared<double>(cell.analysis_config.real(key));
    auto apply = [this_cell = &cell, weak = weak_cell, key, last,
                  weak_field = std::weak_ptr<gui::InputText>(field),
                  weak_am_pm = std::weak_ptr<gui::Combo>(am_pm)](gui::Item&) {
      auto f = weak_field.lock();
      auto d = weak_am_pm.lock();
      if (weak.expired() || !f || !d) return;
      const auto parsed = gui::parse_datetime_field(f->value, d->value);
      if (!parsed) {
        std::tie(f->value, d->value) = gui::format_datetime_field(*last);
        return;
      }
      if (*parsed == *last) return;
      const double before = std::exchange(*last, *parsed);
      this_cell->window_lines().set_window_time_live(key, *parsed, true);
      this_cell->window_lines().commit_window_time(key, before, *parsed);
    };
    field->on_enter = true;
    field->hooks.callback.add(apply);
    field->hooks.deactivate_after_edit.add(apply);
    am_pm->hooks.callback.add(apply);
  }

  // One slider per window boundary: every tick applies live, one undo step per gesture.
  void window_inputs(gui::Item& parent, std::initializer_list<const char*> keys) {
    const bool time = is_time_scale(&plot);
    for (const char* key : keys) {
      const std::string label = window_line_label(key);
      if (time) {
        datetime_input(parent, key);
        continue;
      }
      auto row = parent.add<gui::HorizontalLayout>();
      row->add<gui::Text>(label);
      auto slider = row->add<gui::Number<double>>("##" + std::string(key), gui::NumberStyle::drag);
      slider->value = cell.analysis_config.real(key);
      slider->min_value = -1e8;
      slider->max_value = 1e8;
      slider->speed = 0.1f;
      slider->format = "%.6g";
      slider->width = 120;
      auto start = std::make_shared<std::optional<double>>();
      const std::string k = key;
      slider->hooks.callback.add([this_cell = &cell, weak = weak_cell, k](gui::Item& self) {
        if (!weak.expired())
          this_cell->window_lines().set_window_time_live(
              k, static_cast<gui::Number<double>&>(self).value, true);
      });
      slider->hooks.activate.add(
          [start](gui::Item& self) { *start = static_cast<gui::Number<double>&>(self).value; });
      slider->hooks.deactivate.add(
          [this_cell = &cell, weak = weak_cell, k, start](gui::Item& self) {
            const auto prev = std::exchange(*start, std::nullopt);
            const double now = static_cast<gui::Number<double>&>(self).value;
            if (!weak.expired() && prev && *prev != now)
              this_cell->window_lines().commit_window_time(k, prev, now);
          });
    }
  }

  void rise_settling(gui::Item& parent) {
    series_selector(parent);
    parent.add<gui::Separator>();
    window_inputs(parent, {"start_time", "end_time"});
    parent.add<gui::Separator>();
    parent.add<gui::Text>("Method");
    static const std::vector<std::pair<std::string, std::string>> methods{
        {"NER 234+ (mean sustained change)", "NER 234+"}, {"NER 233 (max change)", "NER 233"}};
    std::vector<std::string> choices;
    for (const auto& [label, rule] : methods) choices.push_back(label);
    auto radio = parent.add<gui::RadioButtons>(choices, "##ner_method");
    const auto ner = cell.analysis_config.get("ner_method");
    const std::string rule =
        std::holds_alternative<std::string>(ner) ? std::get<std::string>(ner) : "NER 234+";
    radio->value = rule == "NER 233" ? 1 : 0;
    cell.ensure_mean_window_defaults();
    auto mean_section = parent.add<gui::Group>("##mean_section");
    mean_section->set_show(rule != "NER 233");
    auto mean_box = mean_section->add<gui::Checkbox>("Mean Window");
    mean_box->value = cell.analysis_config.flag("use_mean_window");
    auto mean_inputs = mean_section->add<gui::Group>("##mean_inputs");
    mean_inputs->set_show(mean_box->value);
    window_inputs(*mean_inputs, {"mean_start_time"});
    radio->hooks.callback.add(
        [this_cell = &cell, weak = weak_cell,
         weak_section = std::weak_ptr<gui::Item>(mean_section)](gui::Item& self) {
          if (weak.expired()) return;
          const auto& chosen =
              methods[static_cast<std::size_t>(static_cast<gui::RadioButtons&>(self).value)].second;
          if (auto section = weak_section.lock()) section->set_show(chosen == "NER 234+");
          this_cell->dispatch_analysis_change({{"ner_method", chosen}});
        });
    mean_box->hooks.callback.add(
        [this_cell = &cell, weak = weak_cell,
         weak_inputs = std::weak_ptr<gui::Item>(mean_inputs)](gui::Item& self) {
          if (weak.expired()) return;
          const bool on = static_cast<gui::Checkbox&>(self).value;
          if (auto inputs = weak_inputs.lock()) inputs->set_show(on);
          this_cell->dispatch_analysis_change({{"use_mean_window", on}});
        });
    parent.add<gui::Separator>();
    flag_checkbox(parent, "show_rise_time", "Rise Time metric");
    flag_checkbox(parent, "show_settling_time", "Settling Time metric");
    parent.add<gui::Separator>();
    parent.add<gui::Text>("Reference Lines");
    flag_checkbox(parent, "show_10_line", "10% Line");
    flag_checkbox(parent, "show_90_line", "90% Line");
    flag_checkbox(parent, "show_start_line", "Start Time Line");
    flag_checkbox(parent, "show_settling_window", "Settling Window");
    parent.add<gui::Separator>();
    flag_checkbox(parent, "show_lines", "Draggable Window Lines");
    show_table_checkbox(parent);
  }

  void fft(gui::Item& parent) {
    series_selector(parent);
    parent.add<gui::Separator>();
    window_inputs(parent, {"start_time", "end_time"});
    parent.add<gui::Separator>();
    auto modes = parent.add<gui::Number<int>>("Modes");
    const auto value = cell.analysis_config.get("num_modes");
    modes->value = std::holds_alternative<std::int64_t>(value)
                       ? static_cast<int>(std::get<std::int64_t>(value))
                       : 6;
    modes->min_value = 1;
    modes->max_value = 20;
    modes->clamped = true;
    modes->width = 100;
    modes->hooks.callback.add([this_cell = &cell, weak = weak_cell](gui::Item& self) {
      if (!weak.expired())
        this_cell->dispatch_analysis_change(
            {{"num_modes",
              static_cast<std::int64_t>(std::max(1, static_cast<gui::Number<int>&>(self).value))}});
    });
    parent.add<gui::Separator>();
    flag_checkbox(parent, "show_fft_plot", "Floating FFT Plot");
    flag_checkbox(parent, "show_lines", "Draggable Window Lines");
    show_table_checkbox(parent);
  }

  // A labelled number row that sends every reported change as one undo step.
  void number_input(gui::Item& parent, const char* label, const char* key, double fallback,
                    bool as_int, double min_value, double max_value, double step,
                    const char* format) {
    auto row = parent.add<gui::HorizontalLayout>();
    row->add<gui::Text>(label);
    auto input = row->add<gui::Number<double>>(std::string("##") + key);
    const auto value = cell.analysis_config.get(key);
    input->value = std::holds_alternative<double>(value) ? std::get<double>(value)
                   : std::holds_alternative<std::int64_t>(value)
                       ? static_cast<double>(std::get<std::int64_t>(value))
                       : fallback;
    input->min_value = min_value;
    input->max_value = max_value;
    input->clamped = true;
    input->step = step;
    input->format = format;
    input->width = 100;
    input->hooks.callback.add(
        [this_cell = &cell, weak = weak_cell, key = std::string(key), as_int](gui::Item& self) {
          if (weak.expired()) return;
          const double v = static_cast<gui::Number<double>&>(self).value;
          this_cell->dispatch_analysis_change(
              {{key, as_int ? AnalysisValue{static_cast<std::int64_t>(std::trunc(v))}
                            : AnalysisValue{v}}});
        });
  }

  void damping(gui::Item& parent) {
    series_selector(parent);
    parent.add<gui::Separator>();
    window_inputs(parent, {"start_time", "end_time"});
    parent.add<gui::Separator>();
    parent.add<gui::Text>("Matrix Pencil");
    number_input(parent, "Energy %", "damping_energy_thresh", 99.0, false, 1.0, 100.0, 0.5, "%.1f");
    number_input(parent, "Mode limit", "damping_mode_limit", 20, true, 2, 100, 1, "%.0f");
    number_input(parent, "Min Hz", "damping_min_freq", 0.1, false, 0.0, 1e6, 0.1, "%.3g");
    number_input(parent, "Max Hz", "damping_max_freq", 50.0, false, 0.0, 1e6, 1.0, "%.3g");
    number_input(parent, "Modes listed", "damping_num_modes", 3, true, 1, 50, 1, "%.0f");
    parent.add<gui::Separator>();
    parent.add<gui::Text>("Columns");
    const auto headers = damping_table_labels(AnalysisConfig{});
    const char* keys[] = {"damping_col_freq", "damping_col_ratio", "damping_col_sigma",
                          "damping_col_halving", "damping_col_amp"};
    for (std::size_t i = 0; i < std::size(keys); ++i)
      flag_checkbox(parent, keys[i], headers[i + 1].c_str());
    parent.add<gui::Separator>();
    parent.add<gui::Text>("Overlay");
    flag_checkbox(parent, "show_damping_fit", "Mode Fit");
    flag_checkbox(parent, "show_damping_envelope", "Decay Envelope");
    const auto results = cell.analysis_results();
    if (results && results->damping_modes && !results->damping_modes->modes.empty()) {
      std::vector<std::string> names;
      for (std::size_t i = 0; i < results->damping_modes->modes.size(); ++i)
        names.push_back(mode_name(i));
      const auto index = cell.analysis_config.get("damping_mode_index");
      const std::int64_t stored =
          std::holds_alternative<std::int64_t>(index) ? std::get<std::int64_t>(index) : 0;
      auto menu = parent.add<gui::Menu>("Annotated Mode");
      auto radio = menu->add<gui::RadioButtons>(names, "##annotated_mode");
      radio->value = static_cast<int>(
          std::clamp<std::int64_t>(stored, 0, static_cast<std::int64_t>(names.size()) - 1));
      radio->hooks.callback.add([this_cell = &cell, weak = weak_cell](gui::Item& self) {
        if (!weak.expired())
          this_cell->dispatch_analysis_change(
              {{"damping_mode_index",
                static_cast<std::int64_t>(static_cast<gui::RadioButtons&>(self).value)}});
      });
    }
    parent.add<gui::Separator>();
    flag_checkbox(parent, "show_lines", "Draggable Window Lines");
    show_table_checkbox(parent);
  }
};

Builder builder_of(AnalysisModuleHost& cell) {
  auto& plot = static_cast<PlotCell&>(cell);
  return {cell, plot, plot.weak_from_this()};
}

}  // namespace

void build_rise_settling_settings(AnalysisModuleHost& cell, gui::Item& container) {
  builder_of(cell).rise_settling(container);
}

void build_fft_settings(AnalysisModuleHost& cell, gui::Item& container) {
  builder_of(cell).fft(container);
}

void build_damping_settings(AnalysisModuleHost& cell, gui::Item& container) {
  builder_of(cell).damping(container);
}

void AnalysisModuleHost::build_analysis_settings_ui(gui::Item& container) {
  analysis_module(analysis_module_type()).build_settings(*this, container);
}

void AnalysisModuleHost::show_analysis_settings_menu() {
  auto& registry = gui::popup_registry();
  registry.close_all_popups();
  auto host = registry.host();
  gui::Item* parent = host ? host.get() : plot_;
  if (!host)
    while (parent->parent()) parent = parent->parent();
  auto popup = parent->add<gui::Popup>("Analysis Settings##analysis_settings");
  popup->theme = registry.border_theme;
  // A time axis needs the room of the date-time editors.
  popup->add<gui::Spacer>(ImVec2(is_time_scale(plot_) ? 280.0f : 230.0f, 0.0f));
  const auto* module = find_analysis_module(analysis_module_type());
  popup->add<gui::Separator>(module ? std::string(module->title) : std::string());
  build_analysis_settings_ui(*popup);
  popup->add<gui::Separator>();
  auto remove = popup->add<gui::MenuItem>("Remove Module");
  std::weak_ptr<gui::Item> weak_cell = plot_->weak_from_this();
  std::weak_ptr<gui::Item> weak_popup = popup;
  remove->hooks.callback.add([this, weak_cell, weak_popup](gui::Item&) {
    if (auto p = weak_popup.lock()) p->remove();
    if (!weak_cell.expired()) remove_module_command();
  });
  popup->hooks.close.add([](gui::Item& self) { self.remove(); });
  registry.register_popup(popup);
  popup->open();
}

}  // namespace trazzo::plotting
