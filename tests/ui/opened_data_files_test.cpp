// Data files opened from File > Open Data Files... through the program's own dialog and read by
// the program's loaders: a file or a workbook whose time is written as a date and a time of day
// in two columns plots on the stamps of both, with the warning that says so on screen, and a
// weather file on the calendar of its rows; a file read on demand tells its whole time axis once;
// the sheets of a workbook of a long name stay told apart in a narrow sidebar;
// an elapsed time past a day plots every value, whole or on demand; the loading worker's log
// tells whether the sidebar shows; a clock that ends its days at 24:00 plots on the next day's
// first hour, told, whole or on demand.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/csv/epw_file_fixture.hpp"
#include "formats/excel/xlsb_writer.hpp"
#include "formats/parquet/writer.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/toasts.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_widget.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/program_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class OpenedDataFilesTest : public ProgramWindowTest {
 protected:
  // Earlier tests' toasts are gone first: five of them on screen would fold this test's
  // warnings into the newest of them, where a wait for its own words would not find them.
  OpenedDataFilesTest() {
    show_program_window();
    gui::toasts().dismiss_all();
    EXPECT_TRUE(ui.frames_until([] { return gui::toasts().toasts().empty(); }, 30,
                                "earlier tests' toasts gone"));
  }

  // Whether a toast of `message` is on screen.
  static bool toast_shown(const std::string& message) {
    const auto shown = gui::toasts().toasts();
    return std::ranges::any_of(shown, [&](const auto& toast) {
      return toast->message == message && toast->state == gui::ToastState::shown;
    });
  }

  // A solar-resource service's hourly irradiance over two July days, each hour stamped at its
  // end (01:00 to 24:00): the hour of row `h` (1 to 48) and its value.
  static constexpr int hours = 48;
  static int hour_of(int h) { return (h - 1) % 24 + 1; }
  static double ghi_of(int h) {
    return std::max(0.0, 900 * std::sin(M_PI * (hour_of(h) - 6) / 14.0));
  }

  // The file "solar" loaded on stamps from 2020-07-01 01:00 UTC, its warning `told` on screen
  // (none when empty), and its channel `ghi` plotted an hour a row over both days, the line
  // drawn across the view.
  void expect_hourly_line(const std::string& told, const std::string& screenshot,
                          const std::string& ghi = "GHI") {
    expect_hourly_line_of("solar", told, screenshot, ghi);
  }
  // The same of the file of the stem `stem`.
  void expect_hourly_line_of(const std::string& stem, const std::string& told,
                             const std::string& screenshot, const std::string& ghi = "GHI") {
    const auto loaded_file = loaded(stem);
    ASSERT_TRUE(loaded_file);
    const sidebar::FileWidget& file = *loaded_file;
    ASSERT_TRUE(channel(file, ghi));
    EXPECT_TRUE(file.model()->metadata.is_datetime());
    EXPECT_EQ(file.model()->metadata.start_time_or(0), 1593565200.0) << "2020-07-01 01:00 UTC";
    if (!told.empty()) {
      EXPECT_TRUE(ui.frames_until([&] { return toast_shown(told); }, 30, "the warning on screen"));
      ui.save_screenshot(screenshot + "_warning");
    }

    drag_onto(*channel(file, ghi), cell(0));
    const auto lines = plotting::plot_lines(cell(0));
    ASSERT_EQ(lines.size(), 1u);
    // The draw data the line holds now (a refresh gives it new data).
    const std::shared_ptr<const plot::SeriesData> drawn = lines.front()->data();
    ASSERT_TRUE(drawn);
    const std::vector<double>& x = drawn->x;
    ASSERT_EQ(x.size(), std::size_t{hours});
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_DOUBLE_EQ(x[i] - x.front(), 3600.0 * static_cast<double>(i)) << "an hour a row";
    // The view over both days and every value, the line drawn in its colour across it.
    const auto& y = drawn->y;
    const double highest = *std::max_element(y.begin(), y.end());
    EXPECT_TRUE(ui.frames_until(
        [&] {
          // The time axis counts from its own zero: its span is the data's.
          auto& c = cell(0);
          const auto& time = c.axis(plot::AxisSlot::X1);
          return time.max() - time.min() >= (x.back() - x.front()) * (1 - 1e-9) &&
                 c.axis(plot::AxisSlot::Y1).max() >= highest;
        },
        30, "the view over the data"));
    ASSERT_TRUE(lines.front()->color);
    const plot::Rgba colour = *lines.front()->color;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          return pixels_near(ui.screenshot(), cell(0).layout()->plot_area,
                             Pixel{colour.r, colour.g, colour.b}) > 400;
        },
        10, "the line drawn"));
    ui.save_screenshot(screenshot);
  }
};

