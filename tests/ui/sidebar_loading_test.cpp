// Opening files: the loading queue's worker, the delayed progress popup, error toasts, rows
// in natural order, and lazy files that read a column only when it is needed.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "core/read_stop.hpp"
#include "core/scope_guard.hpp"
#include "core/thread_guard.hpp"
#include "formats/parquet/reader.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/lazy_reads.hpp"
#include "sidebar/series_tooltip.hpp"
#include "sidebar/services.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "ui/counting_frame.hpp"
#include "ui/harness/harness.hpp"
#include "ui/sidebar_loading_fixture.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

data::DatasetPtr table_with(const std::vector<std::string>& names, std::size_t rows = 4) {
  std::vector<data::Field> fields;
  std::vector<double> time(rows);
  for (std::size_t i = 0; i < rows; ++i) time[i] = static_cast<double>(i);
  fields.push_back({"__index__", std::make_shared<data::Column>(time)});
  for (const auto& name : names)
    fields.push_back({name, std::make_shared<data::Column>(std::vector<float>(rows, 1.0f))});
  return std::make_shared<data::Dataset>(std::move(fields));
}

using ui_test::CountingFrame;

using SidebarLoadingTest = SidebarLoadingFixture;

// The index of the first of `lines` that matches `pattern`, or -1.
int line_matching(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (std::regex_match(lines[i], re)) return static_cast<int>(i);
  return -1;
}

