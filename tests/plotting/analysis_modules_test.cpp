// Analysis modules of a plot cell: the Rise & Settling rows, the table estimates and labels,
// the background job's handling of stale results, and the module's life on a cell (table
// contents, window edits with undo, content changes).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/analysis_line.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/modules/analysis_job.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/damping/damping_overlay.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/fft/fft_overlay.hpp"
#include "plotting/modules/results_table.hpp"
#include "plotting/modules/rise_settling/rise_settling.hpp"
#include "plotting/modules/window_lines.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

using trazzo::commands::bus;

// A step from 0 to 1 at t = 1 s, sampled every 10 ms over 0 .. 5 s.
data::downsample::XYPtr step_response() {
  std::vector<double> x;
  std::vector<float> y;
  for (int i = 0; i <= 500; ++i) {
    const double t = i * 0.01;
    x.push_back(t);
    y.push_back(t < 1.0 ? 0.0f : static_cast<float>(1.0 - std::exp(-(t - 1.0) * 5.0)));
  }
  return data::downsample::make_xy(x, y);
}

AnalysisSnapshot snapshot_of(data::downsample::XYPtr series, double start = 0.0, double end = 5.0) {
  AnalysisSnapshot snapshot;
  snapshot.series = std::move(series);
  snapshot.config.set("start_time", start);
  snapshot.config.set("end_time", end);
  return snapshot;
}

TEST(RiseSettlingRows, StatusRowsTellWhatIsMissing) {
  const auto two =
      data::downsample::make_xy(std::vector<double>{1.0, 2.0}, std::vector<float>{0.0f, 1.0f});
  struct Case {
    const char* name;
    data::downsample::XYPtr series;
    double start, end;
    TableRows rows;
  } cases[] = {
      {"no series", nullptr, 0, 5, {{"Status", "No series"}}},
      {"empty series",
       std::make_shared<const data::downsample::XYData>(0),
       0,
       5,
       {{"Status", "No data"}}},
      {"one sample inside", two, 1.5, 2.0, {{"Status", "Too few points"}}},
  };
  for (const auto& c : cases) {
    const auto out = compute_analysis(snapshot_of(c.series, c.start, c.end));
    EXPECT_EQ(*out.rows, c.rows) << c.name;
    EXPECT_FALSE(rise_settling_results(out)) << c.name;
    EXPECT_FALSE(rise_settling_table_heading(out)) << c.name;
    EXPECT_EQ(out.module_type, "rise_settling");
  }
}

TEST(ModuleStatusRows, EachModuleNeedsItsOwnNumberOfSamplesInTheWindow) {
  // A 2 Hz wave sampled every 10 ms; the window [0, (n - 1) * 10 ms] holds n samples.
  std::vector<double> x;
  std::vector<float> y;
  for (int i = 0; i <= 100; ++i) {
    x.push_back(i * 0.01);
    y.push_back(static_cast<float>(std::sin(4.0 * M_PI * i * 0.01)));
  }
  const auto wave = data::downsample::make_xy(x, y);
  struct Case {
    const char* module;
    int fewest;  // the smallest count that is not too few
  } cases[] = {{"rise_settling", 2}, {"fft", 4}, {"damping", 10}};
  for (const auto& c : cases) {
    for (const int n : {c.fewest - 1, c.fewest}) {
      auto snapshot = snapshot_of(wave, 0.0, (n - 1) * 0.01 + 0.005);
      snapshot.module_type = c.module;
      const auto out = compute_analysis(snapshot);
      const bool too_few = (*out.rows)[0].size() > 1 && (*out.rows)[0][1] == "Too few points";
      EXPECT_EQ(too_few, n < c.fewest) << c.module << " with " << n << " samples";
      if (too_few) {
        EXPECT_FALSE(out.results.has_value()) << c.module;
      }
    }
  }
}

TEST(RiseSettlingRows, MetricsRowsFollowTheSwitchesAndTheRule) {
  auto snapshot = snapshot_of(step_response());
  snapshot.config.set("mean_start_time", 4.0);
  auto out = compute_rise_settling(snapshot);
  ASSERT_EQ(out.rows->size(), 3u);
  EXPECT_EQ((*out.rows)[0][0], "Sustained Mean");
  EXPECT_EQ((*out.rows)[1][0], "Rise Time");
  EXPECT_EQ((*out.rows)[2][0], "Settling Time");
  EXPECT_TRUE((*out.rows)[1][1].ends_with(" s"));
  EXPECT_EQ(rise_settling_table_heading(out), "NER 234+");
  ASSERT_TRUE(rise_settling_results(out));

  // The window read in either order gives the same rows.
  auto swapped = snapshot_of(step_response(), 5.0, 0.0);
  swapped.config.set("mean_start_time", 4.0);
  EXPECT_EQ(*compute_rise_settling(swapped).rows, *out.rows);

  snapshot.config.set("ner_method", std::string("NER 233"));
  out = compute_rise_settling(snapshot);
  ASSERT_EQ(out.rows->size(), 2u);  // the mean window serves NER 234+ only
  EXPECT_EQ(rise_settling_table_heading(out), "NER 233");

  snapshot.config.set("show_rise_time", false);
  snapshot.config.set("show_settling_time", false);
  out = compute_rise_settling(snapshot);
  EXPECT_TRUE(out.rows->empty());
  EXPECT_FALSE(rise_settling_table_heading(out));
  EXPECT_TRUE(rise_settling_results(out));
}

TEST(RiseSettlingRows, AFailureAddsAnErrorRowAfterTheRowsMadeSoFar) {
  auto snapshot = snapshot_of(step_response());
  snapshot.config.set("show_rise_time", std::string("yes"));  // not a flag
  const auto out = compute_rise_settling(snapshot);
  ASSERT_EQ(out.rows->size(), 2u);
  EXPECT_EQ((*out.rows)[0][0], "Sustained Mean");
  EXPECT_EQ((*out.rows)[1][0], "Error");
  EXPECT_FALSE(rise_settling_results(out));
}