TEST_F(OpenedDataFilesTest, ADateAndATimeOfDayInTwoColumnsPlotOnTheirStampsWithTheWarningShown) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  // Dates month first.
  std::string text = "Date (MM/DD/YYYY),Time (HH:MM),GHI\n";
  for (int h = 1; h <= hours; ++h)
    text += fmt::format("07/{:02}/2020,{:02}:00,{:.1f}\n", 1 + (h - 1) / 24, hour_of(h), ghi_of(h));
  test::write_file(data / "solar.csv", text);

  // The two columns read together as one time column, month first as the dates call for, with
  // no question, as for a workbook.
  open_data_files(data, {"solar.csv"});
  expect_hourly_line(
      "solar.csv: the dates of 'Date (MM/DD/YYYY)' and the times of day of 'Time "
      "(HH:MM)' beside them were read together as the time",
      "opened_date_and_time_of_day");
}

// The same as a workbook of date cells and time cells: it loads without a question.
TEST_F(OpenedDataFilesTest, AWorkbooksDateCellsAndTimeCellsPlotOnTheirStampsWithTheWarningShown) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  formats::excel::fixtures::XlsbWriter writer;
  const std::uint32_t date = writer.style(14), clock = writer.style(20);  // m/d/yyyy, h:mm
  auto& sheet = writer.sheet("Hourly");
  sheet.row(0).text(0, "Date").text(1, "Time").text(2, "GHI").text(3, "DNI");
  for (std::uint32_t h = 1; h <= hours; ++h) {
    // 2020-07-01 is day 44013; 24:00 is the next day's 00:00.
    const int hour = hour_of(static_cast<int>(h));
    const double day = 44'013.0 + (h - 1) / 24 + (hour == 24 ? 1 : 0);
    sheet.row(h)
        .real(0, day, date)
        .real(1, (hour % 24) / 24.0, clock)
        .real(2, ghi_of(static_cast<int>(h)))
        .real(3, 2 * ghi_of(static_cast<int>(h)));
  }
  const auto bytes = writer.build();
  std::ofstream(data / "solar.xlsb", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  open_data_files(data, {"solar.xlsb"});
  expect_hourly_line(
      "solar.xlsb: the dates of 'Date' and the times of day of 'Time' beside them "
      "were read together as the time",
      "opened_workbook_date_and_time_of_day");
}