TEST_F(SidebarLoadingTest, ABatchWithABrokenFileLoadsOnTheWorkerBehindTheDelayedPopup) {
  const test::LogCapture debug_log("DEBUG"), perf_log("PERFORMANCE");
  std::atomic<int> loads_on_ui_thread{0};
  std::vector<std::string> threads;
  core::app().services<loaders::OpenServices>().load_file = [&](const std::filesystem::path& path,
                                                                const loaders::AskTimeColumn&,
                                                                const loaders::TimeFallback&) {
    if (gui::ui::is_ui_thread()) ++loads_on_ui_thread;
    {
      std::lock_guard lock(mutex);
      threads.push_back(core::current_thread_name());
    }
    std::this_thread::sleep_for(150ms);
    if (path.filename() == "broken.csv")
      throw std::invalid_argument("cannot parse " + path.string() + " at line 3");
    data::LoadResult result;
    result.df_list.push_back(data::EagerDataset{table_with({"ch10", "ch2", "ch1"}), path.string()});
    result.filename_list.push_back(path.filename().string());
    return result;
  };

  ui.drop_files({"/data/a.csv", "/data/broken.csv", "/data/c.csv"},
                file_area->state().rect.center());
  EXPECT_TRUE(loaders::file_queue().is_loading());
  std::string popup_text;
  ASSERT_TRUE(ui.frames_until([&] {
    if (auto popup = ui.find("Loading Files...")) popup_text = popup->children()[0]->label();
    return !loaders::file_queue().is_loading();
  }));
  ui.frame(3);

  EXPECT_THAT(popup_text, HasSubstr(" / 3 files: "));
  EXPECT_EQ(ui.find("Loading Files..."), nullptr) << "the popup closes with the batch";
  EXPECT_EQ(loads_on_ui_thread.load(), 0);
  EXPECT_THAT(threads, ElementsAre("file_queue_worker", "file_queue_worker", "file_queue_worker"));
  EXPECT_THAT(toast_texts(), ElementsAre("cannot parse broken.csv at line 3"));
  ASSERT_EQ(selection().files().size(), 2u);
  auto a = file_named("a.csv");
  ASSERT_TRUE(a);
  EXPECT_THAT(row_labels(*a), ElementsAre("ch1", "ch2", "ch10"));

  // The worker's records, in the order it writes them; the failed file counts as done.
  const auto worker = debug_log.lines();
  const std::string at = R"( at \d+\.\d{3})";
  std::vector<int> order;
  for (const std::string& pattern :
       {"info \\[FILE QUEUE\\] Starting loading worker" + at + " with 3 files",
        std::string("info \\[FILE QUEUE\\] Sidebar visible in worker: True"),
        std::string("debug Loading file: /data/a\\.csv \\(2 remaining\\)"),
        std::string("debug File loaded, updating progress: 1/3"),
        std::string("debug File loaded, updating progress: 2/3"),
        std::string("debug Loading file: /data/c\\.csv \\(0 remaining\\)"),
        std::string("debug File loaded, updating progress: 3/3"),
        std::string("debug Queue is empty, exiting worker"),
        "info \\[FILE QUEUE\\] All files loaded" + at + ", cleaning up",
        std::string("info \\[FILE QUEUE\\] Sidebar visible at loading end: True"),
        std::string("debug Calling cleanup on progress tracker"),
        "info \\[FILE QUEUE\\] Loading worker completed" + at,
        std::string("debug GC: \\d+ objects frozen"),
        std::string("info \\[FILE QUEUE\\] Invoking 0 completion callbacks")}) {
    order.push_back(line_matching(worker, pattern));
    EXPECT_GE(order.back(), 0) << pattern << "\n" << ::testing::PrintToString(worker);
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << ::testing::PrintToString(worker);
  // The sidebar entries of each loaded file, timed: its table's steps as the worker takes them,
  // in order, then its entry's.
  const auto perf = perf_log.lines();
  const std::string ms = R"( \d+\.\dms)";
  std::vector<int> steps;
  for (const char* step : {"Format check:", "Item parsing:", "Column sorting total:",
                           "  natsorted\\(\\):", "  df\\.select\\(\\):"}) {
    const std::string pattern = "debug " + std::string(step) + ms;
    steps.push_back(line_matching(perf, pattern));
    EXPECT_GE(steps.back(), 0) << step << "\n" << ::testing::PrintToString(perf);
    const std::regex line_of_step(pattern);
    EXPECT_EQ(
        std::ranges::count_if(
            perf, [&](const std::string& line) { return std::regex_match(line, line_of_step); }),
        2)
        << step << ": once for each file loaded";
  }
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << ::testing::PrintToString(perf);
  for (const std::string& pattern : {std::string("debug Starting main loop\\.\\.\\."),
                                     std::string("debug Processing item: a\\.csv"),
                                     std::string("debug Starting FileWidget creation\\.\\.\\."),
                                     std::string("debug FileWidget creation: \\d+\\.\\dms"),
                                     std::string("debug Total item processing: \\d+\\.\\dms"),
                                     std::string("debug Batch processing: \\d+\\.\\dms"),
                                     std::string("debug Main loop completed: \\d+\\.\\dms"),
                                     std::string("debug _create_file_widgets TOTAL: \\d+\\.\\dms"),
                                     std::string("debug _create_file_widgets took \\d+\\.\\dms")})
    EXPECT_GE(line_matching(perf, pattern), 0) << pattern << "\n" << ::testing::PrintToString(perf);
  EXPECT_EQ(std::ranges::count_if(perf,
                                  [](const std::string& line) {
                                    return line.starts_with("debug _create_file_widgets took ");
                                  }),
            3)
      << "once for each file, the one that gave nothing too";
}

// A read that does not end (a file that blocks, a huge table) no longer holds the window: the
// popup's Cancel drops the waiting files and what the running read gives, and a later batch
// loads as usual.
TEST_F(SidebarLoadingTest, CancelInTheLoadingWindowStopsTheBatch) {
  // The loader holds only what it owns: a read still blocked when the test ends is released
  // by the promise going away, and writes to nothing of the test's.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto reads = std::make_shared<std::atomic<int>>(0);
  core::app().services<loaders::OpenServices>().load_file =
      [released, reads](const std::filesystem::path& path, const loaders::AskTimeColumn&,
                        const loaders::TimeFallback&) {
        ++*reads;
        if (path.filename() == "slow.csv") released.wait();
        data::LoadResult result;
        result.df_list.push_back(data::EagerDataset{table_with({"v"}), path.string()});
        result.filename_list.push_back(path.filename().string());
        return result;
      };
  ui.drop_files({"/data/slow.csv", "/data/b.csv", "/data/c.csv"}, file_area->state().rect.center());
  std::shared_ptr<gui::Item> cancel;
  ASSERT_TRUE(ui.frames_until([&] {
    if (auto popup = ui.find("Loading Files...")) cancel = popup->find("Cancel");
    return cancel != nullptr;
  }));
  ui.frame(2);
  ui.click(*cancel);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Loading Files...") == nullptr; }));
  release.set_value();
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(3);
  EXPECT_EQ(reads->load(), 1) << "the waiting files were dropped";
  EXPECT_TRUE(selection().files().empty()) << "the cancelled read was dropped";

  ui.drop_files({"/data/d.csv"}, file_area->state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(3);
  EXPECT_TRUE(file_named("d.csv"));
}

// The colours inside `rect` of a screenshot.
std::set<std::uint32_t> colours_in(const gui::Image& shot, const gui::Rect& rect) {
  std::set<std::uint32_t> colours;
  for (int y = std::max(0, static_cast<int>(rect.min.y));
       y < std::min(shot.height, static_cast<int>(rect.max.y)); ++y)
    for (int x = std::max(0, static_cast<int>(rect.min.x));
         x < std::min(shot.width, static_cast<int>(rect.max.x)); ++x) {
      const std::uint8_t* px = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      colours.insert(std::uint32_t{px[0]} << 16 | std::uint32_t{px[1]} << 8 | px[2]);
    }
  return colours;
}

// A real CSV read, held back by the test until the popup's Cancel is clicked, stops at the
// reader's first block: no rows, no error toast, and the popup showed the file while it waited.
TEST_F(SidebarLoadingTest, CancelStopsTheRealReadOfTheFileBeingLoaded) {
  test::TempFolder folder;
  std::string text = "Time,v\n";
  for (int i = 0; i < 20'000; ++i) text += std::to_string(i) + "," + std::to_string(i * 2) + "\n";
  test::write_file(folder.path() / "slow.csv", text);
  struct Seen {
    std::atomic<bool> stop_seen{false}, stopped{false};
  };
  auto seen = std::make_shared<Seen>();
  core::app().services<loaders::OpenServices>().load_file =
      [seen](const std::filesystem::path& path, const loaders::AskTimeColumn& ask,
             const loaders::TimeFallback& fallback) {
        const core::ReadStop* stop = core::current_read_stop();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (stop && !stop->requested() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(5ms);
        seen->stop_seen = stop && stop->requested();
        try {
          auto loader = loaders::get_loader(path);
          return loaders::load_with_time_column(*loader, ask, fallback);
        } catch (const core::ReadStopped&) {
          seen->stopped = true;
          throw;
        }
      };
  ui.drop_files({folder.path() / "slow.csv"}, file_area->state().rect.center());
  std::shared_ptr<gui::Item> popup, cancel;
  ASSERT_TRUE(ui.frames_until([&] {
    popup = ui.find("Loading Files...");
    cancel = popup ? popup->find("Cancel") : nullptr;
    return cancel != nullptr;
  }));
  ui.frame(3);
  EXPECT_EQ(popup->children()[0]->label(), "Loading 1 / 1 files: slow.csv");
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("loading_popup_while_reading");
  const gui::Rect window = popup->state().rect;
  const gui::Rect button = cancel->state().rect;
  ASSERT_GT(window.max.x - window.min.x, 300.0f) << "the window holds its 300 px bar";
  // Text is drawn light on the dark window: its box holds the background and the glyphs.
  const auto light = [](std::uint32_t rgb) {
    return (rgb >> 16 & 0xff) > 180 && (rgb >> 8 & 0xff) > 180 && (rgb & 0xff) > 180;
  };
  const auto status = colours_in(shot, popup->children()[0]->state().rect);
  EXPECT_GE(status.size(), 2u) << "the status line is drawn";
  EXPECT_TRUE(std::any_of(status.begin(), status.end(), light)) << "the status line is drawn";
  const auto label = colours_in(shot, button);
  EXPECT_TRUE(std::any_of(label.begin(), label.end(), light)) << "the Cancel label is drawn";
  const auto button_colours = colours_in(
      shot, {{button.min.x + 1, button.min.y + 1}, {button.min.x + 3, button.min.y + 3}});
  const auto window_colours = colours_in(
      shot, {{window.max.x - 4, window.max.y - 4}, {window.max.x - 2, window.max.y - 2}});
  EXPECT_NE(button_colours, window_colours) << "the button stands out from the window";

  ui.click(*cancel);
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(3);
  EXPECT_TRUE(seen->stop_seen.load()) << "Cancel asked the read to stop";
  EXPECT_TRUE(seen->stopped.load()) << "the CSV reader stopped at its first block";
  EXPECT_EQ(ui.find("Loading Files..."), nullptr);
  EXPECT_TRUE(toast_texts().empty()) << "a stopped read is not an error";
  EXPECT_TRUE(selection().files().empty());
}

TEST_F(SidebarLoadingTest, TheProgramsLoadersReadFilesAndReportUnsupportedOnes) {
  test::TempFolder folder;
  test::write_file(folder.path() / "plant.csv", "Time,ch10,ch2,ch1\n0,1,2,3\n0.5,4,5,6\n1,7,8,9\n");
  test::write_file(folder.path() / "notes.xyz", "hello");
  // A wind tool's export: a text table under another extension is told how to open.
  test::write_file(folder.path() / "wind.txt", "Time\tSpeed\n0\t5.5\n600\t6.25\n");
  loaders::load_timeseries_data(
      {folder.path() / "plant.csv", folder.path() / "notes.xyz", folder.path() / "wind.txt"});
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(2);
  ASSERT_EQ(selection().files().size(), 1u);
  auto plant = std::dynamic_pointer_cast<FileWidget>(selection().files().front());
  EXPECT_THAT(row_labels(*plant), ElementsAre("ch1", "ch2", "ch10"));
  EXPECT_THAT(toast_texts(),
              ElementsAre("\".xyz\" is not a supported file type",
                          "\".txt\" is not a supported file type: it looks like a text table "
                          "separated by tabs; rename it as .csv and add a first line sep= "
                          "followed by a tab to open it"));
}

// A file on an axis of dates, opened and exported from its menu, writes its dates as dates, the
// time of day beside them apart from them, in CSV and in Parquet. Its dates are in a form the
// user added to the preferences, so that no question is asked.
TEST_F(SidebarLoadingTest, AFileOnAnAxisOfDatesExportsItsDatesAsDates) {
  test::TempFolder folder;
  const test::ScopedPreferences formats{
      {"datetime_formats", core::Json::array({"%Y-%m-%d %H:%M:%S", "%Y-%m-%d"})}};
  test::write_file(folder.path() / "daily.csv",
                   "Date,Due,V,Start\n2024-01-01,2024-02-01,1.5,08:00:00\n2024-01-02,,-2,\n"
                   "2024-01-03,1969-12-31,3,23:59:59.5\n");
  core::app().services<SidebarServices>().save_dialog = [&](SaveRequest request, auto done) {
    done(folder.path() / ("out." + request.pattern));
  };
  loaders::load_timeseries_data({folder.path() / "daily.csv"});
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(2);
  const auto daily = file_named("daily");
  ASSERT_TRUE(daily);
  for (const char* fmt : {"csv", "parquet"}) show_export_file_dialog(*daily, fmt);
  ASSERT_TRUE(
      ui.frames_until([&] { return toast_texts().size() == 2; }, 60.0, "both export toasts"));
  EXPECT_EQ(test::read_file(folder.path() / "out.csv"),
            "time,Due,V,Start\n2024-01-01,2024-02-01,1.5,08:00:00.0\n2024-01-02,,-2,\n"
            "2024-01-03,1969-12-31,3,23:59:59.5\n");
  const auto parquet = formats::parquet::ParquetFile::open(folder.path() / "out.parquet").read();
  ASSERT_EQ(parquet.columns.size(), 4u);
  EXPECT_EQ(parquet.columns[0].logical_type, formats::parquet::LogicalType::date());
  EXPECT_THAT(std::get<std::vector<std::int32_t>>(parquet.columns[0].data),
              ElementsAre(19723, 19724, 19725));
  EXPECT_EQ(parquet.columns[3].name, "Start");
}

// A utility's download of a table a day for each quantity opens as one file of a channel per
// quantity on the intervals' starts, and says how it was read.
TEST_F(SidebarLoadingTest, ADownloadOfTablesOfTwoKindsOpensAsAChannelPerKind) {
  test::TempFolder folder;
  std::string download;
  for (const char* day : {"2021-10-22", "2021-10-23"})
    for (const char* kind : {"Delivered", "Received"}) {
      download += std::string("\"Data for period starting: ") + day +
                  " 00:00:00  for 24 hours\"\nEnergy  " + kind + " time period,Usage " + kind +
                  "(kWh),Reading quality\n";
      for (const auto& [from, to] : {std::pair{"00:00", "00:15"}, std::pair{"00:15", "00:30"}})
        download += std::string("\"") + day + " " + from + ":00 to " + day + " " + to +
                    ":00\",\"0.167\",\"\"\n";
    }
  test::write_file(folder.path() / "usage.csv", download);
  std::vector<std::string> warnings;
  const core::ScopedOverride told(
      core::app().services<loaders::LoaderServices>().notify,
      [&](loaders::NotificationKind kind, const std::string& text) {
        std::lock_guard lock(mutex);
        (kind == loaders::NotificationKind::warning ? warnings : toasts).push_back(text);
      });
  loaders::load_timeseries_data({folder.path() / "usage.csv"});
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(2);
  EXPECT_EQ(ui.find("Choose Time Column"), nullptr);
  ASSERT_EQ(selection().files().size(), 1u);
  auto usage = std::dynamic_pointer_cast<FileWidget>(selection().files().front());
  EXPECT_THAT(row_labels(*usage), ElementsAre("Usage Delivered(kWh)", "Usage Received(kWh)"));
  EXPECT_TRUE(toast_texts().empty());
  std::lock_guard lock(mutex);
  EXPECT_THAT(warnings,
              ElementsAre(HasSubstr("usage.csv: line 1 above the table was passed over; it holds "
                                    "4 tables of 2 kinds")));
}

TEST_F(SidebarLoadingTest, ABinaryFileNamedCsvIsRefusedWithoutAsking) {
  test::TempFolder folder;
  std::string noise(1 << 20, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  test::write_file(folder.path() / "noise.csv", noise);
  std::vector<std::string> errors;
  const core::ScopedOverride quiet(core::app().services<loaders::LoaderServices>().notify,
                                   [&](loaders::NotificationKind, const std::string& text) {
                                     std::lock_guard lock(mutex);
                                     errors.push_back(text);
                                   });
  loaders::load_timeseries_data({folder.path() / "noise.csv"});
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(2);
  EXPECT_EQ(ui.find("Choose Time Column"), nullptr);
  EXPECT_TRUE(selection().files().empty());
  EXPECT_THAT(
      errors,
      ElementsAre(
          "Failed to load CSV file: the file is not a text file (it holds binary data or is "
          "not UTF-8 text)"));
}

TEST_F(SidebarLoadingTest, AQuickBatchNeverShowsThePopupAndCallbacksRunAfterIt) {
  core::app().services<loaders::OpenServices>().load_file = [&](const std::filesystem::path& path,
                                                                const loaders::AskTimeColumn&,
                                                                const loaders::TimeFallback&) {
    data::LoadResult result;
    result.df_list.push_back(data::EagerDataset{table_with({"x"}), path.string()});
    result.filename_list.push_back(path.filename().string());
    return result;
  };
  std::atomic<bool> called{false};
  bool popup_seen = false;
  loaders::load_timeseries_data({"/q/one.csv"});
  loaders::file_queue().register_completion_callback([&] { called = true; });
  ASSERT_TRUE(ui.frames_until([&] {
    popup_seen = popup_seen || ui.find("Loading Files...") != nullptr;
    return called.load();
  }));
  EXPECT_FALSE(popup_seen);
  EXPECT_TRUE(file_named("one.csv"));
}

TEST_F(SidebarLoadingTest, ProgressTextCountsFilesAndShortensLongNames) {
  loaders::ProgressTracker tracker(3);
  EXPECT_EQ(tracker.text(), "Loading 1 / 3 files");
  tracker.start_file("/x/" + std::string(36, 'n'));
  EXPECT_EQ(tracker.text(), "Loading 1 / 3 files: " + std::string(36, 'n'));
  tracker.start_file("/x/" + std::string(37, 'n'));
  EXPECT_EQ(tracker.text(), "Loading 1 / 3 files: " + std::string(33, 'n') + "...");
  for (int i = 0; i < 4; ++i) tracker.increment();
  EXPECT_THAT(tracker.text(), HasSubstr("Loading 3 / 3 files"))
      << "the count never passes the total";
  loaders::ProgressTracker empty(0);
  EXPECT_EQ(empty.fraction(), 0.0f);
}

TEST_F(SidebarLoadingTest, ALazyFileShowsItsPreviewAndReadsAColumnOnlyWhenNeededOffTheUiThread) {
  const test::LogCapture perf_log("PERFORMANCE"), debug_log("DEBUG");
  auto whole = table_with({"U2", "U1"}, 1000);
  auto frame_on_disk = std::make_shared<CountingFrame>(whole);
  core::app().services<loaders::OpenServices>().load_file = [&](const std::filesystem::path& path,
                                                                const loaders::AskTimeColumn&,
                                                                const loaders::TimeFallback&) {
    data::LoadResult result;
    result.is_lazy = true;
    result.df_list.push_back(data::LazyDatasetItem{std::make_shared<data::Dataset>(whole->head(10)),
                                                   frame_on_disk, path.string(), 1000});
    result.filename_list.push_back("big.csv");
    data::DatasetMetadata metadata;
    metadata.set(data::DatasetMetadata::lazy_per_signal_tooltip_key, true);
    result.metadata_list = std::vector<std::optional<data::DatasetMetadata>>{metadata};
    return result;
  };
  loaders::load_timeseries_data({"/d/big.csv"});
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(2);
  auto big = file_named("big.csv");
  ASSERT_TRUE(big);
  EXPECT_THAT(row_labels(*big), ElementsAre("U1", "U2"));
  EXPECT_EQ(frame_on_disk->reads.load(), 0) << "opening reads no data column beyond the preview";
  // The time column is read in the background as the entry is made, whole, and its first rows
  // to warm the file.
  ASSERT_TRUE(ui.frames_until([&] {
    return frame_on_disk->time_reads.load() == 2 &&
           big->model()->in_memory(std::string(data::index_column_name));
  }));
  EXPECT_EQ(frame_on_disk->reads_on_ui_thread.load(), 0);

  ui.click({big->state().rect.min.x + 80, big->state().rect.center().y});
  auto row = big->series_rows()[0];
  ui.move_mouse(row->state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] { return row->tooltip() && row->tooltip()->find("values"); }));
  EXPECT_EQ(frame_on_disk->reads.load(), 1);
  EXPECT_EQ(frame_on_disk->reads_on_ui_thread.load(), 0);
  EXPECT_EQ(row->tooltip()->find("values")->children()[0]->label(), "1,000")
      << "statistics of the whole file";
  // The rows made and the column read, as the performance log tells them, in order.
  ASSERT_TRUE(ui.frames_until([&] { return big->series_rows()[1]->enhanced(); }));
  const auto perf = perf_log.lines();
  std::vector<int> order;
  for (const std::string& pattern :
       {std::string("debug Format check: \\d+\\.\\dms"),
        std::string("info Creating 2 series widgets\\.\\.\\."),
        std::string("info TOTAL series creation: \\d+\\.\\dms \\(2 series\\)"),
        std::string("info Series handlers \\(first\\): \\d+\\.\\dms"),
        std::string("info Loading column data for plotting: U1"),
        std::string("debug Select operation: \\d+\\.\\d{3}s"),
        std::string("debug Collect operation: \\d+\\.\\d{3}s"),
        std::string("info Column load completed in \\d+\\.\\d{3}s \\(should be ~0\\.65s\\)")}) {
    order.push_back(line_matching(perf, pattern));
    EXPECT_GE(order.back(), 0) << pattern << "\n" << ::testing::PrintToString(perf);
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << ::testing::PrintToString(perf);
  EXPECT_EQ(std::ranges::count_if(perf,
                                  [](const std::string& line) {
                                    return line.starts_with("info Series handlers (first): ");
                                  }),
            1)
      << "only the first row is timed, though both rows were opened";
  EXPECT_GE(line_matching(debug_log.lines(),
                          "info __index__ Polars dtype: Float64, NumPy dtype: float64"),
            0)
      << ::testing::PrintToString(debug_log.lines());

  frame_on_disk->fail = true;
  auto other = big->series_rows()[1];
  ui.move_mouse(other->state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] { return !toast_texts().empty(); }));
  EXPECT_THAT(toast_texts().front(), HasSubstr("disk gone"));
  const int reads = frame_on_disk->reads.load();
  ui.move_mouse({700, 500});
  ui.move_mouse(other->state().rect.center());
  ui.frame(60);
  EXPECT_EQ(frame_on_disk->reads.load(), reads) << "a failed read is not retried in a loop";
}

// The stats row of a row's tooltip, or nothing while it shows the placeholder.
std::vector<std::string> tooltip_cells(const SeriesWidget& row) {
  std::vector<std::string> cells;
  if (auto values = row.tooltip() ? row.tooltip()->find("values") : nullptr)
    for (const auto& cell : values->children()) cells.push_back(cell->label());
  return cells;
}

TEST_F(SidebarLoadingTest, LazyTooltipsWaitForARestingPointerAndFollowTheSampledPreview) {
  auto whole = table_with({"U1", "U2"}, 1000);
  std::promise<void> release_builder;
  std::shared_future<void> builder_released = release_builder.get_future().share();
  core::app().services<loaders::OpenServices>().load_file = [&](const std::filesystem::path& path,
                                                                const loaders::AskTimeColumn&,
                                                                const loaders::TimeFallback&) {
    data::LoadResult result;
    result.is_lazy = true;
    result.df_list.push_back(data::LazyDatasetItem{std::make_shared<data::Dataset>(whole->head(10)),
                                                   std::make_shared<CountingFrame>(whole),
                                                   path.string(), 1000});
    result.filename_list.push_back("sampled.csv");
    data::DatasetMetadata metadata;
    metadata.set_preview_builder([whole, builder_released](std::size_t target) {
      builder_released.wait_for(10s);
      data::DatasetMetadata stats;
      stats.set(data::DatasetMetadata::column_stats_key,
                {{"U1", {{"min", -2.0}, {"max", 8.0}, {"mean", 1.5}, {"count", 1000}}}});
      return data::PreviewSample{std::make_shared<data::Dataset>(
                                     whole->every_nth(std::max<std::size_t>(1, 1000 / target))),
                                 stats};
    });
    result.metadata_list = std::vector<std::optional<data::DatasetMetadata>>{metadata};
    return result;
  };
  loaders::load_timeseries_data({"/d/sampled.csv"});
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(2);
  auto file = file_named("sampled.csv");
  ASSERT_TRUE(file);
  ui.click({file->state().rect.min.x + 80, file->state().rect.center().y});
  ui.frame(2);
  auto u1 = file->series_rows()[0], u2 = file->series_rows()[1];

  // Passing over a row and leaving it within the delay builds nothing.
  ui.move_mouse(u2->state().rect.center());
  ui.move_mouse({700, 500});
  ui.frames_for(0.3);
  EXPECT_TRUE(tooltip_cells(*u2).empty());
  EXPECT_TRUE(u2->tooltip()->find("Loading..."));

  // Resting on a row builds from the first preview: nothing counted yet, not even the rows (the
  // loader's 1,000 is an estimate).
  ui.move_mouse(u1->state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] { return !tooltip_cells(*u1).empty(); }));
  EXPECT_THAT(tooltip_cells(*u1), ElementsAre("...", "...", "...", "..."));
  EXPECT_EQ(u1->tooltip()->find_as<gui::SimplePlot>("##mini_plot")->values.size(), 10u);

  // The sampled preview arrives: the filled tooltip is rebuilt from it, the other waits.
  release_builder.set_value();
  ASSERT_TRUE(ui.frames_until([&] { return tooltip_cells(*u1).at(1) != "..."; }));
  EXPECT_THAT(tooltip_cells(*u1), ElementsAre("1,000", "-2.00", "1.50", "8.00"));
  EXPECT_EQ(u1->tooltip()->find_as<gui::SimplePlot>("##mini_plot")->values.size(), 1000u);
  EXPECT_TRUE(tooltip_cells(*u2).empty());
}