TEST(MeanWindow, MeanFromMeanStartToTheLaterBoundary) {
  const std::vector<double> x{0, 1, 2, 3, 4};
  const std::vector<float> y{0, 10, 20, 30, 40};
  AnalysisConfig config;
  config.set("start_time", 0.0);
  config.set("end_time", 3.0);
  config.set("mean_start_time", 2.0);
  EXPECT_EQ(mean_window_value(x, y, config, "rise_settling"), 25.0);
  config.set("mean_start_time", 4.0);  // beyond the window: from the boundary to Mean Start
  EXPECT_EQ(mean_window_value(x, y, config, "rise_settling"), 35.0);
  config.set("mean_start_time", 2.5);
  config.set("end_time", 2.9);
  EXPECT_EQ(mean_window_value(x, y, config, "rise_settling"), std::nullopt);  // no sample
  EXPECT_EQ(mean_window_value(x, y, config, "fft"), std::nullopt);
  config.set("mean_start_time", AnalysisValue{});
  config.set("end_time", 10.0);  // default Mean Start at 7.0
  EXPECT_EQ(mean_window_value(x, y, config, "rise_settling"), std::nullopt);
}

TEST(ResultsTableEstimates, SizesFollowTheCharacterCounts) {
  const TableRows fft{{"Dominant", "50", "1.2"}, {"Mode 2", "12.5", "0.3"}};
  EXPECT_EQ(table_window_width({"Mode", "Hz", "Amplitude"}, fft), 238);
  EXPECT_EQ(table_window_height(fft), 92);
  EXPECT_EQ(table_window_width({"", "Value"}, *pending_rows()), 196);
  EXPECT_EQ(table_window_height(*pending_rows()), 66);
  EXPECT_EQ(table_window_width({"", "Value"}, {}), 92);
  EXPECT_EQ(table_window_height({}), 40);
  // A short row adds nothing to the missing columns; extra cells are not counted.
  EXPECT_EQ(table_window_width({"", "Value"}, {{"Status"}, {"a", "b", "a very long extra cell"}}),
            16 + 66 + 58);
}

TEST(ResultsTableEstimates, HeadersPerModule) {
  AnalysisConfig config;
  EXPECT_EQ(table_labels("rise_settling", config), (std::vector<std::string>{"", "Value"}));
  EXPECT_EQ(table_labels("fft", config), (std::vector<std::string>{"Mode", "Hz", "Amplitude"}));
  config.set("damping_col_sigma", false);
  EXPECT_EQ(table_labels("damping", config),
            (std::vector<std::string>{"Mode", "Hz", "Damping %", "Halving (s)", "Amplitude"}));
}

TEST(SeriesChoiceLabels, ShortDistinctLabels) {
  struct Case {
    std::vector<SeriesName> series;
    std::vector<std::string> labels;
  } cases[] = {
      {{{"Voltage", "caseA"}, {"Voltage", "caseB"}, {"Current", "caseA"}, {"Current", "caseA"}},
       {"Voltage \u00b7 caseA", "Voltage \u00b7 caseB", "Current", "Current (2)"}},
      {{{"", std::nullopt}, {"", std::nullopt}, {"", "run1"}},
       {"Unnamed Series", "Unnamed Series (2)", "Unnamed Series \u00b7 run1"}},
      {{{"P (caseA)", "caseA"}, {"P (caseA)", "caseB"}}, {"P (caseA)", "P (caseA) \u00b7 caseB"}},
      {{{"Bus 1 voltage magnitude in per unit, phase A", "simulation_results_base_case_2024"},
        {"Bus 1 voltage magnitude in per unit, phase A", "simulation_results_contingency_7"}},
       {"Bus 1 vol..., phase A \u00b7 simul...2024", "Bus 1 vol..., phase A \u00b7 simul...cy_7"}},
      {{{"X", std::nullopt}, {"X", std::nullopt}, {"X", std::nullopt}}, {"X", "X (2)", "X (3)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(series_choice_labels(c.series), c.labels);
  EXPECT_EQ(series_choice_labels({{std::string(40, 'a') + "", std::nullopt}})[0].size(), 36u);
  EXPECT_EQ(series_choice_tooltip({"Voltage", "caseA"}), "Voltage\ncaseA");
  EXPECT_EQ(series_choice_tooltip({"P (caseA)", "caseA"}), "P (caseA)");
}

TEST(FloatingWindowGeometry, DockingAnchorsAndTheirInverse) {
  const gui::Rect plot{{100, 50}, {500, 350}};
  // A window as wide as the plot lands on its left edge from any anchor.
  EXPECT_EQ(overlay_anchor(plot, {100, 60}, {400, 100}).x, 0.0f);
  EXPECT_EQ(overlay_pos_from_anchor(plot, {0.7f, 0.0f}, {400, 100}).x, 100.0f);
  // Flush bottom-right is (1, 1), and stays flush after the plot grows.
  const auto anchor = overlay_anchor(plot, {400, 250}, {100, 100});
  EXPECT_EQ(anchor.x, 1.0f);
  EXPECT_EQ(anchor.y, 1.0f);
  const auto p = overlay_pos_from_anchor({{100, 50}, {700, 450}}, anchor, {100, 100});
  EXPECT_EQ(p.x, 600.0f);
  EXPECT_EQ(p.y, 350.0f);
  const auto back =
      overlay_pos_from_anchor(plot, overlay_anchor(plot, {200, 120}, {100, 100}), {100, 100});
  EXPECT_EQ(back.x, 200.0f);
  EXPECT_EQ(back.y, 120.0f);

  // Top-right by default, top-left beside a legend inside on the right; too wide: left edge.
  EXPECT_EQ(docked_overlay_pos({100, 50}, {400, 300}, false, {120, 80}).x,
            100 + 400 - 120 - DOCK_PAD_PX);
  EXPECT_EQ(docked_overlay_pos({100, 50}, {400, 300}, true, {120, 80}).x, 100 + DOCK_PAD_PX);
  EXPECT_EQ(docked_overlay_pos({100, 50}, {400, 300}, false, {120, 80}).y, 50 + DOCK_PAD_PX);
  EXPECT_EQ(docked_overlay_pos({100, 50}, {400, 300}, false, {500, 80}).x, 100.0f);
  EXPECT_EQ(docked_overlay_pos({100, 50}, {400, 300}, false, {120, 80}, 0, {8, 8}).y,
            50 + DOCK_PAD_PX - 8);
}

// A job that goes while its worker computes waits for the worker: no worker outlives its job
// (at exit it would compute with the modules after they are gone).
TEST(AnalysisJob, EndsItsWorkerBeforeItGoes) {
  std::atomic<bool> computing = false, finished = false;
  {
    AnalysisJob job{[](std::uint64_t, AnalysisOutput) {},
                    [&](const AnalysisSnapshot&) {
                      computing = true;
                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                      finished = true;
                      return AnalysisOutput{};
                    },
                    [](std::function<void()>) {}};
    job.request(AnalysisSnapshot{});
    while (!computing) std::this_thread::yield();
  }
  EXPECT_TRUE(finished) << "the worker still computed after its job had gone";
}

// A job whose computation waits until the test lets it go, with results collected here.
struct JobFixture : ::testing::Test {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> passes = 0;
  std::vector<std::function<void()>> delivered;
  std::vector<std::pair<std::uint64_t, double>> shown;  // generation, start_time computed

  AnalysisJob job{[this](std::uint64_t generation, AnalysisOutput output) {
                    if (job.claim(generation))
                      shown.emplace_back(generation, std::stod(output.module_type));
                  },
                  [this](const AnalysisSnapshot& snapshot) {
                    std::unique_lock lock(mutex);
                    cv.wait(lock, [this] { return release; });
                    ++passes;
                    AnalysisOutput out;
                    out.module_type = std::to_string(snapshot.config.real("start_time"));
                    return out;
                  },
                  [this](std::function<void()> task) {
                    std::lock_guard lock(mutex);
                    delivered.push_back(std::move(task));
                  }};

  void request(double start) {
    AnalysisSnapshot snapshot;
    snapshot.config.set("start_time", start);
    job.request(std::move(snapshot));
  }
  void let_go() {
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    cv.notify_all();
  }
  void wait_idle() {
    for (int i = 0; i < 500 && job.counters().running; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(job.counters().running);
  }
  void run_delivered() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(delivered);
    }
    for (auto& task : tasks) task();
  }
};

TEST_F(JobFixture, RequestsDuringAPassFoldIntoOneFurtherPassWithTheNewestSettings) {
  request(1.0);
  for (int i = 2; i <= 11; ++i) request(i);
  let_go();
  wait_idle();
  EXPECT_LE(passes.load(), 2);  // the first pass may or may not have started before the others
  run_delivered();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), (std::pair<std::uint64_t, double>{11, 11.0}));
  EXPECT_FALSE(job.outstanding());
  // A request after the worker ended starts a new one.
  request(12.0);
  wait_idle();
  run_delivered();
  EXPECT_EQ(shown.back().second, 12.0);
}

