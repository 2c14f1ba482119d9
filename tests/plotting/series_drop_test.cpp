// Series drops without a window: series read and previewed on workers, items in natural
// order with one undo step, pyramids after, failures and closed files left out.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "data/downsample/pyramid.hpp"
#include "document/model.hpp"
#include "files/open_files.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "platform/background.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/drops/progress_popup.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

// An in-memory file; its columns count as on disk until loaded when `lazy`.
class FakeFile final : public SeriesFileData {
 public:
  FakeFile(std::size_t rows, std::vector<std::string> names, bool lazy = false) : lazy_(lazy) {
    std::vector<double> time(rows);
    for (std::size_t i = 0; i < rows; ++i) time[i] = static_cast<double>(i) * 0.01;
    time_ = std::make_shared<data::Column>(std::move(time));
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::vector<float> values(rows);
      for (std::size_t i = 0; i < rows; ++i)
        values[i] = static_cast<float>(std::sin(0.001 * i * (k + 1)));
      columns_[names[k]] = std::make_shared<data::Column>(std::move(values));
    }
  }
  data::ColumnPtr time_seconds() const override { return time_; }
  data::ColumnPtr column(const std::string& name) const override {
    if (on_column_read) on_column_read();
    auto it = columns_.find(name);
    if (it == columns_.end()) throw data::ColumnNotFound(name);
    return it->second;
  }
  void load_columns(const std::vector<std::string>& names) const override {
    batch_reads += 1;
    for (const auto& name : names) loaded_.insert(name);
  }
  bool in_memory(const std::string& name) const override {
    return !lazy_ || loaded_.contains(name);
  }
  data::DatasetPtr table() const override { return nullptr; }
  void set_column(const std::string& name, data::ColumnPtr column) { columns_[name] = column; }
  void set_time(data::ColumnPtr time) { time_ = std::move(time); }
  mutable std::atomic<int> batch_reads{0};
  std::function<void()> on_column_read;  // on the thread that reads a column

 private:
  bool lazy_;
  data::ColumnPtr time_;
  std::map<std::string, data::ColumnPtr> columns_;
  mutable std::set<std::string> loaded_;
};

