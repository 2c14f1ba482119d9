// The "Choose Time Column" window driven from a loading worker while the test runs the frames.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "data/number_text.hpp"
#include "formats/excel/xlsb_writer.hpp"
#include "formats/parquet/writer.hpp"
#include "gui/containers.hpp"
#include "gui/popups.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/dump_file.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/registry.hpp"
#include "loaders/time_column_dialog.hpp"
#include "support/load_outcome.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"

namespace trazzo::loaders {
namespace {

using namespace std::chrono_literals;
using ui_test::blend;
using ui_test::box_of;
using ui_test::measure;
using ui_test::Measured;
using ui_test::near;
using ui_test::Pixel;
using ui_test::to_pixel;

data::ColumnPtr texts(const std::vector<std::string>& values) {
  data::StringValues s;
  for (const auto& v : values) s.push_back(v);
  return data::make_column(std::move(s));
}

class TimeColumnDialogTest : public ui_test::UiTest {
 protected:
  trazzo::test::ScopedPreferences preferences_{{"datetime_formats", nullptr}};

  void frames_until(const std::function<bool()>& done) {
    if (!ui.frames_until(done)) FAIL() << "gave up waiting";
  }
  template <class T>
  void wait_for(std::future<T>& future) {
    frames_until([&] { return future.wait_for(0ms) == std::future_status::ready; });
  }
  std::shared_ptr<gui::Window> dialog() { return ui.find_as<gui::Window>("Choose Time Column"); }
  // The text right under the format row; none where there is no such text.
  std::shared_ptr<gui::Text> status_line() {
    const auto& lines = ui.find("##format_row")->parent()->children();
    const auto format_row = std::find(lines.begin(), lines.end(), ui.find("##format_row"));
    if (format_row + 1 >= lines.end()) return nullptr;
    return std::dynamic_pointer_cast<gui::Text>(*(format_row + 1));
  }
  // Runs the widget's own action as the user's edit would.
  static void edited(gui::Item& item) {
    for (const auto& fn : item.hooks.callback.fns()) fn(item);
  }

  // A theme of its own, in colours that no fixed choice would hit by chance.
  static ImVec4 theme_color(std::string_view role) {
    if (role == "warning") return {0.80f, 0.50f, 0.10f, 1};
    if (role == "error") return {0.85f, 0.15f, 0.45f, 1};
    if (role == "muted_text") return {0.45f, 0.55f, 0.40f, 1};
    if (role == "info") return {0.10f, 0.90f, 0.30f, 1};
    ADD_FAILURE() << "no theme colour " << role;
    return {};
  }
  std::future<TimeColumnAnswer> ask(const TimeColumnRequired& request, int remaining = 0) {
    return std::async(std::launch::async, [this, &request, remaining] {
      return ask_time_column(ui.viewport(), request, remaining, theme_color);
    });
  }
  // The CSV file at `path` loaded on a worker, its time question asked in the window.
  std::future<data::LoadResult> load_asking(const std::filesystem::path& path) {
    return std::async(std::launch::async, [this, path] {
      CSVLoader file_loader(path);
      return load_with_time_column(file_loader, [&](const TimeColumnRequired& q) {
        return ask_time_column(ui.viewport(), q, 0, theme_color).choice;
      });
    });
  }