TEST_F(JobFixture, AnOvertakenResultIsDropped) {
  let_go();
  request(1.0);
  wait_idle();
  const auto first = job.next_generation();  // a synchronous computation claims a newer generation
  EXPECT_TRUE(job.claim(first));
  run_delivered();
  EXPECT_TRUE(shown.empty());
}

TEST_F(JobFixture, InvalidationWritesOffTheResultInFlight) {
  request(1.0);
  job.invalidate();
  const auto counters = job.counters();
  EXPECT_EQ(counters.gen, counters.applied);
  EXPECT_FALSE(counters.pending);
  let_go();
  wait_idle();
  run_delivered();
  EXPECT_TRUE(shown.empty());
}

struct CellFixture : ::testing::Test {
  std::shared_ptr<gui::Item> root = std::make_shared<gui::Group>("root");
  std::shared_ptr<gui::Tab> tab = root->add<gui::Tab>("Plot 1");
  std::shared_ptr<PlotTab> widget = [this] {
    auto w = std::make_shared<PlotTab>(tab);
    tab->attach(w);
    return w;
  }();
  std::shared_ptr<PlotCell> cell = widget->plot_list()[0];
  std::shared_ptr<plot::PlotSeries> line = [this] {
    analysis_host(*cell).analysis_async = false;
    auto l = plot_record(*cell, "response", SeriesType::Line, step_response());
    cell->axis(plot::AxisSlot::X1).set_range(-0.5, 5.5);
    return l;
  }();

  void add(const std::string& type = "rise_settling") {
    bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(widget->record_uid(),
                                                                   cell->record_uid(), type));
  }
  std::vector<std::string> row_labels() const {
    std::vector<std::string> out;
    for (const auto& row : analysis_host(*cell).results_table()->shown_rows())
      out.push_back(row.at(0));
    return out;
  }
};

TEST_F(CellFixture, TheTableShowsTheModulesRowsUnderItsHeaders) {
  add();
  ASSERT_TRUE(analysis_host(*cell).results_table());
  EXPECT_EQ(row_labels(),
            (std::vector<std::string>{"Sustained Mean", "Rise Time", "Settling Time"}));
  EXPECT_EQ(analysis_host(*cell).results_table()->headers(),
            (std::vector<std::string>{"NER 234+", "Value"}));
  EXPECT_EQ(reference_lines(cell->module_host()).size(),
            3u);  // rise markers, start line, settling band

  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(),
      AnalysisValues{{"selected_series", AnalysisValue{}}}));
  EXPECT_EQ(analysis_host(*cell).results_table()->shown_rows(),
            (TableRows{{"Status", "No series"}}));
  EXPECT_EQ(analysis_host(*cell).results_table()->headers(),
            (std::vector<std::string>{"", "Value"}));
  EXPECT_TRUE(reference_lines(cell->module_host()).empty());

  bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(widget->record_uid(),
                                                                 cell->record_uid(), "fft"));
  EXPECT_EQ(analysis_host(*cell).results_table()->headers(),
            (std::vector<std::string>{"Mode", "Hz", "Amplitude"}));
  EXPECT_TRUE(reference_lines(cell->module_host()).empty());
}

// What the default window computes is what its bounds, as the settings show them, compute
// when typed in.
TEST_F(CellFixture, TheDefaultWindowComputesWhatItsShownBoundsCompute) {
  cell->axis(plot::AxisSlot::X1).set_range(0.0, 3.0);
  add();
  const auto by_default = analysis_host(*cell).results_table()->shown_rows();
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(),
      AnalysisValues{{"start_time", 0.3}, {"end_time", 2.7}, {"mean_start_time", 1.98}}));
  EXPECT_EQ(analysis_host(*cell).results_table()->shown_rows(), by_default);
}