TEST_F(SidebarLoadingTest, DeferredReadsRunOffTheUiThreadAndHandFailuresToTheContinuation) {
  const test::LogCapture perf_log("PERFORMANCE"), error_log("ERROR");
  auto whole = table_with({"A", "B", "C"}, 100);
  auto frame_on_disk = std::make_shared<CountingFrame>(whole);
  auto model = std::make_shared<files::FileModel>();
  model->lazy = frame_on_disk;
  model->lazy_time_column = "__index__";
  model->df = std::make_shared<data::Dataset>(whole->head(5));
  auto file = sidebar::open_file_row("lazy.csv", model);
  const auto series = file->series_rows();
  const Rows rows(series.begin(), series.end());

  std::optional<Rows> failed;
  ASSERT_TRUE(defer_for_lazy_load({rows[0], rows[1]}, [&](const Rows& f) { failed = f; }));
  ASSERT_TRUE(ui.frames_until([&] { return failed.has_value(); }));
  EXPECT_TRUE(failed->empty());
  EXPECT_EQ(frame_on_disk->reads.load(), 1) << "one read for the file's pending columns";
  EXPECT_EQ(frame_on_disk->reads_on_ui_thread.load(), 0);
  EXPECT_FALSE(defer_for_lazy_load({rows[0], rows[1]}, [](const Rows&) {}))
      << "nothing left to read";
  // Two columns, with the time axis as a third where no other read of it is under way.
  EXPECT_GE(line_matching(perf_log.lines(), "info Batch loading [23] columns from lazy\\.csv"), 0)
      << ::testing::PrintToString(perf_log.lines());
  EXPECT_GE(line_matching(perf_log.lines(), "info Batch collect done in \\d+\\.\\d{3}s"), 0);

  frame_on_disk->fail = true;
  failed.reset();
  ASSERT_TRUE(defer_for_lazy_load({rows[1], rows[2]}, [&](const Rows& f) { failed = f; }));
  ASSERT_TRUE(ui.frames_until([&] { return failed.has_value(); }));
  ASSERT_EQ(failed->size(), 1u);
  EXPECT_EQ((*failed)[0], rows[2]);
  EXPECT_THAT(toast_texts(), ElementsAre("Failed to read 1 series: disk gone"));
  EXPECT_GE(line_matching(error_log.lines(),
                          "error materialize_columns failed for lazy\\.csv: .*disk gone.*"),
            0)
      << ::testing::PrintToString(error_log.lines());
}

