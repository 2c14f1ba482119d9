// Every registered analysis module, walked as one table: its settings keys and defaults are
// those the workspace has always written, in the same order, and go through the workspace
// codec unchanged; its menu entry and results headers exist; added to a cell it computes,
// reads its own results and no other module's, shows its window lines and draws its own
// overlay and no other module's; and a cell's saved record is the same, byte for byte, as the
// one kept in tests/data/workspace.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "document/codec.hpp"
#include "document/model.hpp"
#include "document/saved_records.hpp"
#include "gui/containers.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/analysis_module_host_io.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/modules/rise_settling/rise_settling.hpp"
#include "plotting/modules/window_lines.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/view_state.hpp"
#include "support/fresh_document.hpp"
#include "support/plotted_series.hpp"
#include "support/temp_home.hpp"

namespace trazzo::plotting {
namespace {

using trazzo::commands::bus;

// A decaying 2 Hz swing on a step, sampled every 10 ms over 0 .. 5 s: every module finds
// something in it.
struct ModuleCell {
  std::shared_ptr<gui::Item> root = std::make_shared<gui::Group>("root");
  std::shared_ptr<gui::Tab> tab = root->add<gui::Tab>("Plot 1");
  std::shared_ptr<PlotTab> widget = [this] {
    auto w = std::make_shared<PlotTab>(tab);
    tab->attach(w);
    return w;
  }();
  std::shared_ptr<PlotCell> cell = [this] {
    auto c = widget->plot_list()[0];
    analysis_host(*c).analysis_async = false;
    std::vector<double> x;
    std::vector<float> y;
    for (int i = 0; i <= 500; ++i) {
      const double t = i * 0.01;
      x.push_back(t);
      y.push_back(static_cast<float>(
          t < 1.0 ? 0.0 : 1.0 + std::exp(-(t - 1.0)) * std::sin(4.0 * M_PI * (t - 1.0))));
    }
    plot_record(*c, "response", SeriesType::Line, data::downsample::make_xy(x, y));
    c->axis(plot::AxisSlot::X1).set_range(-0.5, 5.5);
    return c;
  }();