TEST_F(CellFixture, AWindowDragIsOneUndoStepAndTheResultsFollow) {
  add();
  auto& lines = analysis_host(*cell).window_lines();
  ASSERT_EQ(lines.lines().size(), 3u);  // Start, End and Mean Start
  const double before = analysis_host(*cell).analysis_config().real("start_time");
  for (double x = before; x <= 2.0; x += 0.1) lines.set_window_time_live("start_time", x, false);
  lines.set_window_time_live("start_time", 2.0, false);
  lines.commit_window_time("start_time", before, 2.0);
  EXPECT_EQ(analysis_host(*cell).analysis_config().real("start_time"), 2.0);
  // The step now lies before the window: the response only settles inside it.
  const auto after_drag = analysis_host(*cell).results_table()->shown_rows();
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Configure Analysis");
  bus().undo(widget->record_uid());
  EXPECT_EQ(analysis_host(*cell).analysis_config().real("start_time"), before);
  EXPECT_EQ(lines.lines().at("start_time")->x(), before);
  EXPECT_NE(analysis_host(*cell).results_table()->shown_rows(), after_drag);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Analysis Module");
  // A gesture that ends where it began records nothing.
  lines.commit_window_time("start_time", before, before);
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Add Analysis Module");
}

TEST_F(CellFixture, EachLiveStepOfAWindowLineAsksForOneRecompute) {
  add();
  auto& lines = analysis_host(*cell).window_lines();
  ASSERT_EQ(lines.lines().size(), 3u);
  AnalysisWindowLine& start = *lines.lines().at("start_time");
  const auto asked = [&] { return analysis_host(*cell).analysis_job().counters().gen; };
  struct Case {
    const char* what;
    std::function<void(double)> step;
  };
  const Case cases[] = {
      {"a drag of the line",
       [&](double x) {
         start.set_x(x);
         start.on_dragging();
       }},
      {"a tick of the window slider",
       [&](double x) { lines.set_window_time_live("start_time", x, true); }},
  };
  double x = 1.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 3; ++i) {
      const auto before = asked();
      c.step(x += 0.1);
      EXPECT_EQ(asked() - before, 1u);
    }
  }
  EXPECT_NEAR(analysis_host(*cell).analysis_config().real("start_time"), 1.6, 1e-9);
  EXPECT_EQ(analysis_host(*cell).selected_series(), line);
}

// The command that takes the module's series off the cell hands the module on, in the same undo
// step: to the cell's line or stairs series of the same name, else its first, else none; its undo
// gives the module its series back by uid.
TEST_F(CellFixture, TheModulesSeriesTakenOffTheCellHandsItOnAndItsUndoGivesItBack) {
  plot_record(*cell, "response", SeriesType::Scatter);
  auto other = plot_record(*cell, "other");
  auto twin = plot_record(*cell, "response", SeriesType::Stairs);
  add();
  EXPECT_TRUE(analysis_host(*cell).analysis_observer_registered());
  analysis_host(*cell).ensure_analysis_module();
  analysis_host(*cell).ensure_analysis_module();
  EXPECT_EQ(plot_event_manager().observer_count(*cell), 1u);
  const auto analysed = [&] {
    return analysis_host(*cell).analysis_config().get("selected_series");
  };
  const auto ref = [](document::Id uid) { return AnalysisValue{SeriesRef{uid}}; };
  const document::Id first = series_record_uid(*line), other_uid = series_record_uid(*other),
                     twin_uid = series_record_uid(*twin);
  const auto tab_uid = widget->record_uid();
  const auto remove = [&](document::Id uid) {
    bus().dispatch(tab_command<DeleteLineCommand>(tab_uid, uid));
  };
  ASSERT_EQ(analysed(), ref(first));

  remove(first);
  EXPECT_EQ(analysed(), ref(twin_uid)) << "the stairs of the same name, never a scatter";
  remove(twin_uid);
  EXPECT_EQ(analysed(), ref(other_uid)) << "the first line left";
  bus().dispatch(
      tab_command<MoveLineCommand>(tab_uid, other_uid, widget->plot_list()[1]->record_uid()));
  EXPECT_EQ(analysed(), AnalysisValue{}) << "a scatter is left alone";
  EXPECT_EQ(analysis_host(*cell).results_table()->shown_rows(),
            (TableRows{{"Status", "No series"}}));

  bus().undo(tab_uid);
  EXPECT_EQ(analysed(), ref(other_uid));
  bus().undo(tab_uid);
  EXPECT_EQ(analysed(), ref(twin_uid));
  bus().undo(tab_uid);
  EXPECT_EQ(analysed(), ref(first));
  ASSERT_TRUE(analysis_host(*cell).selected_series());
  EXPECT_EQ(series_record_uid(*analysis_host(*cell).selected_series()), first);
  bus().redo(tab_uid);
  EXPECT_EQ(analysed(), ref(twin_uid));
  bus().undo(tab_uid);
  EXPECT_EQ(series_record_uid(*analysis_host(*cell).selected_series()), first);

  bus().dispatch(
      plotting::tab_command<RemoveAnalysisModuleCommand>(widget->record_uid(), cell->record_uid()));
  EXPECT_FALSE(analysis_host(*cell).analysis_observer_registered());
  EXPECT_TRUE(reference_lines(cell->module_host()).empty());
  EXPECT_FALSE(analysis_host(*cell).results_table());
}

TEST_F(CellFixture, AResultArrivingAfterTheModuleWentIsDropped) {
  add();
  const auto generation = analysis_host(*cell).analysis_job().next_generation();
  auto output = compute_analysis(analysis_host(*cell).analysis_snapshot());
  bus().dispatch(
      plotting::tab_command<RemoveAnalysisModuleCommand>(widget->record_uid(), cell->record_uid()));
  analysis_host(*cell).apply_analysis_if_newer(generation, output);
  EXPECT_FALSE(analysis_host(*cell).analysis_results() &&
               analysis_host(*cell).analysis_results()->module_type != "rise_settling");
  bus().undo(widget->record_uid());
  // A result computed for another module type is dropped too.
  bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(widget->record_uid(),
                                                                 cell->record_uid(), "fft"));
  const auto shown = analysis_host(*cell).results_table()->shown_rows();
  analysis_host(*cell).apply_analysis_if_newer(
      analysis_host(*cell).analysis_job().next_generation(), output);
  EXPECT_EQ(analysis_host(*cell).results_table()->shown_rows(), shown);
}