class SeriesDropTest : public ::testing::Test {
 protected:
  void SetUp() override { tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1")); }
  SeriesSource source(const std::shared_ptr<FakeFile>& file, const std::string& column) {
    SeriesSource s;
    s.label = column;
    s.column_name = column;
    s.file_label = "run.csv";
    s.file = file;
    s.metadata = std::make_shared<const data::DatasetMetadata>();
    return s;
  }
  // Runs the UI queue until `done` holds. There is no time limit: the drop's callbacks refer
  // to this test's locals, so returning before it is over would leave them to a later test (a
  // slow run, under a sanitizer, took longer than any fixed wait). A drop that never ends is
  // ended by the test runner's timeout.
  static void run_queue_until(const std::function<bool()>& done) {
    while (!done()) {
      gui::ui::installed()->run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Runs the UI queue until the drop reports it is over.
  SeriesItems run_drop(const std::function<void(DropDone)>& start) {
    bool done = false;
    SeriesItems items;
    start([&](const SeriesItems& created) {
      items = created;
      done = true;
    });
    run_queue_until([&] { return done; });
    return items;
  }
  std::vector<std::string> labels(const PlotCell& cell) {
    std::vector<std::string> out;
    for (const auto& line : plot_lines(cell)) out.push_back(line->label());
    return out;
  }

  void failing_drop_takes_back(int count);

  std::shared_ptr<PlotTab> tab;
};

TEST_F(SeriesDropTest, DropPlotsInNaturalOrderAsOneUndoStepAndAddsPyramidsAfter) {
  auto file = std::make_shared<FakeFile>(50000, std::vector<std::string>{"V1", "V2", "V10"});
  auto& cell = *tab->plot_list()[0];
  std::vector<std::size_t> first_points;
  const auto items = [&] {
    auto decorators = core::app().services<SeriesServices>().decorate_item;
    decorators.push_back([&](PlotCell&, plot::PlotSeries& item, document::Series&) {
      first_points.push_back(item.data()->x.size());
    });
    const core::ScopedOverride decorating(core::app().services<SeriesServices>().decorate_item,
                                          std::move(decorators));
    return run_drop([&](DropDone done) {
      drop_series_on_cell(*tab, cell, {source(file, "V10"), source(file, "V2"), source(file, "V1")},
                          {.record_undo = true, .clear_selection = false, .on_done = done});
    });
  }();
  EXPECT_EQ(labels(cell),
            (std::vector<std::string>{"run.csv - V1", "run.csv - V2", "run.csv - V10"}));
  ASSERT_EQ(items.size(), 3u);
  for (auto n : first_points) EXPECT_LE(n, DROP_PREVIEW_POINTS);
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Add 3 Lines");
  for (const auto& item : items) {
    EXPECT_TRUE(item->show());
    auto draw_data = draw_data_of(*item);
    ASSERT_TRUE(draw_data->pyramid());
    EXPECT_GT(draw_data->pyramid()->level_count(), 1u);
    EXPECT_EQ(draw_data->normal_series(), draw_data->pyramid()->finest())
        << "clean data is kept once";
    EXPECT_EQ(draw_data->normal_series()->size(), 50000u);
    EXPECT_EQ(draw_data->data_xmin, 0.0);
    EXPECT_EQ(draw_data->df()->column_count(), 2u);
  }
  EXPECT_LT(cell.axis(plot::AxisSlot::X1).min(), 0.01) << "an empty grid fits X to the new data";
  EXPECT_GT(cell.axis(plot::AxisSlot::X1).max(), 499.0);
  commands::bus().undo(tab->record_uid());
  EXPECT_TRUE(plot_lines(cell).empty());
  commands::bus().redo(tab->record_uid());
  EXPECT_EQ(plot_lines(cell), items);
}

// A big drop is made over several UI-queue entries and still ends as one drop: every item in
// order with its pyramid, one undo step that takes them all back.
TEST_F(SeriesDropTest, BigDropIsMadeInSlicesAndEndsAsOneUndoStep) {
  constexpr std::size_t count = 200;
  std::vector<std::string> names;
  std::vector<SeriesSource> sources;
  for (std::size_t i = 0; i < count; ++i) names.push_back("S" + std::to_string(i));
  auto file = std::make_shared<FakeFile>(1000, names);
  for (const auto& name : names) sources.push_back(source(file, name));
  auto& cell = *tab->plot_list()[0];
  std::set<std::size_t> shown_between;
  bool done = false;
  SeriesItems items;
  drop_series_on_cell(
      *tab, cell, sources,
      {.record_undo = true, .clear_selection = false, .on_done = [&](const SeriesItems& created) {
         items = created;
         done = true;
       }});
  run_queue_until([&] {
    shown_between.insert(plot_lines(cell).size());
    return done;
  });
  EXPECT_GT(std::count_if(shown_between.begin(), shown_between.end(),
                          [](std::size_t n) { return n > 0 && n < count; }),
            1)
      << "the items come in over several entries";
  ASSERT_EQ(items.size(), count);
  std::vector<std::string> expected;
  for (const auto& name : names) expected.push_back("run.csv - " + name);
  EXPECT_EQ(labels(cell), expected);
  EXPECT_EQ(plot_lines(cell), items);
  for (const auto& item : items) EXPECT_TRUE(draw_data_of(*item)->pyramid()) << item->label();
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Add 200 Lines");
  EXPECT_LT(cell.axis(plot::AxisSlot::X1).min(), 0.01);
  EXPECT_GT(cell.axis(plot::AxisSlot::X1).max(), 9.9);
  commands::bus().undo(tab->record_uid());
  EXPECT_TRUE(plot_lines(cell).empty());
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()).has_value());
  commands::bus().redo(tab->record_uid());
  EXPECT_EQ(plot_lines(cell), items);
}

// A series rebuilt while the drop still builds its data (a template changing its type, a move
// to another cell) keeps what was done to it and still gets the data.
TEST_F(SeriesDropTest, SeriesRebuiltWhileItsDataIsBuiltGetsTheDataWhenItComes) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<plot::PlotSeries>(PlotTab&, plot::PlotSeries&)> rebuild;
    SeriesType type;
    std::size_t cell;
  };
  const Case cases[] = {
      {"type",
       [](PlotTab&, plot::PlotSeries& line) {
         return set_line_series_type(line, SeriesType::Scatter);
       },
       SeriesType::Scatter, 0},
      {"move",
       [](PlotTab& t, plot::PlotSeries& line) {
         return std::any_cast<std::shared_ptr<plot::PlotSeries>>(
             commands::bus().dispatch(tab_command<MoveLineCommand>(
                 t.record_uid(), series_record_uid(line), t.plot_list()[1]->record_uid())));
       },
       SeriesType::Line, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    tab->change_subplot_count(2, 1);
    auto file = std::make_shared<FakeFile>(2'000'000, std::vector<std::string>{"V"});
    bool rebuilt = false, was_building = false, rebuild_ran = false;
    std::size_t preview_points = 0;
    auto decorators = core::app().services<SeriesServices>().decorate_item;
    // Runs on the UI queue right after the drop attached its item.
    decorators.push_back([&](PlotCell&, plot::PlotSeries& item, document::Series&) {
      if (rebuilt) return;
      rebuilt = true;
      gui::ui::post([&, id = item.uid()] {
        auto line = find_series(*tab, id);
        const auto draw_data = draw_data_of(*line);
        was_building = !draw_data->pyramid() && !draw_data->normal_series();
        preview_points = c.rebuild(*tab, *line)->data()->x.size();
        rebuild_ran = true;
      });
    });
    const core::ScopedOverride decorating(core::app().services<SeriesServices>().decorate_item,
                                          std::move(decorators));
    const auto items = run_drop([&](DropDone done) {
      drop_series_on_cell(*tab, *tab->plot_list()[0], {source(file, "V")}, {.on_done = done});
    });
    // The drop may end before the posted rebuild runs; it must not outlive this case.
    run_queue_until([&] { return rebuild_ran; });
    if (!was_building) GTEST_SKIP() << "the data was built before the series could be rebuilt";
    ASSERT_EQ(items.size(), 1u);
    const auto& cell = *tab->plot_list()[c.cell];
    ASSERT_EQ(plot_lines(cell), items) << "the drop reports the rebuilt item";
    EXPECT_EQ(series_type_of(*items[0]), c.type);
    const auto draw_data = draw_data_of(*items[0]);
    ASSERT_TRUE(draw_data->pyramid());
    EXPECT_EQ(draw_data->normal_series()->size(), 2'000'000u);
    EXPECT_GT(preview_points, 0u) << "the rebuilt item draws the preview meanwhile";
  }
}