// A logger's clock that ends each day at 24:00:00 beside the day's date, as text in a CSV file, a
// Parquet file and a workbook: opened whole and on demand, each such row plots at the next day's
// midnight, an hour after the row before it, and a toast tells how many rows ended a day.
class ClockEndingItsDaysAt24 : public OpenedDataFilesTest {
 protected:
  // The file `name` written, opened (on demand or whole) and plotted; `first` the first row that
  // ends a day, as the file counts its rows.
  void expect_plotted_and_told(const std::string& name, bool on_demand, const std::string& first) {
    const fs::path data = home.path() / "data";
    fs::create_directories(data);
    const auto date_of = [](int h) { return fmt::format("2020-07-{:02}", 1 + (h - 1) / 24); };
    const auto clock_of = [](int h) { return fmt::format("{:02}:00:00", hour_of(h)); };
    const fs::path path = data / name;
    if (path.extension() == ".csv") {
      std::string text = "Date,Time,GHI\n";
      for (int h = 1; h <= hours; ++h)
        text += fmt::format("{},{},{:.1f}\n", date_of(h), clock_of(h), ghi_of(h));
      test::write_file(path, text);
    } else if (path.extension() == ".parquet") {
      namespace pq = formats::parquet;
      pq::Strings dates, clocks;
      std::vector<double> ghi;
      for (int h = 1; h <= hours; ++h) {
        dates.push_back(date_of(h));
        clocks.push_back(clock_of(h));
        ghi.push_back(ghi_of(h));
      }
      pq::Table table;
      table.num_rows = hours;
      table.columns.push_back({"Date",
                               pq::PhysicalType::ByteArray,
                               pq::LogicalType::string(),
                               0,
                               std::move(dates),
                               {}});
      table.columns.push_back({"Time",
                               pq::PhysicalType::ByteArray,
                               pq::LogicalType::string(),
                               0,
                               std::move(clocks),
                               {}});
      table.columns.push_back({"GHI", pq::PhysicalType::Double, {}, 0, std::move(ghi), {}});
      pq::write_parquet_file(path, table);
    } else {
      formats::excel::fixtures::XlsbWriter writer;
      auto& sheet = writer.sheet("Hourly");
      sheet.row(0).text(0, "Date").text(1, "Time").text(2, "GHI");
      for (std::uint32_t h = 1; h <= hours; ++h) {
        const int at = static_cast<int>(h);
        sheet.row(h).text(0, date_of(at)).text(1, clock_of(at)).real(2, ghi_of(at));
      }
      const auto bytes = writer.build();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", on_demand ? 0 : 1000}};
    open_data_files(data, {name});
    const std::string stem = path.stem().string();
    expect_hourly_line_of(
        stem,
        fmt::format("{}: 2 row(s) whose time of day in 'Time' is from 24:00:00 to 24:59:59, a "
                    "clock that ends its days at 24:00, read as the first hour of the next day, "
                    "the first at {}: '2020-07-01 24:00:00'",
                    name, first),
        "clock_ending_at_24_" + stem + "_" + path.extension().string().substr(1));
    EXPECT_EQ(loaded(stem)->model()->is_lazy(), on_demand);
  }
};

TEST_F(ClockEndingItsDaysAt24, ACsvFileReadWholePlotsItAndTellsIt) {
  expect_plotted_and_told("clock_whole.csv", false, "line 25");
}

TEST_F(ClockEndingItsDaysAt24, ACsvFileReadOnDemandPlotsItAndTellsIt) {
  expect_plotted_and_told("clock_on_demand.csv", true, "line 25");
}

TEST_F(ClockEndingItsDaysAt24, AParquetFileReadOnDemandPlotsItAndTellsIt) {
  expect_plotted_and_told("clock_on_demand.parquet", true, "row 24");
}

TEST_F(ClockEndingItsDaysAt24, AWorkbookPlotsItAndTellsIt) {
  expect_plotted_and_told("clock_workbook.xlsb", false, "row 25");
}

// A building-simulation weather file opens from the dialog as it is: its rows under the
// header records, each stamped at the end of its hour, with the weather values named as its
// format names them and nothing to tell.
TEST_F(OpenedDataFilesTest, AWeatherFilePlotsItsHoursOnTheirStampsWithNothingToTell) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  std::string text = formats::csv::fixtures::epw_header;
  for (int h = 1; h <= hours; ++h)
    text += formats::csv::fixtures::epw_row(1 + (h - 1) / 24, hour_of(h), 60, 20, ghi_of(h));
  test::write_file(data / "solar.epw", text);

  open_data_files(data, {"solar.epw"});
  expect_hourly_line("", "opened_weather_file", "Global Horizontal Radiation (Wh/m2)");
  // Earlier tests of the program's window leave their toasts; none is of this file.
  std::vector<std::string> told;
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.find("solar.epw") != std::string::npos) told.push_back(toast->message);
  EXPECT_EQ(told, std::vector<std::string>{}) << "a file read as its format says tells nothing";
}