TEST_F(SidebarLoadingTest, DataFilesDroppedWithAWorkspaceWaitUntilItIsSettled) {
  std::function<void()> settle;
  std::filesystem::path opened;
  core::app().services<loaders::OpenServices>().open_workspace =
      [&](std::filesystem::path path, std::function<void()> settled) {
        opened = path;
        settle = settled;
      };
  std::atomic<int> loads{0};
  core::app().services<loaders::OpenServices>().load_file = [&](const std::filesystem::path& path,
                                                                const loaders::AskTimeColumn&,
                                                                const loaders::TimeFallback&) {
    ++loads;
    data::LoadResult result;
    result.df_list.push_back(data::EagerDataset{table_with({"x"}), path.string()});
    result.filename_list.push_back(path.filename().string());
    return result;
  };
  loaders::load_timeseries_data({"/w/data.csv", "/w/PLANT.TRAZZO", "/w/other.trazzo"});
  EXPECT_EQ(opened, "/w/PLANT.TRAZZO");
  EXPECT_FALSE(loaders::file_queue().is_loading());
  ASSERT_TRUE(settle);
  settle();
  ASSERT_TRUE(ui.frames_until(
      [&] { return !loaders::file_queue().is_loading() && file_named("data.csv"); }));
  EXPECT_EQ(loads.load(), 1);
}

}  // namespace
}  // namespace trazzo::sidebar