TEST_F(SeriesDropTest, SeriesOverOneTimeAxisReadItInPlaceEvenWithGaps) {
  constexpr std::size_t rows = 30000;
  auto file = std::make_shared<FakeFile>(rows, std::vector<std::string>{"V1", "V2"});
  std::vector<float> gap(rows, 1.0f);
  gap[100] = std::nanf("");
  file->set_column("Gap", std::make_shared<data::Column>(std::move(gap)));
  auto& cell = *tab->plot_list()[0];
  const auto items = run_drop([&](DropDone done) {
    drop_series_on_cell(*tab, cell, {source(file, "V1"), source(file, "V2"), source(file, "Gap")},
                        {.record_undo = false, .clear_selection = false, .on_done = done});
  });
  ASSERT_EQ(items.size(), 3u);
  const auto time = file->time_seconds()->float64();
  for (const auto& item : items) {
    SCOPED_TRACE(item->label());
    const auto draw_data = draw_data_of(*item);
    ASSERT_TRUE(draw_data->pyramid());
    EXPECT_EQ(draw_data->data_xmin, 0.0);
    EXPECT_EQ(draw_data->data_xmax, time.back());
    const auto normal = draw_data->normal_series();
    ASSERT_EQ(normal->size(), rows);
    const auto expected = build_series_pyramid(normal->x(), normal->y());
    ASSERT_EQ(draw_data->pyramid()->level_count(), expected.pyramid->level_count());
    for (std::size_t k = 0; k < expected.pyramid->level_count(); ++k) {
      const auto& level = *draw_data->pyramid()->levels[k];
      const auto& want = *expected.pyramid->levels[k];
      ASSERT_EQ(level.size(), want.size());
      EXPECT_TRUE(std::equal(level.y().begin(), level.y().end(), want.y().begin()));
    }
  }
  for (const auto& item : {items[1], items[2]}) {  // V1, V2: the time axis itself, shared
    const auto draw_data = draw_data_of(*item);
    EXPECT_EQ(draw_data->normal_series()->x().data(), time.data());
    EXPECT_EQ(draw_data->pyramid()->finest(), draw_data->normal_series());
  }
  // A series with a gap keeps its full data, NaN and all, in the file's columns as well; only
  // its level 0, without the NaN sample, is a copy.
  const auto gap_data = draw_data_of(*items[0]);
  EXPECT_EQ(gap_data->normal_series()->x().data(), time.data());
  EXPECT_EQ(gap_data->normal_series()->y().data(), file->column("Gap")->float32().data());
  EXPECT_TRUE(std::isnan(gap_data->normal_series()->y()[100]));
  EXPECT_EQ(gap_data->pyramid()->finest()->size(), rows - 1);
}

