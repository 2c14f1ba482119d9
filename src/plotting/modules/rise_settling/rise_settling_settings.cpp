// The Rise & Settling Time module's controls: the method, the mean window, which metrics the
// table lists and which reference lines the cell shows.

#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "plotting/modules/rise_settling/rise_settling.hpp"
#include "plotting/modules/settings_controls.hpp"

namespace trazzo::plotting {

void build_rise_settling_settings(ModuleHost& host, gui::Item& parent) {
  auto c = AnalysisControls::of(host);
  auto& cell = c.cell;
  const auto& weak_cell = c.weak_cell;
  c.series_and_window(parent);
  parent.add<gui::Text>("Method");
  static const std::vector<std::pair<std::string, std::string>> methods{
      {"NER 234+ (mean sustained change)", "NER 234+"}, {"NER 233 (max change)", "NER 233"}};
  std::vector<std::string> choices;
  for (const auto& [label, rule] : methods) choices.push_back(label);
  auto radio = parent.add<gui::RadioButtons>(choices, "##ner_method");
  const auto ner = cell.analysis_config().get("ner_method");
  const std::string rule =
      std::holds_alternative<std::string>(ner) ? std::get<std::string>(ner) : "NER 234+";
  radio->value = rule == "NER 233" ? 1 : 0;
  cell.place_lines_of(analysis_module(RISE_SETTLING_KIND));
  auto mean_section = parent.add<gui::Group>("##mean_section");
  mean_section->set_show(rule != "NER 233");
  auto mean_box = mean_section->add<gui::Checkbox>("Mean Window");
  mean_box->value = cell.analysis_config().flag("use_mean_window");
  auto mean_inputs = mean_section->add<gui::Group>("##mean_inputs");
  mean_inputs->set_show(mean_box->value);
  c.window_inputs(*mean_inputs, {"mean_start_time"});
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
  c.flag_checkbox(parent, "show_rise_time", "Rise Time metric");
  c.flag_checkbox(parent, "show_settling_time", "Settling Time metric");
  parent.add<gui::Separator>();
  parent.add<gui::Text>("Reference Lines");
  c.flag_checkbox(parent, "show_10_line", "10% Line");
  c.flag_checkbox(parent, "show_90_line", "90% Line");
  c.flag_checkbox(parent, "show_start_line", "Start Time Line");
  c.flag_checkbox(parent, "show_settling_window", "Settling Window");
  parent.add<gui::Separator>();
  c.flag_checkbox(parent, "show_lines", "Draggable Window Lines");
  c.show_table_checkbox(parent);
}

}  // namespace trazzo::plotting