TEST_F(CellFixture, TheTableHidesWithItsTabAndFlushComputesOutstandingResults) {
  analysis_host(*cell).analysis_async = true;
  add();
  ASSERT_TRUE(analysis_host(*cell).results_table());
  EXPECT_EQ(analysis_host(*cell).results_table()->rows(), pending_rows());
  EXPECT_TRUE(analysis_host(*cell).results_table()->state().awaiting_rows);
  analysis_host(*cell).flush_analysis();
  EXPECT_FALSE(analysis_host(*cell).results_table()->state().awaiting_rows);
  EXPECT_EQ(row_labels().size(), 3u);
  analysis_host(*cell).hide_stats_overlay();
  EXPECT_FALSE(analysis_host(*cell).stats_overlay()->show());
  analysis_host(*cell).show_stats_overlay();
  EXPECT_TRUE(analysis_host(*cell).stats_overlay()->show());
}

}  // namespace
}  // namespace trazzo::plotting

namespace trazzo::plotting {
namespace {

// y = sin(2 pi 5 t) + 0.3 sin(2 pi 12 t) over 0 .. 2 s at 1 kHz.
data::downsample::XYPtr two_tones(double decay = 0.0) {
  std::vector<double> x;
  std::vector<float> y;
  for (int i = 0; i < 2000; ++i) {
    const double t = i * 0.001;
    x.push_back(t);
    y.push_back(static_cast<float>(
        std::exp(-decay * t) * (std::sin(2 * M_PI * 5 * t) + 0.3 * std::sin(2 * M_PI * 12 * t))));
  }
  return data::downsample::make_xy(x, y);
}

TEST(FftRows, PeaksStrongestFirstWithTheirStatusRows) {
  auto snapshot = snapshot_of(two_tones(), 0.0, 2.0);
  snapshot.module_type = "fft";
  snapshot.config.set("num_modes", std::int64_t{2});
  const auto out = compute_analysis(snapshot);
  ASSERT_EQ(out.rows->size(), 2u);
  EXPECT_EQ((*out.rows)[0][0], "Dominant");
  EXPECT_EQ((*out.rows)[0][1], "5");
  EXPECT_EQ((*out.rows)[1][0], "Mode 2");
  EXPECT_EQ((*out.rows)[1][1], "12");
  ASSERT_TRUE(fft_results(out));
  EXPECT_EQ(fft_results(out)->peaks.size(), 2u);

  snapshot.series = nullptr;
  EXPECT_EQ(*compute_analysis(snapshot).rows, (TableRows{{"Status", "No series", ""}}));
}

TEST(DampingRows, OneRowPerModeUnderTheShownColumns) {
  auto snapshot = snapshot_of(two_tones(0.5), 0.0, 2.0);
  snapshot.module_type = "damping";
  snapshot.config.set("damping_num_modes", std::int64_t{1});
  snapshot.config.set("damping_col_sigma", false);
  const auto out = compute_analysis(snapshot);
  ASSERT_EQ(out.rows->size(), 1u);
  ASSERT_EQ((*out.rows)[0].size(), table_labels("damping", snapshot.config).size());
  EXPECT_EQ((*out.rows)[0][0], "Dominant");
  EXPECT_EQ((*out.rows)[0][1], "5");
  ASSERT_TRUE(damping_results(out));
  EXPECT_EQ(damping_results(out)->modes.size(), 1u);

  snapshot.series = nullptr;  // the status row fills the shown columns
  EXPECT_EQ(*compute_analysis(snapshot).rows, (TableRows{{"Status", "No series", "", "", ""}}));
}

TEST_F(CellFixture, SettingsWidgetsSendOneUndoStepPerEdit) {
  add();
  auto panel = std::make_shared<gui::Group>("panel");
  analysis_host(*cell).build_analysis_settings_ui(*panel);
  auto box = panel->find_as<gui::Checkbox>("Rise Time metric");
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->value);
  box->value = false;
  for (const auto& fn : box->hooks.callback.fns()) fn(*box);
  EXPECT_FALSE(analysis_host(*cell).analysis_config().flag("show_rise_time"));
  EXPECT_EQ(row_labels(), (std::vector<std::string>{"Sustained Mean", "Settling Time"}));
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Configure Analysis");
  bus().undo(widget->record_uid());
  EXPECT_TRUE(analysis_host(*cell).analysis_config().flag("show_rise_time"));

  auto table = panel->find_as<gui::Checkbox>("Show Table");
  ASSERT_TRUE(table);
  table->value = false;
  for (const auto& fn : table->hooks.callback.fns()) fn(*table);
  EXPECT_FALSE(analysis_host(*cell).results_table());
  EXPECT_EQ(bus().undo_label(widget->record_uid()), "Toggle Stats Table");

  // Each module builds its own panel.
  bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(widget->record_uid(),
                                                                 cell->record_uid(), "damping"));
  panel = std::make_shared<gui::Group>("panel");
  analysis_host(*cell).build_analysis_settings_ui(*panel);
  EXPECT_TRUE(panel->find("Matrix Pencil"));
  EXPECT_TRUE(panel->find("Np/s"));
  EXPECT_FALSE(panel->find("Rise Time metric"));
}

}  // namespace
}  // namespace trazzo::plotting