// Long series are built in pieces that the helpers share: each pyramid is still the one its
// data gives, level for level, beside a series built whole and one that could not be read.
TEST_F(SeriesDropTest, PyramidsOfLongSeriesBuiltTogetherAreEachTheirDatasOwn) {
  constexpr std::size_t rows = 3 * 65536 + 4321;
  auto file = std::make_shared<FakeFile>(rows, std::vector<std::string>{"V1", "V2", "V3"});
  std::vector<float> gap(rows);
  for (std::size_t i = 0; i < rows; ++i) gap[i] = static_cast<float>(std::cos(0.002 * i));
  gap[70000] = std::nanf("");
  file->set_column("Gap", std::make_shared<data::Column>(std::move(gap)));
  const auto prepared = read_all({source(file, "V1"), source(file, "missing"), source(file, "Gap"),
                                  source(file, "V2"), source(file, "V3")},
                                 {}, nullptr);
  const auto built = build_all_pyramids(prepared);
  ASSERT_EQ(built.size(), 5u);
  EXPECT_FALSE(built[1].pyramid) << "the missing series has none";
  for (const std::size_t i : {0, 2, 3, 4}) {
    SCOPED_TRACE(prepared[i]->column_name);
    ASSERT_TRUE(built[i].pyramid);
    const auto x = prepared[i]->x_column->float64();
    const auto y = prepared[i]->y_column->float32();
    const auto expected = data::downsample::build_pyramid(x, y);
    ASSERT_EQ(built[i].pyramid->level_count(), expected.level_count());
    for (std::size_t k = 0; k < expected.level_count(); ++k) {
      const auto& level = *built[i].pyramid->levels[k];
      const auto& want = *expected.levels[k];
      ASSERT_EQ(level.size(), want.size()) << "level " << k;
      EXPECT_TRUE(std::equal(level.x().begin(), level.x().end(), want.x().begin())) << k;
      EXPECT_TRUE(std::equal(level.y().begin(), level.y().end(), want.y().begin())) << k;
    }
    ASSERT_TRUE(built[i].pyramid->extrema);
    EXPECT_EQ(built[i].normal_series->size(), rows);
  }
  EXPECT_EQ(built[0].pyramid->finest(), prepared[0]->clean_points) << "read in place";
}

TEST_F(SeriesDropTest, AChannelOnSeveralCellsSharesItsPyramidWhileShown) {
  auto file = std::make_shared<FakeFile>(20000, std::vector<std::string>{"V1", "V2"});
  tab->change_subplot_count(1, 2);
  auto& first = *tab->plot_list()[0];
  auto& second = *tab->plot_list()[1];
  const auto drop = [&](PlotCell& cell, std::vector<SeriesSource> sources) {
    return run_drop([&](DropDone done) {
      drop_series_on_cell(*tab, cell, std::move(sources),
                          {.record_undo = false, .clear_selection = false, .on_done = done});
    });
  };
  const auto on_first = drop(first, {source(file, "V1")});
  const auto on_second = drop(second, {source(file, "V1"), source(file, "V2")});
  ASSERT_EQ(on_first.size(), 1u);
  ASSERT_EQ(on_second.size(), 2u);
  const auto v1 = draw_data_of(*on_first[0])->pyramid();
  EXPECT_EQ(draw_data_of(*on_second[0])->pyramid(), v1);
  EXPECT_EQ(draw_data_of(*on_second[0])->normal_series(), v1->finest());
  EXPECT_NE(draw_data_of(*on_second[1])->pyramid(), v1) << "another channel";
}

// A time axis is looked at once and remembered while it lives; axes made one after the other
// (possibly where an earlier one was) are each looked at for themselves.
TEST_F(SeriesDropTest, EachTimeAxisIsJudgedForItself) {
  struct Case {
    const char* name;
    std::vector<double> time;
    bool clean;
    double lo, hi;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"forward", {0, 1, 2, 3}, true, 0, 3},         {"backward", {3, 2, 1, 0}, false, 0, 3},
      {"forward again", {0, 1, 2, 3}, true, 0, 3},   {"with a gap", {0, nan, 2, 3}, false, 0, 3},
      {"repeated stamps", {0, 1, 1, 3}, true, 0, 3},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto file = std::make_shared<FakeFile>(4, std::vector<std::string>{"V"});
      file->set_time(std::make_shared<data::Column>(c.time));
      const PreparedSeries first = read_series(source(file, "V"));
      const PreparedSeries again = read_series(source(file, "V"));
      for (const PreparedSeries* p : {&first, &again}) {
        EXPECT_EQ(p->clean_points != nullptr, c.clean);
        EXPECT_EQ(p->data_xmin, c.lo);
        EXPECT_EQ(p->data_xmax, c.hi);
      }
    }
  }
}