  void add(const std::string& kind) {
    bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(widget->record_uid(),
                                                                   cell->record_uid(), kind));
  }
  // The keys of the analysis module that a save writes into the cell's record.
  Json saved_record() const {
    store_view_state(*cell, 1.0f);
    const Json written =
        document::to_json(document::saved_cell(live_document().cell(cell->record_uid()), 0, {}));
    Json out = Json::object();
    for (const char* key : {"analysis_config", "stats_overlay_pos", "fft_overlay_pos"})
      if (written.contains(key)) out[key] = written[key];
    return out;
  }
};

std::filesystem::path golden_records() {
  return std::filesystem::path(TRAZZO_TEST_DATA_DIR) / "workspace" / "analysis_module_records.json";
}

using AnalysisModuleRecords = test::FreshDocumentTest;

TEST_F(AnalysisModuleRecords, ACellOfEachModuleSavesTheRecordItAlwaysSaved) {
  Json saved = Json::object();
  for (const auto& module : analysis_modules()) {
    ModuleCell fixture;
    fixture.add(std::string(module.kind));
    saved[std::string(module.kind)] = fixture.saved_record();
  }
  EXPECT_EQ(saved.dump(2) + "\n", test::read_file(golden_records()));
}

using AnalysisModuleRegistry = test::FreshDocumentTest;

TEST_F(AnalysisModuleRegistry, KindsTitlesAndKeysAreUniqueAndKeepTheSavedOrder) {
  std::set<std::string_view> kinds, titles, keys;
  std::vector<std::string> record;
  for (const auto& setting : shared_analysis_settings()) {
    EXPECT_TRUE(keys.insert(setting.key).second) << setting.key;
    record.emplace_back(setting.key);
  }
  for (const auto& module : analysis_modules()) {
    EXPECT_TRUE(kinds.insert(module.kind).second) << module.kind;
    EXPECT_FALSE(module.title.empty()) << module.kind;
    EXPECT_TRUE(titles.insert(module.title).second) << module.title;
    for (const auto& setting : module.settings) {
      EXPECT_TRUE(keys.insert(setting.key).second) << module.kind << ": " << setting.key;
      record.emplace_back(setting.key);
    }
  }
  // The settings record of a new cell is the registry's keys, in the order files keep them.
  const Json golden = Json::parse(test::read_file(golden_records()));
  std::vector<std::string> saved;
  for (const auto& [key, value] : golden.begin()->at("analysis_config").items())
    if (key != "selected_series_label" && key != "selected_series_occurrence") saved.push_back(key);
  EXPECT_EQ(record, saved);
  const AnalysisConfig config;
  std::vector<std::string> fresh;
  for (const auto& [key, value] : config.values()) fresh.push_back(key);
  EXPECT_EQ(fresh, saved);
  EXPECT_EQ(config.module_type(), analysis_modules().front().kind);
}

TEST_F(AnalysisModuleRegistry, EverySettingsDefaultGoesThroughTheWorkspaceCodecUnchanged) {
  const auto round_trip = [](const AnalysisSetting& setting) {
    const auto text = encode_analysis_value(setting.default_value).dump();
    return decode_analysis_value(std::string(setting.key), Json::parse(text));
  };
  for (const auto& setting : shared_analysis_settings())
    EXPECT_EQ(round_trip(setting), setting.default_value) << setting.key;
  for (const auto& module : analysis_modules())
    for (const auto& setting : module.settings)
      EXPECT_EQ(round_trip(setting), setting.default_value) << module.kind << ": " << setting.key;
}

TEST_F(AnalysisModuleRegistry, EveryModuleComputesBuildsItsControlsAndNamesItsColumns) {
  for (const auto& module : analysis_modules()) {
    SCOPED_TRACE(std::string(module.kind));
    EXPECT_EQ(find_analysis_module(module.kind), &module);
    AnalysisSnapshot snapshot;
    snapshot.module_type = std::string(module.kind);
    const auto out = compute_analysis(snapshot);
    EXPECT_EQ(out.module_type, module.kind);
    ASSERT_EQ(out.rows->size(), 1u);
    EXPECT_EQ(out.rows->front().at(1), "No series");
    // A status row spans the module's columns.
    EXPECT_EQ(out.rows->front().size(), module.table_labels(snapshot.config).size());

    ModuleCell fixture;
    fixture.add(std::string(module.kind));
    auto panel = fixture.root->add<gui::Group>("panel");
    analysis_host(*fixture.cell).build_analysis_settings_ui(*panel);
    EXPECT_FALSE(panel->children().empty());
  }
  // A kind no entry has (a file written elsewhere) runs as the first module.
  EXPECT_EQ(find_analysis_module("no such module"), nullptr);
  EXPECT_EQ(&analysis_module("no such module"), &analysis_modules().front());
}

TEST_F(AnalysisModuleRegistry, EveryModuleHandsOnItsOwnResultsAndNoOtherModulesResults) {
  for (const auto& module : analysis_modules()) {
    SCOPED_TRACE(std::string(module.kind));
    ModuleCell fixture;
    fixture.add(std::string(module.kind));
    const auto out = analysis_host(*fixture.cell).analysis_results();
    ASSERT_TRUE(out && out->results.has_value());
    EXPECT_FALSE(module.result_fields(*out).empty());
    for (const auto& other : analysis_modules()) {
      if (&other == &module) continue;
      EXPECT_TRUE(other.result_fields(*out).empty()) << other.kind;
      EXPECT_FALSE(other.table_heading(*out)) << other.kind;
    }
    // A computation that found nothing has no results to hand on.
    AnalysisSnapshot nothing;
    nothing.module_type = std::string(module.kind);
    const auto status = compute_analysis(nothing);
    EXPECT_TRUE(module.result_fields(status).empty());
    EXPECT_FALSE(module.table_heading(status));
  }
}

TEST_F(AnalysisModuleRegistry, EveryWindowLineHasAKeyOfItsOwnAndShowsAtItsPlace) {
  std::set<std::string_view> keys, labels;
  for (const auto& line : shared_window_lines()) {
    EXPECT_TRUE(keys.insert(line.key).second) << line.key;
    EXPECT_TRUE(labels.insert(line.label).second) << line.label;
    EXPECT_EQ(find_window_line(line.key), &line);
  }
  for (const auto& module : analysis_modules()) {
    SCOPED_TRACE(std::string(module.kind));
    EXPECT_EQ(module.window_lines.empty(), module.shows_window_lines == nullptr);
    for (const auto& line : module.window_lines) {
      EXPECT_TRUE(keys.insert(line.key).second) << line.key;
      EXPECT_TRUE(labels.insert(line.label).second) << line.label;
      EXPECT_FALSE(line.color_role.empty()) << line.key;
      EXPECT_EQ(find_window_line(line.key), &line);
      EXPECT_EQ(window_line_label(std::string(line.key)), line.label);
      // Its time is one of the module's settings, unset until the line is placed.
      const auto setting =
          std::find_if(module.settings.begin(), module.settings.end(),
                       [&](const AnalysisSetting& s) { return s.key == line.key; });
      ASSERT_NE(setting, module.settings.end()) << line.key;
      EXPECT_EQ(setting->default_value, AnalysisValue{}) << line.key;
    }

    // Added to a cell with its default settings, the module shows what its entry says, each
    // line it adds at its share of the window.
    ModuleCell fixture;
    fixture.add(std::string(module.kind));
    const auto& config = analysis_host(*fixture.cell).analysis_config();
    std::set<std::string> shown, drawn;
    for (const auto& line : shown_window_lines(config, module.kind)) shown.emplace(line.key);
    for (const auto& [key, line] : analysis_host(*fixture.cell).window_lines().lines())
      drawn.insert(key);
    EXPECT_EQ(drawn, shown);
    const bool own = module.shows_window_lines && module.shows_window_lines(config);
    EXPECT_EQ(shown.size(), shared_window_lines().size() + (own ? module.window_lines.size() : 0));
    const double lo = config.real("start_time"), hi = config.real("end_time");
    for (const auto& line : module.window_lines)
      EXPECT_DOUBLE_EQ(config.real(line.key), lo + line.default_share * (hi - lo)) << line.key;
  }
}

// Which of the module overlays a cell draws: reference lines, spectrum window, mode curves.
std::vector<bool> overlays_drawn(const PlotCell& cell) {
  return {!reference_lines(cell.module_host()).empty(), fft_overlay(cell.module_host()) != nullptr,
          damping_overlay(cell.module_host()) != nullptr};
}

TEST_F(AnalysisModuleRegistry, EachModuleDrawsItsOwnOverlayAndTakesItDownWhenAnotherRuns) {
  ModuleCell fixture;
  std::set<std::vector<bool>> seen;
  for (const auto& module : analysis_modules()) {
    SCOPED_TRACE(std::string(module.kind));
    fixture.add(std::string(module.kind));
    const auto drawn = overlays_drawn(*fixture.cell);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), true), 1);
    EXPECT_TRUE(seen.insert(drawn).second);
  }
  bus().dispatch(plotting::tab_command<RemoveAnalysisModuleCommand>(fixture.widget->record_uid(),
                                                                    fixture.cell->record_uid()));
  EXPECT_EQ(overlays_drawn(*fixture.cell), std::vector<bool>(3, false));
}

}  // namespace
}  // namespace trazzo::plotting