// A file of 300,000 rows opened whole and opened to be read on demand: the tooltip of its channel
// shows the same figures either way, counting 300,000 values, the second once the whole file has
// been gone through (the loader's size-based estimate is no count, so nothing is counted before).
TEST_F(OpenedDataFilesTest, AChannelsTooltipShowsTheSameFiguresReadWholeOrOnDemand) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  std::string text = "t,v\n";
  for (int i = 0; i < 300000; ++i) text += fmt::format("{},{}\n", i * 0.001, i % 977 * 0.37 - 80);
  for (const char* name : {"whole.csv", "on_demand.csv"}) test::write_file(data / name, text);
  // Count, minimum, mean and maximum.
  const auto figures_shown = [&](const std::string& name) {
    const auto file = loaded(name);
    EXPECT_TRUE(file);
    if (!file) return std::vector<std::string>();
    auto row = std::static_pointer_cast<sidebar::SeriesWidget>(channel(*file, "v"));
    ui.move_mouse(row->state().rect.center());
    std::vector<std::string> figures;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          figures.clear();
          if (const auto values = row->tooltip() ? row->tooltip()->find("values") : nullptr)
            for (const auto& cell : values->children()) figures.push_back(cell->label());
          return !figures.empty() && figures.front() != "...";
        },
        60, name + "'s figures"));
    ui.move_mouse({5, 5});
    ui.frame(2);
    return figures;
  };
  std::vector<std::string> read_whole;
  {
    const test::ScopedPreferences whole{{"lazy_load_threshold_mb", 1000}};
    open_data_files(data, {"whole.csv"});
    const auto file = loaded("whole");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->model()->is_lazy());
    read_whole = figures_shown("whole");
    EXPECT_THAT(read_whole, ElementsAre("300,000", "-80.00", "100.53", "281.12"));
  }
  const test::ScopedPreferences on_demand{{"lazy_load_threshold_mb", 1}};
  open_data_files(data, {"on_demand.csv"});
  const auto file = loaded("on_demand");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->model()->is_lazy());
  EXPECT_NE(file->model()->total_rows, 300000) << "the loader's estimate";
  EXPECT_EQ(figures_shown("on_demand"), read_whole);
}

// A typical year written a row twice an hour, as two meters interleaved write it, opened to be
// read on demand: what its whole time axis shows is told once, in one warning, as a whole read
// tells it, whatever part of its rows the first view, the sidebar and the plot read.
TEST_F(OpenedDataFilesTest, AFileReadOnDemandTellsWhatItsWholeTimeAxisShowsOnce) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  // Each month from a year of its own, the second from an earlier year than the first.
  const int years[] = {2005, 1998, 2001, 1994, 2003, 1999, 2000, 1997, 1996, 2002, 2004, 1995};
  const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::string text = "Time,GHI,DNI,DHI,T,RH\n";
  for (int m = 1; m <= 12; ++m)
    for (int d = 1; d <= month_days[m - 1]; ++d)
      for (int h = 0; h < 24; ++h)
        for (int meter = 0; meter < 2; ++meter)
          text +=
              fmt::format("{}-{:02}-{:02} {:02}:00:00,{:.6f},{:.6f},{:.6f},12.500000,40.250000\n",
                          years[m - 1], m, d, h, meter + 0.5, m * 1.5, h * 2.25);
  test::write_file(data / "typical.csv", text);
  const test::ScopedPreferences on_demand{{"lazy_load_threshold_mb", 1}};
  open_data_files(data, {"typical.csv"});
  const auto file = loaded("typical");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->model()->is_lazy());
  const std::string told =
      "typical.csv: its rows are a typical year, its months taken from the years 1994 to 2005, "
      "and were read as the year 2005; 8,760 of 17,520 rows have the time of the row before "
      "them, two rows at one time, the first at data row 2 (2005-01-01 00:00:00): two series "
      "may be interleaved in these columns";
  EXPECT_TRUE(ui.frames_until([&] { return toast_shown(told); }, 60, "the warning on screen"));
  // The channel's tooltip reads a sample of the rows, the plot its view of them.
  auto row = channel(*file, "GHI");
  ASSERT_TRUE(row);
  ui.move_mouse(row->state().rect.center());
  EXPECT_TRUE(ui.frames_until(
      [&] {
        const auto tip = std::static_pointer_cast<sidebar::SeriesWidget>(row)->tooltip();
        const auto values = tip ? tip->find("values") : nullptr;
        return values && !values->children().empty() && values->children()[0]->label() == "17,520";
      },
      60, "the channel's count"));
  ui.move_mouse({5, 5});
  drag_onto(*row, cell(0));
  EXPECT_TRUE(ui.frames_until(
      [&] {
        const auto lines = plotting::plot_lines(cell(0));
        return lines.size() == 1 && lines.front()->data() && !lines.front()->data()->x.empty();
      },
      60, "the line's data"));
  ui.frame(5);
  ui.save_screenshot("on_demand_whole_time_axis_told_once");
  std::vector<std::string> of_the_file;
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.find("typical.csv") != std::string::npos)
      of_the_file.push_back(toast->message);
  EXPECT_THAT(of_the_file, ElementsAre(told));
}