  CSVLoader loader{"/data/plant.csv"};
};

TEST_F(TimeColumnDialogTest, FilterPreviewValidationAndLoad) {
  std::vector<data::Field> fields{
      {"Index", data::make_column(std::vector<double>{0, 1, 2})},
      {"Stamp", texts({"05.01.2024 13:45:00", "05.01.2024 13:45:01", "05.01.2024 13:45:02"})},
      {"Words", texts({"a", "b", "c"})}};
  for (int i = 4; i <= 30; ++i)
    fields.push_back({std::string("c").append(std::to_string(i)),
                      data::make_column(std::vector<double>{1, 1, 1})});
  const TimeColumnRequired request(
      loader, std::nullopt, std::make_shared<const data::Dataset>(fields), TimeChoice("Index"),
      "That didn't work: there is no column named 'x'.", true);
  auto answer = ask(request, 3);
  frames_until([&] { return dialog() != nullptr; });
  ui.frame(2);

  EXPECT_NE(ui.find("plant.csv"), nullptr);
  EXPECT_NE(ui.find("That didn't work: there is no column named 'x'."), nullptr)
      << "a retry shows its reason";
  auto combo = ui.find_as<gui::Combo>("##time_column");
  auto filter = ui.find_as<gui::InputText>("##column_filter");
  auto format = ui.find_as<gui::InputText>("##date_format");
  auto status =
      std::dynamic_pointer_cast<gui::Text>(ui.find("##format_row")->parent()->children().at(4));
  auto load = ui.find_as<gui::Button>("Load");
  ASSERT_TRUE(combo && filter && format && status && load);
  EXPECT_EQ(combo->value, "Index");
  EXPECT_THAT(std::vector<std::string>(combo->choices.begin(), combo->choices.begin() + 3),
              ::testing::ElementsAre("Index", ROW_NUMBER, "Stamp"));
  EXPECT_TRUE(filter->show());
  EXPECT_EQ(filter->hint, "Filter 30 columns");
  EXPECT_FALSE(ui.find("##format_row")->show());
  EXPECT_NE(ui.find("+ 24 more columns"), nullptr);
  EXPECT_TRUE(load->enabled());
  // The window keeps its place while its height follows the lines shown: here the retry's
  // reason and the count of columns left out.
  const ImVec2 corner = dialog()->state().rect.min;
  const auto lines_shown = [&](int lines) {
    ui.frame(3);
    const gui::Rect r = dialog()->state().rect;
    EXPECT_EQ(r.height(), 292 + 22 * lines);
    EXPECT_EQ(r.min.x, corner.x);
    EXPECT_EQ(r.min.y, corner.y);
  };
  lines_shown(2);

  filter->value = " STAM ";
  edited(*filter);
  lines_shown(4);
  EXPECT_THAT(combo->choices, ::testing::ElementsAre("Stamp"));
  EXPECT_EQ(combo->value, "Stamp");
  EXPECT_TRUE(ui.find("##format_row")->show());
  EXPECT_EQ(format->value, "%d.%m.%Y %H:%M:%S");
  EXPECT_EQ(status->label(), "Starts 05 Jan 2024 13:45:00.000");

  format->value = "%Y";
  edited(*format);
  EXPECT_EQ(status->label(),
            "Column 'Stamp' isn't numeric and its date format couldn't be read (e.g. '05.01.2024 "
            "13:45:00')");
  EXPECT_FALSE(load->enabled());
  lines_shown(4);

  format->value = " %d.%m.%Y %H:%M:%S ";
  edited(*format);
  EXPECT_TRUE(load->enabled());
  ui.find_as<gui::Checkbox>("Add to Preferences")->value = true;
  ui.frame(2);
  ui.click(*load);
  wait_for(answer);
  const TimeColumnAnswer result = answer.get();
  EXPECT_EQ(result.choice, TimeChoice("Stamp", "%d.%m.%Y %H:%M:%S"));
  EXPECT_TRUE(result.apply_to_all) << "the apply-to-all box starts ticked";
  const core::Json formats = core::preferences().get("datetime_formats");
  ASSERT_EQ(formats.size(), 15u);
  EXPECT_EQ(formats.back(), "%d.%m.%Y %H:%M:%S");
  ui.frame();
  EXPECT_EQ(dialog(), nullptr);
}

// The question closes a menu left open and draws in the bordered window theme of the other
// dialogs.
TEST_F(TimeColumnDialogTest, OpeningClosesOpenPopupsAndUsesTheBorderedTheme) {
  core::ScopedOverride<std::shared_ptr<gui::Theme>> border{gui::popup_registry().border_theme,
                                                           std::make_shared<gui::Theme>()};
  auto menu = ui.root().add<gui::Window>("Context Menu");
  gui::popup_registry().register_popup(menu);
  ui.frame(2);
  std::vector<data::Field> fields{{"Index", data::make_column(std::vector<double>{0, 1, 2})},
                                  {"V", data::make_column(std::vector<double>{1, 2, 3})}};
  const TimeColumnRequired request(loader, std::nullopt,
                                   std::make_shared<const data::Dataset>(fields),
                                   TimeChoice("Index"), "", false);
  auto answer = ask(request, 1);
  frames_until([&] { return dialog() != nullptr; });
  ui.frame(2);
  EXPECT_FALSE(ui.find("Context Menu")) << "the open menu closed";
  EXPECT_EQ(dialog()->theme, gui::popup_registry().border_theme);
  for (const auto& fn : dialog()->hooks.close.fns()) fn(*dialog());
  wait_for(answer);
}

// Index (numbers), Stamp (dates as text), Words (text), then number columns up to `count`.
std::shared_ptr<const data::Dataset> mixed_sample(std::size_t count) {
  std::vector<data::Field> fields{
      {"Index", data::make_column(std::vector<double>{0, 1, 2})},
      {"Stamp", texts({"05.01.2024 13:45:00", "05.01.2024 13:45:01", "05.01.2024 13:45:02"})},
      {"Words", texts({"a", "b", "c"})}};
  while (fields.size() < count)
    fields.push_back(
        {"c" + std::to_string(fields.size() + 1), data::make_column(std::vector<double>{4, 5, 6})});
  return std::make_shared<const data::Dataset>(fields);
}

// The window is as tall as the lines it shows: one line each for a retry's reason, the date
// format row, the status line and the count of columns left out of the preview. Whatever
// it shows first, it stands where a window of three such lines is centred.
TEST_F(TimeColumnDialogTest, TheHeightFollowsTheLinesShown) {
  struct Case {
    const char* what;
    bool retry;
    std::size_t columns;
    const char* column;  // the suggested time column: Index, or Stamp with its format
    int lines;
  };
  const Case cases[] = {
      {"numbers, every column previewed", false, 6, "Index", 0},
      {"a retry's reason", true, 6, "Index", 1},
      {"a first question's note of the file", false, 6, "Index", 1},
      {"columns left out", false, 7, "Index", 1},
      {"dates as text: format row and status", false, 6, "Stamp", 2},
      {"every optional line", true, 7, "Stamp", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeChoice suggestion = c.column == std::string("Stamp")
                                      ? TimeChoice("Stamp", "%d.%m.%Y %H:%M:%S")
                                      : TimeChoice("Index");
    TimeColumnRequired request(loader, std::nullopt, mixed_sample(c.columns), suggestion,
                               "Try again.", c.retry);
    if (c.what == std::string("a first question's note of the file"))
      request.file_note = "The table seems to start at line 3; remove the lines above it.";
    auto answer = ask(request);
    frames_until([&] { return dialog() != nullptr; });
    ui.frame(3);
    const gui::Rect r = dialog()->state().rect;
    EXPECT_EQ(r.height(), 292 + 22 * c.lines);
    EXPECT_EQ(r.min.y, (600 - (292 + 3 * 22)) / 2);
    EXPECT_EQ(r.min.x, (800 - 720) / 2);
    for (const auto& fn : dialog()->hooks.close.fns()) fn(*dialog());
    wait_for(answer);
    ui.frame();
  }
}

// Before Load, the window says what the load would tell of the time axis the chosen column
// makes (here dates without their time of day: a day of rows at one time), in the warning
// colour and on a line of its own; a column whose time rises says nothing.
TEST_F(TimeColumnDialogTest, ItSaysBeforeLoadWhereTheTimeStandsStill) {
  const auto sample = std::make_shared<const data::Dataset>(std::vector<data::Field>{
      {"Date", texts({"2024-01-02", "2024-01-02", "2024-01-02", "2024-01-03"})},
      {"Time (s)", data::make_column(std::vector<double>{0, 1, 2, 3})}});
  const TimeColumnRequired request(loader, std::nullopt, sample, TimeChoice("Date", "%Y-%m-%d"),
                                   "");
  auto answer = ask(request);
  frames_until([&] { return dialog() != nullptr; });
  ui.frame(3);
  const auto status = status_line();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->label(), "Starts 02 Jan 2024 00:00:00.000");
  const std::string told =
      "2 rows have the time of the row before them, up to 3 rows at one time, the first at data "
      "row 2 (2024-01-02 00:00:00)";
  const auto note = ui.find_as<gui::Text>(told);
  ASSERT_TRUE(note) << "the note of the time axis is shown";
  EXPECT_TRUE(note->show());
  ASSERT_TRUE(note->color);
  EXPECT_EQ(to_pixel(*note->color), to_pixel(theme_color("warning")));
  EXPECT_EQ(dialog()->state().rect.height(), 292 + 22 * 3) << "format row, start, note";

  auto combo = ui.find_as<gui::Combo>("##time_column");
  combo->value = "Time (s)";
  edited(*combo);
  frames_until([&] { return !note->show(); });
  ui.frame(3);
  EXPECT_EQ(dialog()->state().rect.height(), 292);
  for (const auto& fn : dialog()->hooks.close.fns()) fn(*dialog());
  wait_for(answer);
}

// The labels of the time-column and date-format rows are 100 pixels wide, so that the combo and
// the format field beside them line up, whatever the labels' own widths.
TEST_F(TimeColumnDialogTest, TheRowLabelsAreAHundredPixelsWide) {
  const TimeColumnRequired request(loader, std::nullopt, mixed_sample(6),
                                   TimeChoice("Stamp", "%d.%m.%Y %H:%M:%S"), "", false);
  auto answer = ask(request);
  frames_until([&] { return dialog() != nullptr; });
  ui.frame(3);
  auto combo = ui.find_as<gui::Combo>("##time_column");
  auto format = ui.find_as<gui::InputText>("##date_format");
  ASSERT_TRUE(combo && format);
  ASSERT_TRUE(ui.find("##format_row")->show());
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  for (const auto& [label, field] :
       {std::pair{"Time column:", combo->state().rect}, {"Date format:", format->state().rect}}) {
    SCOPED_TRACE(label);
    const auto text = ui.find(label);
    ASSERT_TRUE(text);
    const gui::Rect r = text->state().rect;
    EXPECT_EQ(r.width(), 100);
    EXPECT_EQ(field.min.x, r.min.x + 100 + spacing);
  }
  EXPECT_EQ(combo->state().rect.min.x, format->state().rect.min.x);
  for (const auto& fn : dialog()->hooks.close.fns()) fn(*dialog());
  wait_for(answer);
}

// A retry's reason, the status line and the count of left-out columns are drawn in the theme's
// warning, error and muted colours, and the time column's cells are shaded with its info
// colour, the time text itself in the ordinary text colour.
TEST_F(TimeColumnDialogTest, ItsLinesAndTheTimeCellsTakeTheThemesColours) {
  const TimeColumnRequired request(loader, std::nullopt, mixed_sample(8), TimeChoice("Index"),
                                   "That didn't work.", true);
  auto answer = ask(request);
  frames_until([&] { return dialog() != nullptr; });
  auto combo = ui.find_as<gui::Combo>("##time_column");
  combo->value = "Words";
  edited(*combo);
  ui.move_mouse({2, 598});
  ui.frame(3);
  const auto color_of = [&](std::string_view label) {
    auto text = std::dynamic_pointer_cast<gui::Text>(ui.find(label));
    return text && text->color ? to_pixel(*text->color) : Pixel{-1, -1, -1};
  };
  EXPECT_EQ(color_of("That didn't work."), to_pixel(theme_color("warning")));
  EXPECT_EQ(color_of("+ 2 more columns"), to_pixel(theme_color("muted_text")));
  auto status =
      std::dynamic_pointer_cast<gui::Text>(ui.find("##format_row")->parent()->children().at(4));
  ASSERT_TRUE(status && status->color);
  EXPECT_THAT(status->label(), ::testing::StartsWith("Column 'Words' isn't numeric"));
  EXPECT_EQ(to_pixel(*status->color), to_pixel(theme_color("error")));

  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("time_column_dialog_colours");
  auto table = ui.find_as<gui::Table>("##preview_table");
  ASSERT_TRUE(table);
  ASSERT_EQ(table->children().size(), 3u) << "one row per sample row";
  for (const auto& row : table->children()) {
    const auto& cells = row->children();
    ASSERT_EQ(cells.size(), 6u);
    const Measured time_cell = measure(shot, box_of(cells[0]->state().rect));
    const Measured data_cell = measure(shot, box_of(cells[1]->state().rect));
    const Pixel shaded = blend(data_cell.background, to_pixel(theme_color("info")), 70.0 / 255);
    EXPECT_TRUE(near(time_cell.background, shaded))
        << time_cell.background[0] << "," << time_cell.background[1] << ","
        << time_cell.background[2];
    EXPECT_FALSE(std::dynamic_pointer_cast<gui::Text>(cells[0])->color)
        << "the time text keeps the text colour";
  }
  for (const auto& fn : dialog()->hooks.close.fns()) fn(*dialog());
  wait_for(answer);
}

// A first question says beside it what bears on the choice, as the CSV loader asks it: the
// lines of a title passed over above the table, that the lines make no table, and why the
// column offered is only a guess.
TEST_F(TimeColumnDialogTest, AFirstQuestionSaysWhatBearsOnTheChoice) {
  trazzo::test::TempFolder folder;
  const struct {
    const char* what;
    const char* name;  // of its screenshot
    std::string content;
    std::string said;
  } files[] = {
      {"a title over the table", "title", "Logger export XYZ\nSite,GHI,Temp\nA,1,20\nA,3,21\n",
       "Line 1 above the table was passed over. 'GHI' is offered only because its values rise "
       "from row to row; its name doesn't say time."},
      {"lines that make no table", "no_table",
       "Station A,Rec1,1999\n4,2A,2D\n1,IA,A,,A,0.1,0,0,-32767,32767,1,1,P\n1,Trip,,,0\n60\n"
       "1000,500\n",
       "Its lines do not form one table, as in a configuration file: 1 of the 5 lines under the "
       "first line has as many fields (3), the others 1 to 13. 'Station A' is selected as the "
       "first column of numbers or dates: no column says time."},
      {"a measurement that rises", "guess", "Site,GHI,Temp\nA,1,20\nA,3,21\nA,7,22\n",
       "'GHI' is offered only because its values rise from row to row; its name doesn't say "
       "time."},
      {"no column offered", "first_numbers", "Site,GHI\nA,5\nA,3\nA,7\n",
       "'GHI' is selected as the first column of numbers or dates: no column says time."},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const auto path = folder.path() / "plant.csv";
    trazzo::test::write_file(path, file.content);
    CSVLoader csv(path);
    const TimeColumnRequired question = trazzo::test::question(csv.load());
    auto answer = ask(question);
    frames_until([&] { return dialog() != nullptr; });
    ui.frame(2);
    EXPECT_NE(dialog()->find(file.said), nullptr);
    ui.save_screenshot(std::string("time_question_note_") + file.name);
    for (const auto& fn : dialog()->hooks.close.fns()) fn(*dialog());
    wait_for(answer);
    ui.frame();
  }
}

TEST_F(TimeColumnDialogTest, ClosingTheWindowOrTheProgramAnswersSkip) {
  const TimeColumnRequired request(
      loader, std::string("Data"),
      std::make_shared<const data::Dataset>(std::vector<data::Field>{{"t", texts({"a"})}}),
      TimeChoice(), "The first column 't' is text, not time.");
  auto closed = ask(request, 2);
  frames_until([&] { return dialog() != nullptr; });
  EXPECT_NE(ui.find("plant.csv - Data"), nullptr);
  EXPECT_EQ(ui.find("The first column 't' is text, not time."), nullptr)
      << "a first question shows no reason";
  EXPECT_NE(ui.find("Apply to the other 2 files in the queue"), nullptr);
  for (const auto& fn : dialog()->hooks.close.fns()) fn(*dialog());
  wait_for(closed);
  const TimeColumnAnswer closed_answer = closed.get();
  EXPECT_EQ(closed_answer.choice, SKIP);
  EXPECT_FALSE(closed_answer.apply_to_all);

  auto quitting = ask(request);
  frames_until([&] { return dialog() != nullptr; });
  answer_open_time_questions_with_skip();
  wait_for(quitting);
  EXPECT_EQ(quitting.get().choice, SKIP);
}

// Regular logs opened as the loading queue opens them: the question's format is the one the
// load will use, and its status line says the data start when the load then has them start. A
// month-first log (15-minute rows over three days, every day 12 or less) starts on 2 January;
// one of two-digit years first (six-hourly rows over ten days of July 2024) starts in 2024,
// not in 2001 as read year last.
TEST_F(TimeColumnDialogTest, TheStartShownIsTheStartTheLoadGives) {
  const auto month_first_log = [] {
    std::ostringstream out;
    out << "Time,GHI\n";
    for (int i = 0; i < 3 * 96; ++i)  // 1/2/2022 0:00 to 1/4/2022 23:45
      out << "1/" << 2 + i / 96 << "/2022 " << i % 96 / 4 << ":" << (i % 4 == 0 ? "0" : "")
          << i % 4 * 15 << "," << i % 96 << "\n";
    return out.str();
  };
  const auto year_first_log = [] {
    std::ostringstream out;
    out << "Time,GHI\n";
    for (int i = 0; i < 40; ++i)  // 24-07-01 00:00 to 24-07-10 18:00
      out << "24-07-" << (i < 36 ? "0" : "") << 1 + i / 4 << " " << (i % 4 < 2 ? "0" : "")
          << 6 * (i % 4) << ":00," << i << "\n";
    return out.str();
  };
  // A spreadsheet's re-save that left the seconds off a third of the stamps: each row reads in
  // its own form.
  const auto resaved_log = [] {
    std::ostringstream out;
    out << "Time,V\n";
    for (int i = 0; i < 40; ++i)  // 2024-01-02 00:00 to 09:45
      out << "2024-01-02 0" << i / 4 << ":" << (i % 4 == 0 ? "0" : "") << i % 4 * 15
          << (i % 3 == 1 ? "" : ":00") << "," << i << "\n";
    return out.str();
  };
  // A battery gauge's log, a blank after each comma: the load reads the stamps the preview
  // shows, so Load does not bring the question back.
  const std::string gauge_log =
      "Tcnt,Time,V1\n1, 06/30/2014 04:17:19 PM, 4.106\n2, 06/30/2014 04:17:20 PM, 4.107\n"
      "3, 06/30/2014 04:17:21 PM, 4.108\n";
  // An event log's notes holding a semicolon or a bar: the fields of the comma table stay whole.
  const std::string notes_log =
      "Note,Time,V\nrelay 21; trip,2024-01-01 00:00,0.5\nok | checked,2024-01-01 00:01,0.25\n"
      "ok; checked,2024-01-01 00:02,0.75\n";
  const struct {
    const char* what;
    std::string content;
    std::string format;
    std::string status;
    double start_time;
  } logs[] = {
      {"notes_log", notes_log, "%Y-%m-%d %H:%M", "Starts 01 Jan 2024 00:00:00.000", 1704067200.0},
      {"gauge_log", gauge_log, "", "Starts 30 Jun 2014 16:17:19.000", 1404145039.0},
      {"month_first_log", month_first_log(), "%m/%d/%Y %H:%M", "Starts 02 Jan 2022 00:00:00.000",
       1641081600.0},
      {"year_first_log", year_first_log(), "%y-%m-%d %H:%M", "Starts 01 Jul 2024 00:00:00.000",
       1719792000.0},
      {"resaved_log", resaved_log(), "%Y-%m-%d %H:%M:%S%.f | %Y-%m-%d %H:%M",
       "Starts 02 Jan 2024 00:00:00.000", 1704153600.0},
  };
  trazzo::test::TempFolder folder;
  for (const auto& log : logs) {
    SCOPED_TRACE(log.what);
    const auto path = folder.path() / (std::string(log.what) + ".csv");
    std::ofstream(path) << log.content;
    auto loaded = load_asking(path);
    // A failed check before the answer lets the loading worker end.
    const core::AtExit answered([] { answer_open_time_questions_with_skip(); });
    frames_until([&] { return dialog() != nullptr; });
    ui.frame(2);
    auto format = ui.find_as<gui::InputText>("##date_format");
    auto status = status_line();
    ASSERT_TRUE(format && status);
    EXPECT_EQ(ui.find_as<gui::Combo>("##time_column")->value, "Time");
    EXPECT_EQ(format->value, log.format) << "the format the load will use";
    EXPECT_EQ(status->label(), log.status);
    ui.move_mouse({2, 598});
    ui.frame(3);
    ui.save_screenshot(std::string("time_question_") + log.what);
    ui.click(*ui.find_as<gui::Button>("Load"));
    wait_for(loaded);
    const data::LoadResult result = loaded.get();
    ASSERT_EQ(result.df_list.size(), 1u);
    EXPECT_EQ(result.metadata_list->at(0)->start_time(), log.start_time);
    EXPECT_TRUE(result.metadata_list->at(0)->is_datetime());
    frames_until([&] { return dialog() == nullptr; });
  }
}

// A date beside its time of day, or calendar columns, in a file whose first column is no time:
// the question offers them as one column of stamps, its status line and its sample rows show the
// stamps the load then gives, and an unattended load and the dump tool give the same stamps.
TEST_F(TimeColumnDialogTest, JoinedStampsAreTheSameAskedUnattendedAndDumped) {
  namespace pq = formats::parquet;
  trazzo::test::TempFolder folder;
  const auto write_csv = [&](const std::string& name, const std::string& content) {
    const auto path = folder.path() / name;
    trazzo::test::write_file(path, content);
    return path;
  };
  const auto write_parquet = [&](const std::vector<std::vector<std::string>>& columns,
                                 const std::vector<std::string>& names) {
    pq::Table table;
    table.num_rows = static_cast<std::int64_t>(columns.front().size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      pq::Strings texts;
      for (const auto& v : columns[c]) texts.push_back(v);
      table.columns.push_back({names[c],
                               pq::PhysicalType::ByteArray,
                               pq::LogicalType::string(),
                               0,
                               std::move(texts),
                               {}});
    }
    const auto path = folder.path() / "joined.parquet";
    pq::write_parquet_file(path, table);
    return path;
  };
  const auto write_workbook = [&](const std::vector<std::vector<std::string>>& rows) {
    formats::excel::fixtures::XlsbWriter writer;
    auto& sheet = writer.sheet("Data");
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
      sheet.row(r);
      for (std::uint32_t c = 0; c < rows[r].size(); ++c) {
        const auto number = data::parse_float64(rows[r][c]);
        if (r > 0 && c > 0 && number)
          sheet.real(c, *number);
        else
          sheet.text(c, rows[r][c]);
      }
    }
    const auto bytes = writer.build();
    const auto path = folder.path() / "joined.xlsb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  constexpr double mar_4 = 1'709'510'400.0;  // 2024-03-04 00:00 UTC
  const struct {
    const char* what;
    std::filesystem::path path;
    std::string column;      // offered and preselected
    std::string status;      // under the format row
    std::string first_cell;  // the preview's first time cell
    double start;
    std::vector<double> time;  // from the start
  } files[] = {
      {"a CSV date and a time of day, the day ending at 24:00:00",
       write_csv("date_time.csv",
                 "Site,Date,Time,V\nA,2024-03-04,00:30:00,1\nA,2024-03-04,12:00:00,2\n"
                 "A,2024-03-04,24:00:00,3\n"),
       "Date Time",
       "Starts 04 Mar 2024 00:30:00.000",
       "2024-03-04 00:30:00",
       mar_4 + 1800,
       {0, 41'400, 84'600}},
      {"CSV day-first dates and 12-hour times of day, the first row at 24:00:00",
       write_csv("day_first.csv",
                 "Site,Date,Time,V\nA,13/03/2024,24:00:00,1\nA,14/03/2024,12:15 AM,2\n"
                 "A,14/03/2024,1:15 PM,3\n"),
       "Date Time",
       "Starts 14 Mar 2024 00:00:00.000",
       "2024-03-14 00:00:00",
       mar_4 + 10 * 86'400,
       {0, 900, 47'700}},
      {"CSV calendar columns, hour 24 the next midnight",
       write_csv("calendar.csv",
                 "Site,Year,Month,Day,Hour,V\nA,2024,3,4,0,1\nA,2024,3,4,23,2\nA,2024,3,4,24,3\n"),
       "Year Month Day Hour",
       "Starts 04 Mar 2024 00:00:00.000",
       "2024-03-04 00:00:00",
       mar_4,
       {0, 82'800, 86'400}},
      {"Parquet texts of a date and a 12-hour time of day",
       write_parquet({{"A", "A", "A"},
                      {"2024-03-04", "2024-03-04", "2024-03-04"},
                      {"12:15 AM", "12:45 AM", "1:15 PM"},
                      {"1", "2", "3"}},
                     {"Site", "Date", "Time", "V"}),
       "Date Time",
       "Starts 04 Mar 2024 00:15:00.000",
       "2024-03-04 00:15:00",
       mar_4 + 900,
       {0, 1800, 46'800}},
      {"workbook calendar columns",
       write_workbook({{"Site", "Year", "Month", "Day", "Hour", "Minute", "V"},
                       {"A", "2024", "3", "4", "0", "30", "1"},
                       {"A", "2024", "3", "4", "1", "0", "2"},
                       {"A", "2024", "3", "5", "0", "0", "3"}}),
       "Year Month Day Hour Minute",
       "Starts 04 Mar 2024 00:30:00.000",
       "2024-03-04 00:30:00",
       mar_4 + 1800,
       {0, 1800, 84'600}},
  };
  const auto dumped = [](const std::filesystem::path& path, bool lazy) {
    // A lazy dump sets the preference for lazy loads; the loads after it are eager again.
    const trazzo::test::ScopedPreferences lazy_threshold{
        {"lazy_load_threshold_mb", core::preferences().get("lazy_load_threshold_mb")}};
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    std::FILE* messages = std::fopen("/dev/null", "w");
    dump_file(path, lazy, out, messages);
    std::fclose(messages);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const data::LoadResult unattended = load_with_time_column(*get_loader(file.path));
    ASSERT_EQ(unattended.df_list.size(), 1u);
    const data::Dataset& table = *std::get<data::EagerDataset>(unattended.df_list[0]).table;
    EXPECT_EQ(unattended.metadata_list->at(0)->start_time(), file.start);
    EXPECT_THAT(table.column(data::index_column_name).float64(),
                ::testing::ElementsAreArray(file.time));

    auto asked = std::async(std::launch::async, [&] {
      return load_with_time_column(*get_loader(file.path), [&](const TimeColumnRequired& q) {
        return ask_time_column(ui.viewport(), q, 0, theme_color).choice;
      });
    });
    const core::AtExit answered([] { answer_open_time_questions_with_skip(); });
    frames_until([&] { return dialog() != nullptr; });
    ui.frame(2);
    auto combo = ui.find_as<gui::Combo>("##time_column");
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->value, file.column);
    auto status = status_line();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->label(), file.status);
    EXPECT_NE(ui.find("##preview_table")->find(file.first_cell), nullptr)
        << "the sample rows show the joined stamps";
    ui.save_screenshot("time_question_joined_" + file.path.filename().string());
    ui.click(*ui.find_as<gui::Button>("Load"));
    wait_for(asked);
    const data::LoadResult answered_load = asked.get();
    ASSERT_EQ(answered_load.df_list.size(), 1u);
    EXPECT_EQ(answered_load.metadata_list->at(0)->start_time(), file.start);
    EXPECT_THAT(std::get<data::EagerDataset>(answered_load.df_list[0])
                    .table->column(data::index_column_name)
                    .float64(),
                ::testing::ElementsAreArray(file.time));
    frames_until([&] { return dialog() == nullptr; });

    const std::string eager_dump = dumped(file.path, false);
    EXPECT_EQ(eager_dump, dump_dataset(unattended.filename_list.at(0), false, table,
                                       *unattended.metadata_list->at(0)) +
                              "\n");
    if (get_loader(file.path)->supports_lazy_loading()) {
      // The lazy path's dump differs in its first line only.
      const std::string lazy_dump = dumped(file.path, true);
      EXPECT_EQ(lazy_dump.substr(lazy_dump.find('\n')), eager_dump.substr(eager_dump.find('\n')));
    }
  }
}

// A date beside its time of day where the dates mix both orders: the first rows read either way,
// one past them only month first (01/13/2024) and one far down only day first (13/01/2024). The
// whole columns then take day first, and the question already shows the stamps so, as the load
// after the answer gives them.
TEST_F(TimeColumnDialogTest, AFileOfBothOrdersShowsTheDatesInTheOrderTheLoadTakes) {
  std::string content = "Site,Date,Time,V\n";
  for (int i = 0; i + 1 < 70'000; ++i) {  // 10 s a row from 2 January, day first
    const int seconds = i * 10;
    const std::string date =
        i == 1000 ? "01/13/2024" : fmt::format("{:02}/01/2024", 2 + seconds / 86'400);
    content += fmt::format("A,{},{:02}:{:02}:{:02},1\n", date, seconds % 86'400 / 3600,
                           seconds % 3600 / 60, seconds % 60);
  }
  content += "A,13/01/2024,00:00:00,1\n";
  trazzo::test::TempFolder folder;
  const auto path = folder.path() / "both_orders.csv";
  trazzo::test::write_file(path, content);
  const trazzo::test::LogCapture log("PERFORMANCE");
  auto asked = load_asking(path);
  const core::AtExit answered([] { answer_open_time_questions_with_skip(); });
  frames_until([&] { return dialog() != nullptr; });
  ui.frame(2);
  EXPECT_EQ(ui.find_as<gui::Combo>("##time_column")->value, "Date Time");
  auto status = status_line();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->label(), "Starts 02 Jan 2024 00:00:00.000") << "not 1 February";
  EXPECT_NE(ui.find("##preview_table")->find("2024-01-02 00:00:10"), nullptr);
  ui.save_screenshot("time_question_both_orders");
  ui.click(*ui.find_as<gui::Button>("Load"));
  wait_for(asked);
  const data::LoadResult result = asked.get();
  ASSERT_EQ(result.df_list.size(), 1u);
  EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1'704'153'600.0) << "2 January";
  const std::vector<std::string> logged = log.lines();
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "debug Starting normal CSV read for both_orders.csv"),
            1)
      << "the order weighed before the question stands: the file is read once";
  frames_until([&] { return dialog() == nullptr; });
}

TEST_F(TimeColumnDialogTest, AnswerAppliedToAllServesTheRestOfTheBatch) {
  trazzo::test::TempFolder folder;
  std::vector<std::filesystem::path> files;
  for (const char* name : {"a.csv", "b.csv"}) {
    files.push_back(folder.path() / name);
    std::ofstream(files.back())
        << "Index,Stamp,v\n0,2024-01-01 00:00:00,1\n1,2024-01-01 00:00:05,2\n";
  }
  int asked = 0;
  auto batch = std::async(std::launch::async, [&] {
    std::optional<TimeChoice> for_all;
    std::vector<data::LoadResult> results;
    for (std::size_t i = 0; i < files.size(); ++i) {
      CSVLoader file_loader(files[i]);
      const int remaining = static_cast<int>(files.size() - i - 1);
      results.push_back(load_with_time_column(
          file_loader,
          [&](const TimeColumnRequired& q) {
            ++asked;
            const TimeColumnAnswer a = ask_time_column(ui.viewport(), q, remaining, theme_color);
            if (a.apply_to_all) for_all = a.choice;
            return a.choice;
          },
          [&] { return for_all; }));
    }
    return results;
  });
  frames_until([&] { return dialog() != nullptr; });
  auto combo = ui.find_as<gui::Combo>("##time_column");
  EXPECT_EQ(combo->value, "Stamp") << "detection's suggestion is preselected";
  EXPECT_NE(ui.find("Apply to the other file in the queue"), nullptr);
  combo->value = "Index";
  edited(*combo);
  ui.frame(2);
  ui.click(*ui.find_as<gui::Button>("Load"));
  wait_for(batch);
  const auto results = batch.get();
  EXPECT_EQ(asked, 1) << "the second file takes the answer applied to all";
  for (const auto& result : results) {
    ASSERT_EQ(result.df_list.size(), 1u);
    EXPECT_THAT(
        std::get<data::EagerDataset>(result.df_list[0]).table->column("__index__").float64(),
        ::testing::ElementsAre(0.0, 1.0));
  }
}

}  // namespace
}  // namespace trazzo::loaders