TEST_F(SeriesDropTest, UnreadableAndClosedSeriesAreLeftOutAndTheRestPlotted) {
  auto file = std::make_shared<FakeFile>(100, std::vector<std::string>{"A", "B"});
  auto& cell = *tab->plot_list()[0];
  auto closed = source(file, "B");
  closed.file_uid = document::new_id();  // a file the document no longer holds
  const auto items = run_drop([&](DropDone done) {
    drop_series_on_cell(*tab, cell, {source(file, "missing"), source(file, "A"), closed},
                        {.on_done = done});
  });
  EXPECT_EQ(labels(cell), (std::vector<std::string>{"run.csv - A"}));
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Add Line");
}

TEST_F(SeriesDropTest, LazyColumnsAreReadWithOneReadPerFileOffTheUiThread) {
  auto file = std::make_shared<FakeFile>(100, std::vector<std::string>{"A", "B", "C"}, true);
  auto& cell = *tab->plot_list()[0];
  run_drop([&](DropDone done) {
    drop_series_on_cell(*tab, cell, {source(file, "A"), source(file, "B")}, {.on_done = done});
  });
  EXPECT_EQ(file->batch_reads, 1);
  EXPECT_EQ(plot_lines(cell).size(), 2u);
}

// A drop's series are read at the program's own priority, the parallel loops within them too,
// though the task scheduler's workers have run background loops before and stay there.
TEST_F(SeriesDropTest, ADropsSeriesAndTheLoopsWithinThemRunAtTheProgramsPriority) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows runs foreground work on the shared workers";
#endif
  if (!platform::below_normal_priority_available())
    GTEST_SKIP() << "the program runs at the lowest priority already";
  std::thread([] {
    platform::run_current_thread_in_background();
    tbb::parallel_for(0, 4096,
                      [](int) { std::this_thread::sleep_for(std::chrono::microseconds(20)); });
  }).join();
  std::vector<std::string> names;
  for (int k = 0; k < 12; ++k) names.push_back("S" + std::to_string(k));
  auto file = std::make_shared<FakeFile>(100, names);
  std::atomic<int> reads{0}, in_background{0};
  file->on_column_read = [&] {
    ++reads;
    tbb::parallel_for(0, 64, [&](int) {
      if (platform::current_thread_is_background()) ++in_background;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
  };
  std::vector<SeriesSource> sources;
  for (const auto& name : names) sources.push_back(source(file, name));
  const auto prepared = read_all(sources, {}, nullptr);
  ASSERT_EQ(prepared.size(), names.size());
  for (const auto& series : prepared) EXPECT_TRUE(series.has_value());
  EXPECT_GE(reads, 12);
  EXPECT_EQ(in_background, 0);
}

TEST_F(SeriesDropTest, DateTimeSeriesOnAnEmptyGridSwitchesTheTimeScaleOn) {
  auto file = std::make_shared<FakeFile>(100, std::vector<std::string>{"A"});
  auto dated = source(file, "A");
  auto metadata = std::make_shared<data::DatasetMetadata>();
  metadata->set_is_datetime(true);
  metadata->set_start_time(1.7e9);
  dated.metadata = metadata;
  dated.use_timestamp = true;
  run_drop([&](DropDone done) {
    drop_series_on_cell(*tab, *tab->plot_list()[0], {dated}, {.on_done = done});
  });
  EXPECT_TRUE(tab->time_series_enabled());
  EXPECT_EQ(draw_data_of(*plot_lines(*tab->plot_list()[0]).front())->normal_series()->x()[0], 0.0)
      << "X stays in seconds from the first sample";

  auto other = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 2"));
  other->plot_list()[9]->add<plot::PlotLine>("already");
  run_drop([&](DropDone done) {
    drop_series_on_cell(*other, *other->plot_list()[0], {dated}, {.on_done = done});
  });
  EXPECT_FALSE(other->time_series_enabled());
}

TEST_F(SeriesDropTest, TransformsPlaceDroppedSeriesOnTheTimeAxisAndApplyTemplateFactors) {
  auto file = std::make_shared<FakeFile>(100, std::vector<std::string>{"A"});
  auto dated = source(file, "A");
  auto metadata = std::make_shared<data::DatasetMetadata>();
  metadata->set_is_datetime(true);
  metadata->set_start_time(1.7e9);
  dated.metadata = metadata;
  dated.use_timestamp = true;
  {
    core::ScopedOverride doubled(core::app().services<SeriesServices>().template_choices,
                                 [](PlotTab&) -> TemplateChoice {
                                   return [](PlotCell&, const std::string&) {
                                     SeriesChoice choice;
                                     choice.transform.y_mult = 2.0;
                                     return choice;
                                   };
                                 });
    run_drop([&](DropDone done) {
      drop_series_on_cell(*tab, *tab->plot_list()[0], {dated}, {.on_done = done});
    });
  }
  for (int i = 0; i < 2000 && tab->transform_manager().busy(); ++i) {
    gui::ui::installed()->run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto line = plot_lines(*tab->plot_list()[0]).front();
  const auto draw_data = draw_data_of(*line);
  EXPECT_EQ(draw_data->normal_series()->x()[0], 1.7e9);
  EXPECT_EQ(draw_data->normal_series()->y()[10], 2.0f * static_cast<float>(std::sin(0.001 * 10)));
  EXPECT_EQ(draw_data->original_untransformed()->x()[0], 0.0);  // the drop itself never shifts X
  EXPECT_GE(tab->plot_list()[0]->axis(plot::AxisSlot::X1).min(), 1.7e9 - 10);
}

TEST_F(SeriesDropTest, BatchSpreadsPairsOverCellsAsOneDistributeStep) {
  auto file = std::make_shared<FakeFile>(100, std::vector<std::string>{"A", "B"});
  tab->change_subplot_count(2, 1);
  auto& c0 = *tab->plot_list()[0];
  auto& c1 = *tab->plot_list()[1];
  const auto items = run_drop([&](DropDone done) {
    run_batch_drops(
        *tab, {{source(file, "B"), tab->plot_list()[0]}, {source(file, "A"), tab->plot_list()[1]}},
        "run.csv", done);
  });
  EXPECT_EQ(labels(c0), (std::vector<std::string>{"run.csv - B"}));
  EXPECT_EQ(labels(c1), (std::vector<std::string>{"run.csv - A"}));
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Distribute 'run.csv'");
  commands::bus().undo(tab->record_uid());
  EXPECT_TRUE(plot_lines(c0).empty());
  EXPECT_TRUE(plot_lines(c1).empty());
}

TEST_F(SeriesDropTest, TenSeriesShowTheProgressWindowNineDoNot) {
  auto file = std::make_shared<FakeFile>(100, std::vector<std::string>{});
  for (std::size_t n : {9u, 10u}) {
    std::vector<SeriesSource> sources;
    for (std::size_t i = 0; i < n; ++i) sources.push_back(source(file, "missing"));
    bool shown = false;
    run_drop([&](DropDone done) {
      drop_series_on_cell(*tab, *tab->plot_list()[0], sources, {.on_done = done});
      shown = tab->find(loading_series_title) != nullptr;
    });
    EXPECT_EQ(shown, n == 10) << n;
    EXPECT_EQ(tab->find(loading_series_title), nullptr) << "closed when the drop ends";
  }
}

// Ten series fit in one slice; a hundred fail after several slices went in.
TEST_F(SeriesDropTest, ADropFailingPartWayTakesBackWhatItAddedAndClosesItsWindow) {
  for (const int count : {10, 100}) {
    SCOPED_TRACE(count);
    failing_drop_takes_back(count);
  }
}

void SeriesDropTest::failing_drop_takes_back(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(std::string("S").append(std::to_string(i)));
  auto file = std::make_shared<FakeFile>(100, names);
  std::vector<SeriesSource> sources;
  for (const auto& name : names) sources.push_back(source(file, name));
  std::vector<std::string> notices;
  const core::ScopedOverride failing_drop(
      core::app().services<DropServices>(),
      DropServices{.clear_selection = [](bool) { throw std::runtime_error("selection is gone"); },
                   .notify = [&](NoticeKind, const std::string& title,
                                 const std::string&) { notices.push_back(title); }});
  const auto items = run_drop([&](DropDone done) {
    drop_series_on_cell(*tab, *tab->plot_list()[0], sources,
                        {.record_undo = true, .clear_selection = true, .on_done = done});
  });
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(plot_lines(*tab->plot_list()[0]).empty());
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()).has_value());
  EXPECT_EQ(tab->find(loading_series_title), nullptr);
  EXPECT_EQ(notices, std::vector<std::string>{"Drop Error"});
}