// A logger that writes through C stdio in blocks of 4 KiB holds its file open, its last block
// ending inside a line: opened whole and on demand, the file's channel plots its whole rows
// only, each the value every row holds, with the warning that the cut line was left out.
TEST_F(OpenedDataFilesTest, AFileABlockBufferedLoggerHoldsOpenPlotsItsWholeRowsWithTheWarning) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  const test::ScopedPreferences on_demand{{"lazy_load_threshold_mb", 1}};
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "on demand" : "whole");
    const std::string name = lazy ? "big_logger" : "logger";
    std::FILE* logger = std::fopen((data / (name + ".csv")).string().c_str(), "wb");
    ASSERT_NE(logger, nullptr);
    std::vector<char> block(4096);
    ASSERT_EQ(std::setvbuf(logger, block.data(), _IOFBF, block.size()), 0);
    std::fputs("time,a,b\n", logger);
    // More rows than the threshold holds for the file read on demand, and blocks written until
    // one ends inside a line.
    const std::size_t least = lazy ? std::size_t{3} << 19 : 0;
    std::size_t rows = 0;
    for (std::string on_disk; on_disk.size() <= least || on_disk.back() == '\n';
         on_disk = test::read_file(data / (name + ".csv")))
      std::fprintf(logger, "%zu,7.25,7.5\n", 900000000 + rows++);
    open_data_files(data, {name + ".csv"});
    const auto file = loaded(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->model()->is_lazy(), lazy);
    EXPECT_TRUE(ui.frames_until(
        [&] {
          return std::ranges::any_of(gui::toasts().toasts(), [&](const auto& toast) {
            return toast->message.starts_with(name + ".csv: ") &&
                   toast->message.find(
                       "its last line, without its line end, is shorter than "
                       "the lines above it, and was left out") != std::string::npos;
          });
        },
        60, "the warning on screen"));
    auto row = channel(*file, "b");
    ASSERT_TRUE(row);
    drag_onto(*row, cell(0));
    const std::size_t lines = lazy ? 2 : 1;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          const auto shown = plotting::plot_lines(cell(0));
          return shown.size() == lines && shown.back()->data() && !shown.back()->data()->y.empty();
        },
        60, "the line's data"));
    const auto drawn = plotting::plot_lines(cell(0)).back()->data();
    EXPECT_TRUE(std::ranges::all_of(drawn->y, [](double y) { return y == 7.5; }));
    // The channel as read, every row of it.
    const data::ColumnPtr b = file->model()->held("b");
    ASSERT_TRUE(b);
    EXPECT_LT(b->size(), rows) << "the cut line is no row";
    EXPECT_GE(b->size() + 300, rows) << "the whole rows written are";
    const auto values = b->float32();
    EXPECT_TRUE(std::ranges::all_of(values, [](float y) { return y == 7.5f; }));
    ui.save_screenshot(lazy ? "block_buffered_logger_on_demand" : "block_buffered_logger");
    std::fclose(logger);
  }
}

