// The search pass over the sidebar tree: file words, name queries, contents conditions that
// pick files while name words pick rows, lazy columns read once per file, the debounce of typed
// searches, sorting the file rows and purging the files no plot uses.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "data/lazy_frame.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/equation_test_files.hpp"
#include "sidebar/file_area_commands.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/selection.hpp"
#include "support/log_capture.hpp"

namespace trazzo::sidebar {
namespace {

using test::eager_file;
using test::lazy_file;

TEST(SplitSearch, FileWordsAreTakenOutOfTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> file_terms;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"file:report volt", {"report"}, "volt"},
      {"xfile:abc", {"abc"}, "x"},
      {"FILE:abc", {}, "FILE:abc"},
      {"file: volt", {}, "volt"},
      {"group:a  file:b   c  file:d", {"b", "d"}, "c"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    const auto [terms, rest] = split_search(c.text);
    EXPECT_EQ(terms, c.file_terms) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST(SearchPlanTest, ContentsAndNameTermsAreSplitWithTheOperatorsAfterThem) {
  const auto plan = make_search_plan("col:>5 | volt \"x\" !amp");
  ASSERT_TRUE(plan.has_contents);
  EXPECT_EQ(plan.contents_tokens,
            (SearchTokens{{TokenKind::TERM, "col:>5"}, {TokenKind::OR, "|"}}));
  EXPECT_EQ(
      plan.name_tokens,
      (SearchTokens{{TokenKind::TERM, "volt"}, {TokenKind::AND, " "}, {TokenKind::TERM, "amp"}}));
  EXPECT_EQ(make_search_plan("!col:>5").contents_tokens,
            (SearchTokens{{TokenKind::TERM, "col:>5"}}));
  EXPECT_FALSE(make_search_plan("volt file:a:>5").has_contents);
}

class SearchPassTest : public ::testing::Test {
 protected:
  SearchPassTest() { selection().set_file_area(area); }
  ~SearchPassTest() override { selection().set_file_area({}); }

  std::shared_ptr<FileWidget> attach(std::shared_ptr<FileWidget> file) {
    area->attach(file);
    return file;
  }
  // Runs a pass and, for a contents query, waits for the worker's verdicts.
  void search(const std::string& text) {
    apply_file_search(*area, text);
    for (int i = 0; i < 500 && search_pending(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      queue.queue().run_pending();
    }
    ASSERT_FALSE(search_pending());
  }
  static std::vector<bool> matches(const FileWidget& file) {
    std::vector<bool> out;
    for (const auto& row : file.series_rows()) out.push_back(row->search_match);
    return out;
  }

  gui::ScopedUiQueue queue;
  std::shared_ptr<gui::VerticalLayout> area = std::make_shared<gui::VerticalLayout>("files");
};

TEST_F(SearchPassTest, NameQueriesShowFilesWithAMatchingRow) {
  auto bus = attach(eager_file("bus.csv", {{"Volt A", {1, 2}}, {"Amp A", {1, 2}}}));
  auto other = attach(eager_file("volt_report.csv", {{"Power", {1, 2}}}));
  auto empty = attach(eager_file("empty.csv", {}));
  area->add<gui::Text>("loading");  // not a file row: never counted or changed

  search("volt");
  EXPECT_TRUE(bus->show());
  EXPECT_EQ(matches(*bus), (std::vector<bool>{true, false}));
  EXPECT_FALSE(other->show()) << "the file's own name is tested only by file words";
  EXPECT_FALSE(empty->show());

  search("file:REPORT");
  EXPECT_FALSE(bus->show());
  EXPECT_TRUE(other->show());
  EXPECT_EQ(matches(*other), std::vector<bool>{true});

  search("");
  EXPECT_TRUE(bus->show());
  EXPECT_TRUE(empty->show());
  EXPECT_EQ(matches(*bus), (std::vector<bool>{true, true}));
}

TEST_F(SearchPassTest, RowsShowOnlyWhileTheirFileIsOpen) {
  auto bus = attach(eager_file("bus.csv", {{"Volt", {1, 2}}, {"Amp", {1, 2}}}));
  search("volt");
  const auto rows = bus->series_rows();
  EXPECT_FALSE(rows[0]->show()) << "collapsed";
  bus->set_open(true);
  EXPECT_TRUE(rows[0]->show());
  EXPECT_FALSE(rows[1]->show());
}

TEST_F(SearchPassTest, ContentsConditionsPickFilesAndNameWordsPickRows) {
  auto high = attach(eager_file("high.csv", {{"P", {1, 9}}, {"volt", {1, 1}}, {"amp", {1, 1}}}));
  auto low = attach(eager_file("low.csv", {{"P", {1, 2}}, {"volt", {1, 1}}}));

  search("P:>5 | volt");
  EXPECT_TRUE(high->show());
  EXPECT_FALSE(low->show());
  EXPECT_EQ(matches(*high), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(matches(*low), (std::vector<bool>{true, true}))
      << "rows of a file the condition drops keep their verdicts";

  search("P:>5");
  EXPECT_EQ(matches(*high), (std::vector<bool>{true, true, true}));
  search("!P:>5 \"x\"");
  EXPECT_TRUE(high->show()) << "a leading ! and phrases take no part";
  EXPECT_FALSE(low->show());
}

TEST_F(SearchPassTest, LazyColumnsNamedByConditionsAreReadOncePerFile) {
  auto file =
      attach(lazy_file("l.csv", {{"V1", {1, 2, 3, 9}}, {"V2", {1, 2, 3, 4}}, {"I", {0, 0, 0, 0}}}));
  const auto& model = *file->model();
  EXPECT_FALSE(model.in_memory("V1"));
  search("V*:>5");
  EXPECT_TRUE(file->show());
  EXPECT_TRUE(model.in_memory("V1"));
  EXPECT_TRUE(model.in_memory("V2"));
  EXPECT_FALSE(model.in_memory("I")) << "columns no condition names are not read";
  search("V1:>8@1-2");
  EXPECT_TRUE(file->show()) << "the sample at 1.5 s";
  search("V1:>8@0-1");
  EXPECT_FALSE(file->show());
}

TEST_F(SearchPassTest, AColumnALazyFileCannotReadIsMatchedAsText) {
  auto good = attach(eager_file("good.csv", {{"V1", {9, 9}}}));
  auto model = std::make_shared<files::FileModel>();
  model->lazy = std::make_shared<data::DatasetLazyFrame>(std::make_shared<data::Dataset>(
      std::vector<data::Field>{{"time", std::make_shared<data::Column>(std::vector<double>{
                                            0, 1})}}));  // the file lost its column
  model->lazy_time_column = "time";
  model->df = std::make_shared<data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 1})},
      {"V1", std::make_shared<data::Column>(std::vector<float>{1, 1})}});
  auto broken = attach(trazzo::test::open_test_file("broken.csv", model));
  auto after = attach(eager_file("after.csv", {{"V1", {9, 9}}}));
  after->set_show(false);
  search("V1:>5");
  EXPECT_TRUE(good->show());
  EXPECT_FALSE(broken->show()) << "the name V1 does not contain the text V1:>5";
  EXPECT_TRUE(after->show()) << "the pass goes on with the next file";
}