// Files opened in the live document, as the sidebar's file rows show them.
class FileDropTest : public SeriesDropTest {
 protected:
  ~FileDropTest() override { files::close_files(opened_); }
  core::ScopedOverride<DropServices> services_{
      core::app().services<DropServices>(),
      DropServices{.notify = [this](NoticeKind, const std::string& title, const std::string& text) {
        notices.push_back(title + ": " + text);
      }}};
  core::ScopedOverride<FileDropServices> template_drops_{core::app().services<FileDropServices>()};
  document::Id file(const std::string& name, const std::vector<std::string>& columns,
                    std::optional<std::filesystem::path> path = std::nullopt) {
    std::vector<double> time(100);
    for (std::size_t i = 0; i < time.size(); ++i) time[i] = 0.01 * static_cast<double>(i);
    std::vector<data::Field> fields{{"__index__", std::make_shared<data::Column>(std::move(time))}};
    for (std::size_t k = 0; k < columns.size(); ++k) {
      std::vector<float> values(100);
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i * (k + 1));
      fields.push_back({columns[k], std::make_shared<data::Column>(std::move(values))});
    }
    auto model = std::make_shared<files::FileModel>();
    model->df = std::make_shared<data::Dataset>(std::move(fields));
    model->file_path = std::move(path);
    opened_.push_back(files::open_file(name, std::move(model)));
    return opened_.back();
  }
  std::vector<std::string> notices;

 private:
  std::vector<document::Id> opened_;
};

