// Analysis-module commands on a plot cell: each change is one undo step of the tab, settings
// survive a removal, and bad arguments are refused before anything changes.

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "document/model.hpp"
#include "document/saved_records.hpp"
#include "gui/containers.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/analysis_module_host_io.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "support/fresh_document.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

using trazzo::commands::bus;
using trazzo::commands::CommandError;

struct AnalysisFixture : public test::FreshDocumentTest {
  std::shared_ptr<gui::Item> root = std::make_shared<gui::Group>("root");
  std::shared_ptr<gui::Tab> tab = root->add<gui::Tab>("Plot 1");
  std::shared_ptr<PlotTab> widget = [this] {
    auto w = std::make_shared<PlotTab>(tab);
    tab->attach(w);
    return w;
  }();
  std::shared_ptr<PlotCell> cell = widget->plot_list()[0];

  template <class C, class... A>
  void run(A&&... args) {
    bus().dispatch(
        tab_command<C>(widget->record_uid(), cell->record_uid(), std::forward<A>(args)...));
  }
  void add(const std::string& type = "rise_settling") { run<AddAnalysisModuleCommand>(type); }
  AnalysisValue config(std::string_view key) const {
    return analysis_host(*cell).analysis_config().get(key);
  }
  std::string error_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const CommandError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST(AnalysisConfigTest, NewCellHasThirtyKeysWithTheirDefaults) {
  AnalysisConfig config;
  ASSERT_EQ(config.values().size(), 30u);
  EXPECT_EQ(config.values().front().first, "module_active");
  EXPECT_EQ(config.values().back().first, "damping_mode_index");
  EXPECT_EQ(config.get("module_active"), AnalysisValue{false});
  EXPECT_EQ(config.get("selected_series"), AnalysisValue{});
  EXPECT_EQ(config.get("ner_method"), AnalysisValue{std::string("NER 234+")});
  EXPECT_EQ(config.get("num_modes"), AnalysisValue{std::int64_t{6}});
  EXPECT_EQ(config.get("damping_max_freq"), AnalysisValue{50.0});
  for (std::size_t i = 2; i < config.values().size(); ++i)
    EXPECT_EQ(config.values()[i].first, analysis_keys()[i - 2]);
}

TEST(AnalysisConfigTest, DampingAndSnapshotKeysAreDerivedFromTheSettings) {
  const auto& damping = analysis_module(DAMPING_KIND).settings;
  EXPECT_EQ(damping.size(), 13u);
  EXPECT_EQ(damping.front().key, "damping_energy_thresh");
  EXPECT_EQ(damping[10].key, "show_damping_fit");
  EXPECT_EQ(AddAnalysisModuleCommand::snapshot_keys().size(), 29u);
  EXPECT_EQ(AddAnalysisModuleCommand::snapshot_keys()[0], "module_type");
}

TEST_F(AnalysisFixture, EveryCellHasItsOwnSettings) {
  analysis_host(*cell).write_settings({{"num_modes", std::int64_t{9}}});
  EXPECT_EQ(analysis_host(*widget->plot_list()[1]).analysis_config().get("num_modes"),
            AnalysisValue{std::int64_t{6}});
}

TEST_F(AnalysisFixture, ConstructionErrorsAreReportedInTheirOrder) {
  const auto configure = [&](AnalysisValues changes,
                             std::optional<AnalysisValues> prev = std::nullopt) {
    return error_of([&] {
      tab_command<ConfigureAnalysisCommand>(0, cell->record_uid(), std::move(changes),
                                            std::move(prev));
    });
  };
  const std::string valid =
      "['selected_series', 'start_time', 'end_time', 'show_rise_time', 'show_settling_time', "
      "'show_10_line', "
      "'show_90_line', 'show_start_line', 'show_settling_window', 'show_lines', 'ner_method', "
      "'use_mean_window', "
      "'mean_start_time', 'num_modes', 'show_fft_plot', 'damping_energy_thresh', "
      "'damping_mode_limit', "
      "'damping_min_freq', 'damping_max_freq', 'damping_num_modes', 'damping_col_freq', "
      "'damping_col_ratio', "
      "'damping_col_sigma', 'damping_col_halving', 'damping_col_amp', 'show_damping_fit', "
      "'show_damping_envelope', "
      "'damping_mode_index']";
  EXPECT_EQ(configure({{"zeta", 1.0}, {"alpha", 2.0}}),
            "Unknown analysis field(s): ['alpha', 'zeta']. Valid fields: " + valid);
  EXPECT_EQ(configure({{"module_active", true}}),
            "Unknown analysis field(s): ['module_active']. Valid fields: " + valid);
  EXPECT_EQ(configure({}), "ConfigureAnalysisCommand needs at least one field");
  EXPECT_EQ(configure({{"start_time", 1.0}}, AnalysisValues{{"end_time", 2.0}}),
            "prev may only contain keys present in changes");
  EXPECT_EQ(
      error_of([&] { tab_command<AddAnalysisModuleCommand>(0, cell->record_uid(), "spectrum"); }),
      "Unknown analysis module type 'spectrum'. Valid types: ['rise_settling', 'fft', 'damping']");
}

TEST_F(AnalysisFixture, ConfigureKeepsItsFirstSnapshotAcrossRedo) {
  run<ConfigureAnalysisCommand>(AnalysisValues{{"start_time", 2.5}, {"show_lines", false}});
  EXPECT_EQ(config("start_time"), AnalysisValue{2.5});
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Configure Analysis");
  bus().undo(widget->record_uid());
  EXPECT_EQ(config("start_time"), AnalysisValue{0.0});
  EXPECT_EQ(config("show_lines"), AnalysisValue{true});
  analysis_host(*cell).write_settings({{"start_time", 7.0}});
  bus().redo(widget->record_uid());
  EXPECT_EQ(config("start_time"), AnalysisValue{2.5});
  bus().undo(widget->record_uid());
  EXPECT_EQ(config("start_time"), AnalysisValue{0.0});  // not the 7.0 found at the redo
}

TEST_F(AnalysisFixture, GivenPrevWritesBackOnlyItsKeys) {
  analysis_host(*cell).write_settings({{"start_time", 4.0}});  // already moved live by a drag
  run<ConfigureAnalysisCommand>(AnalysisValues{{"start_time", 4.0}, {"end_time", 8.0}},
                                AnalysisValues{{"start_time", 1.0}});
  bus().undo(widget->record_uid());
  EXPECT_EQ(config("start_time"), AnalysisValue{1.0});
  EXPECT_EQ(config("end_time"), AnalysisValue{8.0});
}

TEST_F(AnalysisFixture, EmptyPrevMeansTheCommandTakesItsOwnSnapshot) {
  run<ConfigureAnalysisCommand>(AnalysisValues{{"end_time", 3.0}}, AnalysisValues{});
  bus().undo(widget->record_uid());
  EXPECT_EQ(config("end_time"), AnalysisValue{10.0});
}

TEST_F(AnalysisFixture, AddFillsInDefaultsFromTheCellAndUndoRestoresThem) {
  plot_record(*cell, "points", SeriesType::Scatter);
  auto line = plot_record(*cell, "voltage");
  cell->axis(plot::AxisSlot::X1).set_range(100, 200);
  add();
  EXPECT_TRUE(analysis_host(*cell).has_analysis_module());
  EXPECT_EQ(config("selected_series"), AnalysisValue{SeriesRef{series_record_uid(*line)}});
  EXPECT_EQ(config("start_time"), AnalysisValue{110.0});
  EXPECT_EQ(config("end_time"), AnalysisValue{190.0});
  EXPECT_DOUBLE_EQ(analysis_host(*cell).analysis_config().real("mean_start_time"),
                   110.0 + 0.7 * 80.0);
  ASSERT_TRUE(analysis_host(*cell).stats_overlay());
  EXPECT_EQ(analysis_host(*cell).stats_overlay()->parent(), root.get());  // floats above the tabs
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Analysis Module");

  bus().undo(widget->record_uid());
  EXPECT_FALSE(analysis_host(*cell).has_analysis_module());
  EXPECT_FALSE(analysis_host(*cell).stats_overlay());
  EXPECT_EQ(config("selected_series"), AnalysisValue{});
  EXPECT_EQ(config("start_time"), AnalysisValue{0.0});
  EXPECT_EQ(config("mean_start_time"), AnalysisValue{});
}

// The default window is taken at the precision its settings show: a view of 0 to 3 s starts
// it at 0.3 s, not 0.1 of the span's sum 0.30000000000000004 that the field and the tag would
// show as 0.3; a time axis shows the date and time to the microsecond.
using AnalysisDefaultWindow = test::FreshDocumentTest;

TEST_F(AnalysisDefaultWindow, TheDefaultWindowIsTheOneItsSettingsShow) {
  const struct {
    double lo, hi;
    bool time;
    double start, end, mean_start;
  } cases[] = {
      {0.0, 3.0, false, 0.3, 2.7, 1.98},
      {-0.5, 5.5, false, 0.1, 4.9, 3.46},
      {1000.0, 1001.0, false, 1000.1, 1000.9, 1000.66},
      {1.7e9 + 0.1234567, 1.7e9 + 3.1234567, true, 1.7e9 + 0.423457, 1.7e9 + 2.823457,
       1.7e9 + 2.103457},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi);
    const auto root = std::make_shared<gui::Group>("root");
    const auto tab = root->add<gui::Tab>("Plot 1");
    const auto widget = std::make_shared<PlotTab>(tab);
    tab->attach(widget);
    auto& cell = *widget->plot_list()[0];
    plot_record(cell, "voltage");
    cell.set_time_axis(c.time);
    cell.axis(plot::AxisSlot::X1).set_range(c.lo, c.hi);
    bus().dispatch(tab_command<AddAnalysisModuleCommand>(widget->record_uid(), cell.record_uid(),
                                                         "rise_settling"));
    const AnalysisConfig& config = analysis_host(cell).analysis_config();
    for (const auto& [key, expected] : {std::pair{"start_time", c.start},
                                        {"end_time", c.end},
                                        {"mean_start_time", c.mean_start}}) {
      const double held = config.real(key);
      EXPECT_NEAR(held, expected, 2e-6) << key;
      EXPECT_EQ(held, shown_window_time(held, c.time)) << key << " reads back as it is shown";
      if (!c.time) {
        EXPECT_EQ(held, expected) << key;
      }
    }
  }
}