TEST_F(SearchPassTest, PrefetchReadsNothingForEagerFiles) {
  // An eager file has no reader: a read tried on it could only fail into the error log or
  // replace the table it holds.
  const files::FileModelPtr model = eager_file("e.csv", {{"V1", {1}}})->model();
  const data::DatasetPtr table = model->df;
  const data::ColumnPtr column = table->column_ptr("V1");
  FileSnapshot snapshot;
  snapshot.label = "e.csv";
  snapshot.model = model;
  snapshot.rows = {{"V1", "V1"}};
  trazzo::test::LogCapture errors("ERROR");
  prefetch_lazy_columns(snapshot, {"V1:>5", "V*:>0"});
  EXPECT_TRUE(errors.lines().empty()) << errors.lines().front();
  EXPECT_EQ(static_cast<data::DatasetPtr>(model->df), table);
  EXPECT_EQ(model->df->column_ptr("V1"), column);
}

// --- debounce ---------------------------------------------------------------------------------

class FakeTimers {
 public:
  double now = 0;
  SearchScheduler::StartTimer starter() {
    return [this](double seconds, std::function<void()> action) {
      pending_.push_back({now + seconds, std::move(action)});
    };
  }
  void advance(double seconds) {
    now += seconds;
    for (std::size_t i = 0; i < pending_.size();) {
      if (pending_[i].first <= now + 1e-9) {
        auto action = std::move(pending_[i].second);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        action();
      } else {
        ++i;
      }
    }
  }