// A battery tester's export whose elapsed time passes 24:00 long after its first rows, opened
// whole and on demand, as CSV and as Parquet text: the elapsed-time line runs past a day to its
// last value, every row drawn, with the column told as durations. So too where the dates stand
// alone beside it, which the elapsed times' first rows, clocks of one day, would have them
// joined to.
TEST_F(OpenedDataFilesTest, AnElapsedTimePastADayPlotsEveryValueWholeOrOnDemand) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  // Five minutes a row over 50 hours: 24:00 at data row 289, 25:00 at 301, 600 rows.
  constexpr int rows = 600;
  std::vector<std::string> names;  // of the files, with their extensions
  for (const bool dates_alone : {false, true}) {
    std::vector<std::array<std::string, 3>> cells;
    for (int r = 0; r < rows; ++r) {
      const int elapsed = r * 300;
      std::string date = fmt::format("2022-05-{:02}", 18 + elapsed / 86'400);
      if (!dates_alone)
        date += fmt::format(" {:02}:{:02}:00", elapsed / 3600 % 24, elapsed / 60 % 60);
      cells.push_back({date, fmt::format("{:02}:{:02}:00", elapsed / 3600, elapsed / 60 % 60),
                       fmt::format("{:.3f}", 3.0 + 0.001 * r)});
    }
    for (const char* path : {"whole", "on_demand"}) {
      const std::string stem = fmt::format("tester{}_{}", dates_alone ? "_dates" : "", path);
      std::string text = "Date,Total Time,Voltage\n";
      for (const auto& row : cells) text += fmt::format("{}\n", fmt::join(row, ","));
      names.push_back(stem + ".csv");
      test::write_file(data / names.back(), text);
      namespace pq = formats::parquet;
      pq::Table table;
      table.num_rows = rows;
      for (std::size_t c = 0; c < 2; ++c) {
        pq::Strings texts;
        for (const auto& row : cells) texts.push_back(row[c]);
        table.columns.push_back({c == 0 ? "Date" : "Total Time",
                                 pq::PhysicalType::ByteArray,
                                 pq::LogicalType::string(),
                                 0,
                                 std::move(texts),
                                 {}});
      }
      std::vector<double> volts;
      for (const auto& row : cells) volts.push_back(std::stod(row[2]));
      table.columns.push_back({"Voltage", pq::PhysicalType::Double, {}, 0, std::move(volts), {}});
      names.push_back(stem + "_pq.parquet");
      pq::write_parquet_file(data / names.back(), table);
    }
  }
  for (std::size_t opened = 0; opened < names.size(); ++opened) {
    const std::string& file_name = names[opened];
    const std::string name = fs::path(file_name).stem().string();
    const bool on_demand = name.find("on_demand") != std::string::npos;
    SCOPED_TRACE(file_name);
    const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", on_demand ? 0 : 1000}};
    open_data_files(data, {file_name});
    // The dates alone, repeated, make a time the user is asked about: the elapsed times stay
    // a column of their own.
    if (name.starts_with("tester_dates")) {
      const auto question = await_window("Choose Time Column");
      ASSERT_TRUE(question);
      EXPECT_EQ(question->find_as<gui::Combo>("##time_column")->value, "Date");
      ui.click(*question->find_as<gui::Button>("Load"));
    }
    const auto file = loaded(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->model()->is_lazy(), on_demand);
    auto row = channel(*file, "Total Time");
    ASSERT_TRUE(row);
    // Each file's line beside those before it.
    const std::size_t lines_then = opened + 1;
    drag_onto(*row, cell(0));
    std::shared_ptr<const plot::SeriesData> drawn;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          const auto lines = plotting::plot_lines(cell(0));
          drawn = lines.size() == lines_then ? lines.back()->data() : nullptr;
          return drawn && drawn->y.size() == std::size_t{rows};
        },
        60, "the line's data"));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(std::ranges::count_if(drawn->y, [](double y) { return std::isnan(y); }), 0);
    EXPECT_DOUBLE_EQ(drawn->y.back(), (rows - 1) * 300.0);
    EXPECT_GT(*std::ranges::max_element(drawn->y), 86'400.0) << "past the first day";
    // Told in a toast (earlier tests' toasts may keep it waiting for its turn on screen).
    const std::string told = file_name + ": column(s) 'Total Time' of durations read as seconds";
    EXPECT_TRUE(ui.frames_until(
        [&] {
          return std::ranges::any_of(gui::toasts().toasts(),
                                     [&](const auto& toast) { return toast->message == told; });
        },
        60, "the durations told"));
    EXPECT_TRUE(ui.frames_until(
        [&] {
          const auto& time = cell(0).axis(plot::AxisSlot::X1);
          return cell(0).axis(plot::AxisSlot::Y1).max() >= (rows - 1) * 300.0 &&
                 time.max() - time.min() < 2 * drawn->x.back();
        },
        30, "the view over every value"));
    const auto lines = plotting::plot_lines(cell(0));
    ASSERT_TRUE(lines.back()->color);
    const plot::Rgba colour = *lines.back()->color;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          // A thin line across the view, its edges blended.
          return pixels_near(ui.screenshot(), cell(0).layout()->plot_area,
                             Pixel{colour.r, colour.g, colour.b}, 60) > 400;
        },
        10, "the line drawn"));
  }
  ui.save_screenshot("elapsed_time_past_a_day");
}