namespace trazzo::plotting {
namespace {

TEST(DampingOverlayCurves, FitEnvelopeAndCaption) {
  const analysis::DampingMode mode{.freq_hz = 1.25,
                                   .damping_ratio = 5,
                                   .sigma = -0.5,
                                   .halving_time_s = 1.386,
                                   .amplitude = 2.0,
                                   .phase = 0.0,
                                   .energy = 1.0};
  const analysis::DampingResult result{1.0, 10.0, {mode}};
  EXPECT_EQ(damping_mode_caption(1, mode), "Mode 2 1.25 Hz");
  EXPECT_EQ(damping_mode_caption(0, mode), "Dominant 1.25 Hz");
  const auto fit = damping_fit_points(result, mode, 1.0, 3.0, 5);
  ASSERT_EQ(fit.size(), 5u);
  EXPECT_DOUBLE_EQ(fit[0].y, 12.0);  // mean + A at t0, phase 0
  EXPECT_DOUBLE_EQ(fit[4].x, 3.0);
  const auto [upper, lower] = damping_envelope_points(result, mode, 1.0, 3.0);
  EXPECT_EQ(upper.size(), DAMPING_ENVELOPE_POINTS);
  EXPECT_NEAR(upper.back().y, 10.0 + 2.0 * std::exp(-1.0), 1e-12);
  EXPECT_NEAR(lower.back().y, 10.0 - 2.0 * std::exp(-1.0), 1e-12);
  // Too many periods for the samples: the fit zig-zags between the envelope values.
  const analysis::DampingMode fast{.freq_hz = 5000,
                                   .damping_ratio = 0,
                                   .sigma = 0,
                                   .halving_time_s = INFINITY,
                                   .amplitude = 1.0,
                                   .phase = 0.0,
                                   .energy = 1.0};
  const auto band = damping_fit_points(result, fast, 0.0, 10.0, 100);
  EXPECT_DOUBLE_EQ(band[0].y, 11.0);
  EXPECT_DOUBLE_EQ(band[1].y, 9.0);
}

TEST_F(CellFixture, TheDampingModuleDrawsItsModeFitAndEnvelope) {
  const auto tones = two_tones(0.5);
  draw_data_of(*line)->set_normal_series(tones);
  cell->axis(plot::AxisSlot::X1).set_range(0, 2);
  add("damping");
  ASSERT_TRUE(damping_overlay(cell->module_host()));
  EXPECT_TRUE(damping_overlay(cell->module_host())->has_fit());
  EXPECT_TRUE(damping_overlay(cell->module_host())->has_envelope());
  EXPECT_TRUE(damping_overlay(cell->module_host())
                  ->fit_legend()
                  ->label()
                  .starts_with("Damping fit: Dominant 5 Hz"));
  EXPECT_EQ(analysis_host(*cell).candidate_series().size(), 1u);  // the curves are no series

  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(), AnalysisValues{{"show_damping_fit", false}}));
  EXPECT_FALSE(damping_overlay(cell->module_host())->has_fit());
  EXPECT_TRUE(damping_overlay(cell->module_host())->has_envelope());
  bus().undo(widget->record_uid());
  EXPECT_TRUE(damping_overlay(cell->module_host())->has_fit());

  bus().dispatch(plotting::tab_command<AddAnalysisModuleCommand>(widget->record_uid(),
                                                                 cell->record_uid(), "fft"));
  EXPECT_FALSE(damping_overlay(cell->module_host()));
}

}  // namespace
}  // namespace trazzo::plotting

namespace trazzo::plotting {
namespace {

TEST(FftOverlaySize, AShareOfTheCellWithinBounds) {
  struct Case {
    ImVec2 cell, size;
  } cases[] = {{{800, 500}, {240, 150}}, {{300, 200}, {150, 95}}, {{2000, 1000}, {340, 220}}};
  for (const auto& c : cases) {
    const auto size = fft_overlay_size(c.cell);
    EXPECT_EQ(size.x, c.size.x);
    EXPECT_EQ(size.y, c.size.y);
  }
}

TEST_F(CellFixture, TheFftModuleShowsItsSpectrumWindowWhileAsked) {
  const auto tones = two_tones();
  draw_data_of(*line)->set_normal_series(tones);
  cell->axis(plot::AxisSlot::X1).set_range(0, 2);
  add("fft");
  ASSERT_TRUE(fft_overlay(cell->module_host()));
  ASSERT_TRUE(fft_overlay(cell->module_host())->line()->data());
  EXPECT_FALSE(fft_overlay(cell->module_host())->line()->data()->x.empty());
  EXPECT_EQ(fft_overlay(cell->module_host())->window()->parent(), root.get());
  analysis_host(*cell).hide_stats_overlay();
  EXPECT_FALSE(fft_overlay(cell->module_host())->window()->show());
  analysis_host(*cell).show_stats_overlay();
  EXPECT_TRUE(fft_overlay(cell->module_host())->window()->show());

  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(), AnalysisValues{{"show_fft_plot", false}}));
  EXPECT_FALSE(fft_overlay(cell->module_host()));
  bus().undo(widget->record_uid());
  EXPECT_TRUE(fft_overlay(cell->module_host()));
  bus().dispatch(
      plotting::tab_command<RemoveAnalysisModuleCommand>(widget->record_uid(), cell->record_uid()));
  EXPECT_FALSE(fft_overlay(cell->module_host()));
}

}  // namespace
}  // namespace trazzo::plotting