 private:
  std::vector<std::pair<double, std::function<void()>>> pending_;
};

TEST(SearchSchedulerTest, TypingFastGivesOnePassAfterTheLastKeystroke) {
  FakeTimers timers;
  std::vector<std::pair<double, std::string>> passes;
  SearchScheduler scheduler(
      [&](std::string text) { passes.emplace_back(timers.now, std::move(text)); },
      timers.starter());
  for (const std::string text : {"v", "vo", "vol", "volt", "volts"}) {
    scheduler.search_sync(text);
    timers.advance(0.1);
  }
  EXPECT_TRUE(passes.empty());
  timers.advance(0.05);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].second, "volts");
  EXPECT_NEAR(passes[0].first, 0.55, 1e-9);
  EXPECT_EQ(scheduler.latest_search_text(), "volts");
}

TEST(SearchSchedulerTest, PausedEditsGivePassesInOrder) {
  FakeTimers timers;
  std::vector<std::string> passes;
  SearchScheduler scheduler([&](std::string text) { passes.push_back(std::move(text)); },
                            timers.starter());
  scheduler.search_sync("a");
  timers.advance(0.2);
  scheduler.search_sync("ab");
  timers.advance(0.2);
  EXPECT_EQ(passes, (std::vector<std::string>{"a", "ab"}));
}

// --- file-area commands ------------------------------------------------------------------------

std::vector<std::string> labels(const gui::Item& area) {
  std::vector<std::string> out;
  for (const auto& child : area.children()) out.emplace_back(child->display_label());
  return out;
}

TEST_F(SearchPassTest, SortingOrdersFilesByLowerCaseNameWithOtherItemsFirst) {
  for (const char* name : {"b.csv", "file10", "A.csv"}) attach(eager_file(name, {{"V", {1}}}));
  area->add<gui::Text>("progress");
  for (const char* name : {"c.csv", "file2", "a.csv"}) attach(eager_file(name, {{"V", {1}}}));
  sort_file_area(*area, true);
  EXPECT_EQ(labels(*area), (std::vector<std::string>{"progress", "A.csv", "a.csv", "b.csv", "c.csv",
                                                     "file10", "file2"}));
  sort_file_area(*area, false);
  EXPECT_EQ(labels(*area), (std::vector<std::string>{"progress", "file2", "file10", "c.csv",
                                                     "b.csv", "A.csv", "a.csv"}))
      << "equal names keep their order in both directions";
}

TEST_F(SearchPassTest, PurgeClosesEveryFileNoPlotUses) {
  auto plotted = attach(eager_file("same.csv", {{"V", {1}}}));
  attach(eager_file("same.csv", {{"V", {1}}}));
  area->add<gui::Text>("progress");
  attach(eager_file("other.csv", {{"V", {1}}}));
  std::vector<std::pair<float, std::string>> updates;
  const auto closed = purge_unused_files(
      *area, [&] { return std::vector{plotted}; },
      [&](float fraction, const std::string& status) { updates.emplace_back(fraction, status); });
  EXPECT_EQ(closed, 2u);
  EXPECT_EQ(labels(*area), (std::vector<std::string>{"same.csv", "progress"}));
  EXPECT_EQ(area->children().front(), plotted);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0], (std::pair<float, std::string>{0.5f, "Purged 1 / 2 files"}));
  EXPECT_EQ(updates[1], (std::pair<float, std::string>{1.0f, "Purged 2 / 2 files"}));

  updates.clear();
  EXPECT_EQ(purge_unused_files(
                *area, [&] { return std::vector{plotted}; },
                [&](float fraction, const std::string& status) {
                  updates.emplace_back(fraction, status);
                }),
            0u);
  EXPECT_TRUE(updates.empty()) << "nothing unused: no progress at all";
}

}  // namespace
}  // namespace trazzo::sidebar