TEST_F(AnalysisFixture, AddWithScatterSeriesOnlyLeavesTheSeriesUnchosen) {
  plot_record(*cell, "points", SeriesType::Scatter);
  add();
  EXPECT_EQ(config("selected_series"), AnalysisValue{});
}

TEST_F(AnalysisFixture, AddingTheActiveTypeFailsAndRecordsNothing) {
  add("fft");
  EXPECT_EQ(error_of([&] { add("fft"); }), "Plot already has this analysis module");
  bus().undo(widget->record_uid());
  EXPECT_FALSE(bus().undo_label(widget->record_uid()));
}

TEST_F(AnalysisFixture, AnotherTypeReplacesTheModuleAndUndoBringsItBackWithItsTable) {
  add("damping");
  run<SetStatsTableCommand>(false);
  run<ConfigureAnalysisCommand>(AnalysisValues{{"damping_num_modes", std::int64_t{5}}});
  add("fft");
  EXPECT_EQ(analysis_host(*cell).analysis_module_type(), "fft");
  ASSERT_TRUE(analysis_host(*cell).stats_overlay());
  bus().undo(widget->record_uid());
  EXPECT_EQ(analysis_host(*cell).analysis_module_type(), "damping");
  EXPECT_TRUE(analysis_host(*cell).has_analysis_module());
  EXPECT_TRUE(
      analysis_host(*cell).stats_overlay());  // shown again, although it was hidden before the add
  EXPECT_EQ(config("damping_num_modes"), AnalysisValue{std::int64_t{5}});
}