namespace trazzo::plotting {
namespace {

TEST(DampingViewTracking, AcceptedViewsSpansAndSampleCounts) {
  const std::optional<DampingView> before = DampingView{0, 1, 0.01};
  struct ViewCase {
    plot::AxisScale scale;
    plot::AxisView x;
    bool accepted;
    std::optional<DampingView> stored;
  } views[] = {
      {plot::AxisScale::Linear, {2, 4, 0.005}, true, DampingView{2, 4, 0.005}},
      {plot::AxisScale::Time, {2, 4, 0.005}, true, DampingView{2, 4, 0.005}},
      {plot::AxisScale::Log10, {2, 4, 0.005}, true, std::nullopt},
      {plot::AxisScale::Linear, {2, 2, 0.005}, false, before},  // zero width
      {plot::AxisScale::Linear, {2, 4, 0.0}, false, before},    // no pixel scale
      {plot::AxisScale::Linear, {2, 4, -1.0}, false, before},
  };
  for (const auto& c : views) {
    auto view = before;
    EXPECT_EQ(accept_damping_view(c.scale, c.x, view), c.accepted);
    EXPECT_EQ(view, c.stored);
  }

  struct SpanCase {
    double start, end;
    std::optional<DampingView> view;
    std::optional<std::pair<double, double>> span;
    std::size_t samples;
  } spans[] = {
      {0, 10, std::nullopt, std::pair{0.0, 10.0}, DAMPING_FALLBACK_POINTS},
      {5, 5, std::nullopt, std::nullopt, 0},
      {0, 10, DampingView{2, 4, 0.01}, std::pair{1.99, 4.01}, 405},  // widened a pixel each side
      {0, 10, DampingView{-5, 20, 0.01}, std::pair{0.0, 10.0}, 2001},
      {0, 10, DampingView{11, 12, 0.01}, std::nullopt, 0},  // window out of view
      {0, 10, DampingView{2, 2.001, 1.0}, std::pair{1.0, 3.001}, 6},
      {0, 10, DampingView{0, 10, 0.0001}, std::pair{0.0, 10.0}, DAMPING_MAX_FIT_POINTS},
  };
  for (const auto& c : spans) {
    const auto span = damping_visible_span(c.start, c.end, c.view);
    ASSERT_EQ(span.has_value(), c.span.has_value());
    if (!span) continue;
    EXPECT_NEAR(span->lo, c.span->first, 1e-12);
    EXPECT_NEAR(span->hi, c.span->second, 1e-12);
    EXPECT_EQ(damping_fit_sample_count(*span), c.samples) << span->lo << " " << span->hi;
  }
  // A visible part narrower than a pixel still gets two samples.
  EXPECT_EQ(damping_fit_sample_count({1.0, 1.0 + 1e-12, 1.0}), 2u);
}

// Runs the view handlers of the cell as the plot does after a pan, zoom or resize.
void report_view(plot::Plot& cell, plot::AxisView x, plot::AxisView y = {0, 1, 0.01}) {
  const auto handlers = cell.axes_resize_handlers;
  for (const auto& h : handlers) h.callback(cell, x, y);
}

std::size_t count_view_handlers(const plot::Plot& cell, std::size_t before) {
  return cell.axes_resize_handlers.size() - before;
}

TEST_F(CellFixture, DampingCurvesFollowTheViewAndStayBehindTheSeries) {
  const auto tones = two_tones(0.5);
  draw_data_of(*line)->set_normal_series(tones);
  cell->axis(plot::AxisSlot::X1).set_range(0, 2);
  const std::size_t others = cell->axes_resize_handlers.size();
  add("damping");
  const DampingOverlay* overlay = damping_overlay(cell->module_host());
  ASSERT_TRUE(overlay);
  EXPECT_EQ(count_view_handlers(*cell, others), 1u);
  EXPECT_EQ(overlay->fit_line()->points.size(), DAMPING_FALLBACK_POINTS);  // no view reported yet

  report_view(*cell, {0.5, 1.0, 0.001});
  EXPECT_EQ(overlay->drawn_view(), (DampingView{0.5, 1.0, 0.001}));
  const auto& fit = overlay->fit_line()->points;
  ASSERT_FALSE(fit.empty());
  EXPECT_EQ(fit.size(), damping_fit_sample_count(*damping_visible_span(
                            analysis_host(*cell).analysis_config().real("start_time"),
                            analysis_host(*cell).analysis_config().real("end_time"),
                            DampingView{0.5, 1.0, 0.001})));
  EXPECT_GE(fit.front().x, 0.499);
  EXPECT_LE(fit.back().x, 1.001);
  EXPECT_EQ(overlay->envelope_lines()[0]->points.size(), DAMPING_ENVELOPE_POINTS);

  // A Y zoom alone reports the same X view: the samples stay as they are.
  auto* first = overlay->fit_line()->points.data();
  report_view(*cell, {0.5, 1.0, 0.001}, {-5, 5, 0.1});
  EXPECT_EQ(overlay->fit_line()->points.data(), first);
  // A degenerate view is ignored.
  report_view(*cell, {1.0, 1.0, 0.001});
  EXPECT_EQ(overlay->view(), (DampingView{0.5, 1.0, 0.001}));
  // A log X axis: the whole window again, with the fallback sample count.
  cell->axis(plot::AxisSlot::X1).scale = plot::AxisScale::Log10;
  report_view(*cell, {0.5, 1.0, 0.001});
  EXPECT_EQ(overlay->view(), std::nullopt);
  EXPECT_EQ(overlay->fit_line()->points.size(), DAMPING_FALLBACK_POINTS);
  cell->axis(plot::AxisSlot::X1).scale = plot::AxisScale::Linear;

  // A series added later goes in front of the overlay at the next result.
  const auto later = plot_record(*cell, "later");
  later->set_xy({0, 1}, {0, 1});
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(), AnalysisValues{{"num_modes", std::int64_t{3}}}));
  const auto& children = cell->children();
  ASSERT_GE(children.size(), 4u);
  const auto tail = std::vector(children.end() - 4, children.end());
  EXPECT_EQ(tail, (std::vector<std::shared_ptr<gui::Item>>{
                      overlay->fit_legend(), overlay->fit_container(), overlay->envelope_legend(),
                      overlay->envelope_container()}));

  // The envelope alone keeps the handler; no group at all takes it off, the others stay.
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(), AnalysisValues{{"show_damping_fit", false}}));
  EXPECT_EQ(count_view_handlers(*cell, others), 1u);
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(), AnalysisValues{{"show_damping_envelope", false}}));
  EXPECT_FALSE(damping_overlay(cell->module_host()));
  EXPECT_EQ(count_view_handlers(*cell, others), 0u);
  // A new overlay starts from the last view the plot reported.
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(),
      AnalysisValues{{"show_damping_envelope", true}, {"show_damping_fit", true}}));
  ASSERT_TRUE(damping_overlay(cell->module_host()));
  EXPECT_EQ(damping_overlay(cell->module_host())->view(),
            std::nullopt);  // the log axis reported none last
}

TEST_F(CellFixture, ALeftReleaseOnADampingLegendEntryMirrorsItIntoItsCurves) {
  const auto tones = two_tones(0.5);
  draw_data_of(*line)->set_normal_series(tones);
  cell->axis(plot::AxisSlot::X1).set_range(0, 2);
  add("damping");
  const DampingOverlay* overlay = damping_overlay(cell->module_host());
  ASSERT_TRUE(overlay);
  const auto release = [](plot::PlotSeries& proxy, gui::MouseButton button) {
    for (const auto& fn : proxy.legend_hooks.release.fns()) fn(proxy, button);
  };
  auto& proxy = *overlay->fit_legend();
  proxy.set_enabled(false);  // what the legend does on a click
  release(proxy, gui::MouseButton::right);
  EXPECT_TRUE(overlay->fit_container()->show());
  release(proxy, gui::MouseButton::left);
  EXPECT_FALSE(overlay->fit_container()->show());
  EXPECT_TRUE(overlay->envelope_container()->show());
  // Hidden curves stay hidden across a new result.
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(), AnalysisValues{{"num_modes", std::int64_t{3}}}));
  EXPECT_FALSE(overlay->fit_container()->show());
  proxy.set_enabled(true);
  release(proxy, gui::MouseButton::left);
  EXPECT_TRUE(overlay->fit_container()->show());

  // A theme switch recolours both groups, legend entries included.
  overlay->fit_line()->color = plot::Rgba{1, 2, 3, 255};
  overlay->envelope_lines()[1]->color = plot::Rgba{1, 2, 3, 255};
  overlay->envelope_legend()->color = plot::Rgba{1, 2, 3, 255};
  analysis_host(*cell).refresh_analysis_overlay_colors();
  EXPECT_EQ(overlay->fit_line()->color, theme_role_color("overlay_marker_rise"));
  EXPECT_EQ(overlay->envelope_lines()[1]->color, theme_role_color("overlay_marker_settle"));
  EXPECT_EQ(overlay->envelope_legend()->color, theme_role_color("overlay_marker_settle"));
}