TEST_F(FileDropTest, FilesJoinTheCellsShowingTheirColumnsAsOneBatchWithOneSummary) {
  tab->change_subplot_count(2, 1);
  auto& top = *tab->plot_list()[0];
  auto& bottom = *tab->plot_list()[1];
  top.add<plot::PlotLine>("old.csv - V1");
  // Renamed since it was plotted: its record still reads the column it was plotted from.
  auto drawn = std::make_shared<SeriesDrawData>();
  drawn->set_normal_series(std::make_shared<const data::downsample::XYData>(0));
  ASSERT_TRUE(plot_record(bottom, "Renamed", drawn, {}, 0, "V2"));
  const auto a = file("a.csv", {"V1", "V2"});
  const auto empty = file("empty.csv", {});
  const auto c = file("c.csv", {"V1"});
  int done = 0;
  handle_sidebar_files_drop(*tab, {a, empty, c}, [&] { ++done; });
  run_queue_until([&] { return done > 0; });
  EXPECT_EQ(done, 1);
  EXPECT_EQ(labels(top), (std::vector<std::string>{"old.csv - V1", "a.csv - V1", "c.csv - V1"}));
  EXPECT_EQ(labels(bottom), (std::vector<std::string>{"Renamed", "a.csv - V2"}));
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Distribute '2 Files'");
  EXPECT_EQ(notices,
            (std::vector<std::string>{"File Error: No data columns found in 'empty.csv'",
                                      "Files Plotted: 2 files matched - 1 series unmatched"}));
}

TEST_F(FileDropTest, ATemplateDropSaysWhatTheTemplatePlacedForOneFileAndForSeveral) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    bool missing;
    std::vector<std::string> notices;
  } cases[] = {
      {"one file placed",
       {{"a.csv", {"V1"}}},
       false,
       {"Template Applied: Distributed 'a.csv' using template 'Layout'"}},
      {"one file, nothing placed",
       {{"b.csv", {"X"}}},
       false,
       {"No Matches: No series in 'b.csv' matched template 'Layout'"}},
      {"several files",
       {{"a.csv", {"V1"}}, {"b.csv", {"X"}}},
       false,
       {"Template Applied: 1 file matched - 1 series unmatched"}},
      {"several, nothing placed",
       {{"b.csv", {"X"}}, {"c.csv", {"Y"}}},
       false,
       {"No Matches: No series in 2 files matched template 'Layout'"}},
      {"template missing", {{"a.csv", {"V1"}}, {"b.csv", {"X"}}}, true, {}},
  };
  for (const auto& c : cases) {
    notices.clear();
    const bool missing = c.missing;
    auto& drops = core::app().services<FileDropServices>();
    drops.by_template = [missing](PlotTab& subplot, const std::vector<document::Id>& files) {
      ColumnMatch match;
      match.template_missing = missing;
      if (missing) return std::optional(match);
      match.template_name = "Layout";
      for (const document::Id uid : files) {
        bool placed = false;
        for (const auto& channel : file_channels(uid))
          if (channel.column == "V1") {
            match.drops.push_back({*series_source(channel), subplot.plot_list()[0]});
            placed = true;
          }
        if (!placed) ++match.unmatched;
      }
      return std::optional(match);
    };
    std::vector<document::Id> files;
    for (const auto& [name, columns] : c.files) files.push_back(file(name, columns));
    int done = 0;
    handle_sidebar_files_drop(*tab, files, [&] { ++done; });
    for (int i = 0; i < 2000 && done == 0; ++i) {
      gui::ui::installed()->run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(done, 1) << c.what;
    EXPECT_EQ(notices, c.notices) << c.what;
  }
}