TEST_F(AnalysisFixture, RemoveKeepsTheSettingsAndUndoRestoresTheTableAsItWas) {
  cell->axis(plot::AxisSlot::X1).set_range(0, 50);
  add();
  const auto window = std::pair(config("start_time"), config("end_time"));
  run<SetStatsTableCommand>(false);
  run<RemoveAnalysisModuleCommand>();
  EXPECT_FALSE(analysis_host(*cell).has_analysis_module());
  EXPECT_EQ(std::pair(config("start_time"), config("end_time")), window);
  bus().undo(widget->record_uid());
  EXPECT_TRUE(analysis_host(*cell).has_analysis_module());
  EXPECT_FALSE(analysis_host(*cell).stats_overlay());

  bus().undo(widget->record_uid());  // the table comes back
  run<RemoveAnalysisModuleCommand>();
  bus().undo(widget->record_uid());
  EXPECT_TRUE(analysis_host(*cell).stats_overlay());

  run<RemoveAnalysisModuleCommand>();
  cell->axis(plot::AxisSlot::X1).set_range(300, 400);
  add();  // a later add keeps the earlier window
  EXPECT_EQ(std::pair(config("start_time"), config("end_time")), window);
  EXPECT_TRUE(analysis_host(*cell).stats_overlay());
}

TEST_F(AnalysisFixture, RemoveWithoutModuleFails) {
  EXPECT_EQ(error_of([&] { run<RemoveAnalysisModuleCommand>(); }),
            "No analysis module on this plot");
  EXPECT_FALSE(bus().undo_label(widget->record_uid()));
}