TEST(FftSpectrumContent, ReductionKeepsEachBucketsLowAndHigh) {
  struct Case {
    std::size_t bins, points;
  } cases[] = {{2048, 2048}, {2049, 1366},   {3001, 2002},
               {5000, 2000}, {100000, 2042}, {1000000, 2048}};
  for (const auto& c : cases) {
    std::vector<double> f(c.bins), a(c.bins);
    for (std::size_t i = 0; i < c.bins; ++i) {
      f[i] = static_cast<double>(i + 1);
      a[i] = static_cast<double>((i * 7919) % 1000);
    }
    const auto [x, y] = decimate_spectrum(f, a);
    EXPECT_EQ(x.size(), c.points) << c.bins;
    EXPECT_TRUE(std::ranges::is_sorted(x)) << c.bins;
    EXPECT_EQ(*std::ranges::max_element(y), *std::ranges::max_element(a)) << c.bins;
    EXPECT_EQ(*std::ranges::min_element(y), *std::ranges::min_element(a)) << c.bins;
  }
  // A flat bucket gives its first sample twice.
  const std::vector<double> f{1, 2, 3, 4, 5, 6}, a{3, 3, 3, 9, 2, 2};
  const auto [x, y] = decimate_spectrum(f, a, 4);
  EXPECT_EQ(x, (std::vector<double>{1, 1, 4, 5}));
}

TEST(FftSpectrumContent, RangesFollowTheHighestPeak) {
  const auto bins = [](double step, double last, double amp) {
    analysis::FftSpectrum s;
    for (double f = step; f <= last + 1e-9; f += step) {
      s.freqs.push_back(f);
      s.amplitudes.push_back(amp);
    }
    return s;
  };
  auto half_hz = bins(0.5, 50, 1.0);
  half_hz.amplitudes[3] = 2.0;  // 2 Hz
  half_hz.peaks = {{2.0, 2.0}, {1.0, 1.0}};
  auto v = spectrum_view(half_hz);
  EXPECT_DOUBLE_EQ(v.x_max, 3.0);
  EXPECT_EQ(v.line_end, 7u);  // up to 3 Hz and the bin at 3.5 Hz
  EXPECT_DOUBLE_EQ(v.y_max, 2.5);

  auto one_hz = bins(1, 10, 0.0);
  one_hz.peaks = {{1.0, 0.0}};
  v = spectrum_view(one_hz);
  EXPECT_DOUBLE_EQ(v.x_max, 1.5);
  EXPECT_EQ(v.line_end, 2u);
  EXPECT_DOUBLE_EQ(v.y_max, 1.0);  // nothing above zero

  auto no_peaks = bins(1, 10, 4.0);
  v = spectrum_view(no_peaks);
  EXPECT_DOUBLE_EQ(v.x_max, 10.0);
  EXPECT_EQ(v.line_end, 10u);
  no_peaks.peaks = {{9.0, 4.0}};  // 1.5 x 9 Hz lies past the last bin
  EXPECT_DOUBLE_EQ(spectrum_view(no_peaks).x_max, 10.0);
}

TEST(FftSpectrumWindow, ADragStaysInTheCellAndOnTheDisplay) {
  const gui::Rect cell{{100, 50}, {900, 650}};
  struct Case {
    ImVec2 wanted, display, pos;
  } cases[] = {
      {{300, 200}, {2000, 2000}, {300, 200}},
      {{0, 0}, {2000, 2000}, {100, 50}},
      {{900, 900}, {2000, 2000}, {600, 470}},
      {{900, 900}, {800, 600}, {500, 420}},
  };
  for (const auto& c : cases) {
    const auto p = clamp_fft_overlay_pos(c.wanted, cell, {300, 180}, c.display);
    EXPECT_EQ(p.x, c.pos.x);
    EXPECT_EQ(p.y, c.pos.y);
  }
  // Larger than the cell: it sticks to the left and top edges.
  const auto p = clamp_fft_overlay_pos({500, 500}, cell, {1000, 1000}, {4000, 4000});
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 50);
}

TEST_F(CellFixture, TheSpectrumWindowLabelsEachPeak) {
  const auto tones = two_tones();
  draw_data_of(*line)->set_normal_series(tones);
  cell->axis(plot::AxisSlot::X1).set_range(0, 2);
  add("fft");
  ASSERT_TRUE(fft_overlay(cell->module_host()));
  const auto results = analysis_host(*cell).analysis_results();
  ASSERT_TRUE(results && fft_results(*results));
  const auto& peaks = fft_results(*results)->peaks;
  const auto& labels = fft_overlay(cell->module_host())->peak_labels();
  ASSERT_EQ(labels.size(), peaks.size());
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0]->label(), fmt::format("{:.3g}", peaks[0].freq_hz));
  EXPECT_EQ(labels[0]->x(), peaks[0].freq_hz);
  EXPECT_TRUE(labels[0]->clamp());
  EXPECT_LE(fft_overlay(cell->module_host())->line()->data()->x.size(), FFT_PLOT_MAX_POINTS);
  // The line takes the colour of the analysed series, again after a theme switch.
  line->color = plot::Rgba{10, 20, 30, 255};
  analysis_host(*cell).refresh_analysis_overlay_colors();
  EXPECT_EQ(fft_overlay(cell->module_host())->line()->color, line->color);
  // Every result relabels: the labels are made anew, not added to.
  bus().dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
      widget->record_uid(), cell->record_uid(), AnalysisValues{{"num_modes", std::int64_t{1}}}));
  EXPECT_EQ(fft_overlay(cell->module_host())->peak_labels().size(), 1u);
}

}  // namespace
}  // namespace trazzo::plotting