// The six sheets of a workbook of a long name load as six file rows, each drawn with the end of
// its name, the sheet's, in view where the sidebar is narrower than the names: no two rows are
// drawn alike.
TEST_F(OpenedDataFilesTest, TheSheetsOfAWorkbookOfALongNameStayToldApartInTheSidebar) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  const std::string stem = "substation_north_feeder_monthly_energy_report_2024";
  const std::vector<std::string> sheets{"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
  formats::excel::fixtures::XlsbWriter writer;
  for (const auto& name : sheets) {
    auto& sheet = writer.sheet(name);
    sheet.row(0).text(0, "Time").text(1, "kWh");
    for (std::uint32_t r = 1; r <= 3; ++r) sheet.row(r).real(0, r).real(1, r * 1.5);
  }
  const auto bytes = writer.build();
  std::ofstream(data / (stem + ".xlsb"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  open_data_files(data, {stem + ".xlsb"});
  std::vector<std::shared_ptr<sidebar::FileWidget>> rows;
  ASSERT_TRUE(ui.frames_until(
      [&] {
        rows.clear();
        for (const auto& sheet : sheets)
          if (auto row = file_row(stem + "_" + sheet)) rows.push_back(row);
        return rows.size() == sheets.size();
      },
      60, "a row for each sheet"));
  ui.move_mouse({5, 5});
  ui.frame(3);
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("workbook_sheets_of_a_long_name");
  // Each row's pixels, read across its width: the rows differ where their texts do.
  std::vector<std::vector<Pixel>> drawn;
  for (const auto& row : rows) {
    const auto& rect = row->state().rect;
    std::vector<Pixel> pixels;
    for (int y = static_cast<int>(rect.min.y); y < static_cast<int>(rect.max.y); ++y)
      for (int x = static_cast<int>(rect.min.x); x < static_cast<int>(rect.max.x); ++x)
        pixels.push_back(pixel_at(shot, x, y));
    drawn.push_back(std::move(pixels));
  }
  for (std::size_t a = 0; a < drawn.size(); ++a)
    for (std::size_t b = a + 1; b < drawn.size(); ++b)
      EXPECT_NE(drawn[a], drawn[b]) << sheets[a] << " and " << sheets[b] << " are drawn alike";
}

// A workbook's sheet of numbers alone, without a names row, loads its first row as a row, its
// columns named by their places, told on screen; a sheet of more texts than numbers loads every
// row under its names row.
TEST_F(OpenedDataFilesTest, ASheetWithoutNamesAndASheetOfTextsLoadTheirRowsUnderTheRightNames) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  formats::excel::fixtures::XlsbWriter writer;
  auto& numbers = writer.sheet("Numbers");
  for (std::uint32_t r = 0; r < 3; ++r)
    numbers.row(r).real(0, r).real(1, 1.5 + r).real(2, -2.0 * r);
  // A logger's table of states beside its readings, a reading written again every fifth row.
  auto& wide = writer.sheet("Wide");
  wide.row(0).text(0, "Time");
  for (std::uint32_t c = 1; c < 6; ++c) wide.row(0).text(c, fmt::format("x{}", c + 1));
  for (std::uint32_t r = 1; r <= 40; ++r) {
    const std::uint32_t value = r % 5 == 0 ? 0 : r;
    auto& row = wide.row(r).real(0, r);
    for (std::uint32_t c = 1; c < 6; ++c)
      if (c % 3 == 0)
        row.real(c, value * 7.0 + c);
      else
        row.text(c, (value + c) % 2 ? "alice" : "bob");
  }
  const auto bytes = writer.build();
  std::ofstream(data / "shapes.xlsb", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  open_data_files(data, {"shapes.xlsb"});

  const auto numbers_file = loaded("shapes_Numbers");
  ASSERT_TRUE(numbers_file);
  EXPECT_TRUE(channel(*numbers_file, "column_2"));
  EXPECT_TRUE(channel(*numbers_file, "column_3"));
  EXPECT_TRUE(ui.frames_until(
      [&] {
        return toast_shown(
            "shapes.xlsb: the first row of sheet 'Numbers' holds numbers alone and was read as "
            "a row: its columns are named column_1 to column_3");
      },
      30, "the warning on screen"));
  ui.save_screenshot("workbook_sheet_of_numbers_alone");
  const auto wide_file = loaded("shapes_Wide");
  ASSERT_TRUE(wide_file);
  ASSERT_TRUE(channel(*wide_file, "x4"));
  drag_onto(*channel(*wide_file, "x4"), cell(0));
  const auto lines = plotting::plot_lines(cell(0));
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines.front()->data());
  EXPECT_EQ(lines.front()->data()->y.size(), 40u) << "every row under the names";
  ui.save_screenshot("workbook_sheet_of_texts_and_readings");
}

// The loading worker writes whether the sidebar shows as it starts and as it ends, as the
// window last drew it: a file opened while the sidebar's button has hidden it says so, and one
// opened once the button has brought it back too.
TEST_F(OpenedDataFilesTest, TheLoadingWorkerLogsWhetherTheSidebarShows) {
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  for (const char* name : {"hidden.csv", "shown.csv"})
    test::write_file(data / name, "t,v\n0,1\n1,2\n");
  const auto sidebar = app::main_window().sidebar_window.lock();
  ASSERT_TRUE(sidebar);
  for (const bool shown : {false, true}) {
    const std::string name = shown ? "shown" : "hidden";
    auto button = tab()->find(std::string(gui::icon_split) + "##sidebar_toggle");
    ASSERT_TRUE(button);
    ui.click(*button);
    ASSERT_TRUE(ui.frames_until([&] { return sidebar->state().visible == shown; }, 10, name));
    const test::LogCapture log("DEBUG");
    open_data_files(data, {name + ".csv"});
    ASSERT_TRUE(ui.frames_until(
        [&] { return file_row(name) && !loaders::file_queue().is_loading(); }, 30, name));
    std::vector<std::string> told;
    for (const std::string& line : log.lines())
      if (line.starts_with("info [FILE QUEUE] Sidebar visible")) told.push_back(line);
    const std::string visible = shown ? "True" : "False";
    EXPECT_THAT(told, ElementsAre("info [FILE QUEUE] Sidebar visible in worker: " + visible,
                                  "info [FILE QUEUE] Sidebar visible at loading end: " + visible));
  }
}

}  // namespace
}  // namespace trazzo::ui_test