TEST_F(AnalysisFixture, TableSwitchIsAnUndoStepEvenWithoutChangeAndNeedsNoModule) {
  run<SetStatsTableCommand>(true);
  EXPECT_TRUE(analysis_host(*cell).stats_overlay());
  run<SetStatsTableCommand>(true);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Toggle Stats Table");
  bus().undo(widget->record_uid());
  EXPECT_TRUE(analysis_host(*cell).stats_overlay());
  bus().undo(widget->record_uid());
  EXPECT_FALSE(analysis_host(*cell).stats_overlay());
}

TEST_F(AnalysisFixture, ReplayFollowsARebuiltSeries) {
  auto old_line = plot_record(*cell, "a");
  const document::Id record = series_record_uid(*old_line);
  run<ConfigureAnalysisCommand>(AnalysisValues{{"selected_series", SeriesRef{record}}});
  // A rebuilt series is a new item that takes over the record of the one it replaces.
  document::Series shown = live_document().series(record);
  auto new_line = make_plot_line(*cell, shown, draw_data_of(*old_line)->shallow_copy());
  hand_over_series_record(*old_line, *new_line, *cell, shown);
  cell->attach(new_line);
  old_line->remove();
  bus().undo(widget->record_uid());
  bus().redo(widget->record_uid());
  EXPECT_EQ(config("selected_series"), AnalysisValue{SeriesRef{record}});
  EXPECT_EQ(analysis_host(*cell).selected_series(), new_line);
}

// The analysed series is held by its record, so the module stays on it through a rename, a
// reorder and a delete of another series, and a capture names it as it stands after them.
TEST_F(AnalysisFixture, TheAnalysedSeriesStaysSelectedThroughEditsOfTheCellsSeries) {
  struct Case {
    const char* what;
    // Edits the cell's series: the first "a", the analysed second "a" and "b".
    std::function<void(document::Model&, document::Id first, document::Id analysed,
                       document::Id last)>
        edit;
    std::string label;
    std::size_t occurrence;
  };
  const std::vector<Case> cases = {
      {"a rename of it",
       [](auto& model, auto, auto analysed, auto) { model.rename_series(analysed, "Feeder"); },
       "Feeder", 0},
      {"a rename of its twin",
       [](auto& model, auto first, auto, auto) { model.rename_series(first, "Feeder"); }, "a", 0},
      {"a move of it to the front",
       [](auto& model, auto, auto analysed, auto) {
         model.move_series(analysed, model.cell_of_series(analysed), 0);
       },
       "a", 0},
      {"a move of another to the front",
       [](auto& model, auto, auto, auto last) {
         model.move_series(last, model.cell_of_series(last), 0);
       },
       "a", 1},
      {"a delete of its twin",
       [](auto& model, auto first, auto, auto) { model.remove_series(first); }, "a", 0},
      {"a delete of another", [](auto& model, auto, auto, auto last) { model.remove_series(last); },
       "a", 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto& on = widget->plot_list()[i];
    const auto first = plot_record(*on, "a");
    const auto analysed = plot_record(*on, "a");
    const auto last = plot_record(*on, "b");
    bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(
        widget->record_uid(), on->record_uid(), "rise_settling"));
    const document::Id uid = series_record_uid(*analysed);
    bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
        widget->record_uid(), on->record_uid(),
        AnalysisValues{{"selected_series", SeriesRef{uid}}}));
    c.edit(live_document(), series_record_uid(*first), uid, series_record_uid(*last));
    analysis_host(*on).on_plot_content_changed();
    EXPECT_EQ(analysis_host(*on).analysis_config().get("selected_series"),
              AnalysisValue{SeriesRef{uid}});
    EXPECT_EQ(analysis_host(*on).selected_series(), analysed);
    const Json saved = *document::saved_module(live_document().cell(on->record_uid())).settings;
    EXPECT_EQ(saved["selected_series_label"], c.label);
    EXPECT_EQ(saved["selected_series_occurrence"], c.occurrence);
  }
}

TEST_F(AnalysisFixture, ClosingTheCellTakesItsTableAlong) {
  add();
  const auto overlay = analysis_host(*cell).stats_overlay();
  ASSERT_EQ(overlay->parent(), root.get());
  tab->remove();
  tab.reset();
  widget.reset();
  cell.reset();
  EXPECT_EQ(overlay->parent(), nullptr);
}

}  // namespace
}  // namespace trazzo::plotting