TEST_F(FileDropTest, SimulatedDropPlotsOneChannelWithoutAnUndoStep) {
  const auto a = file("a.csv", {"V1", "V2"});
  const auto items = run_drop([&](DropDone done) {
    simulate_series_drop(*tab, {a, "V2"}, *tab->plot_list()[0], done);
  });
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front()->label(), "a.csv - V2");
  EXPECT_EQ(series_column(*items.front()), "V2");
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()).has_value());
  const auto none = run_drop([&](DropDone done) {
    simulate_series_drop(*tab, {a, "V3"}, *tab->plot_list()[0], done);
  });
  EXPECT_TRUE(none.empty()) << "the file has no such channel";
}

TEST_F(FileDropTest, DesktopDropDistributesOnlyTheFilesLoadedFromTheDroppedPaths) {
  auto& cell = *tab->plot_list()[0];
  cell.add<plot::PlotLine>("old.csv - V1");
  file("old.csv", {"V1"}, "/data/b.csv");  // open before the drop: not the dropped one
  auto& services = core::app().services<DropServices>();
  services.load_files = [&](const std::vector<std::filesystem::path>&) {
    file("b.csv", {"V1"}, "/data/b.csv");
    file("opened meanwhile.csv", {"V1"}, "/data/other.csv");
    file("live stream", {"V1"});  // no source file
  };
  services.after_loading = [](std::function<void()> done) { gui::ui::post(std::move(done)); };
  on_file_drop_to_subplots(*tab, gui::DropData{"file", gui::FileList{"/data/./b.csv"}, {}});
  for (int i = 0; i < 1000 && (labels(cell).size() < 2 || tab->find(applying_template_title));
       ++i) {
    gui::ui::installed()->run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(labels(cell), (std::vector<std::string>{"old.csv - V1", "b.csv - V1"}));
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Distribute 'b.csv'");
}

TEST_F(FileDropTest, NothingToDistributeStillEndsTheDropOnce) {
  int done = 0;
  handle_sidebar_files_drop(*tab, {}, [&] { ++done; });
  EXPECT_EQ(done, 1);
  handle_sidebar_files_drop(*tab, {file("a.csv", {"V1"}), file("b.csv", {"V1"})}, [&] { ++done; });
  for (int i = 0; i < 500 && done == 1; ++i) {
    gui::ui::installed()->run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(done, 2);
  EXPECT_EQ(notices,
            (std::vector<std::string>{std::string("Nothing Plotted: ") + nothing_to_match_text}))
      << "an empty tab without a template has nothing to match the files to";
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()).has_value());
}

TEST(PreviewTest, PreviewKeepsTheNumbersInOrderAndAtMostTheRequestedPoints) {
  auto data = std::make_shared<XYData>(5000);
  for (std::size_t i = 0; i < 5000; ++i) {
    data->x()[i] = static_cast<double>(5000 - i);  // backwards
    data->y()[i] = i % 7 == 0 ? std::nanf("") : static_cast<float>(i);
  }
  auto preview = preview_of(data, 800);
  EXPECT_EQ(preview->size(), 800u);
  EXPECT_TRUE(std::is_sorted(preview->x().begin(), preview->x().end()));
  for (float y : preview->y()) EXPECT_FALSE(std::isnan(y));
  EXPECT_EQ(preview->x().front(), 1.0);
  EXPECT_EQ(preview->x().back(), 4999.0);  // x = 5000 has a NaN y
}

TEST(BuiltPyramidTest, DataWithNanKeepsItsOwnFullCopy) {
  auto data = std::make_shared<XYData>(10000);
  for (std::size_t i = 0; i < 10000; ++i) {
    data->x()[i] = static_cast<double>(i);
    data->y()[i] = i == 5 ? std::nanf("") : 1.0f;
  }
  const auto built = build_series_pyramid(data->x(), data->y());
  EXPECT_EQ(built.normal_series->size(), 10000u);
  EXPECT_TRUE(std::isnan(built.normal_series->y()[5]));
  EXPECT_EQ(built.pyramid->finest()->size(), 9999u);
}

}  // namespace
}  // namespace trazzo::plotting
