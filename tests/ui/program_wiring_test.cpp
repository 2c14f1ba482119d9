// The main window wired as the program starts it: every hook a feature asks of the shell is
// set, and a file row's "Export File" writes through the program's own save dialog.

#include <cxxabi.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addons/runner.hpp"
#include "app/frame_hooks.hpp"
#include "app/main_window.hpp"
#include "app/news.hpp"
#include "app/program_wiring.hpp"
#include "app/services_registry.hpp"
#include "core/background_work.hpp"
#include "core/freeze_watchdog.hpp"
#include "core/preferences.hpp"
#include "core/proxy.hpp"
#include "core/scope_guard.hpp"
#include "core/secret_store.hpp"
#include "core/workspace_state.hpp"
#include "files/file_model.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/writer.hpp"
#include "gui/appearance.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "live/live_services.hpp"
#include "live/pmu_support.hpp"
#include "live/ui/live_connect.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/registry.hpp"
#include "perf/callback_stats.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "support/load_outcome.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::app {
namespace {

using ::testing::ElementsAre;

template <class T>
bool is_set(const std::function<T>& hook) {
  return static_cast<bool>(hook);
}
template <class T>
bool is_set(const std::shared_ptr<T>& hook) {
  return hook != nullptr;
}
template <class T>
bool is_set(const std::weak_ptr<T>& hook) {
  return !hook.expired();
}
template <class T>
bool is_set(T* hook) {
  return hook != nullptr;
}
template <class T>
bool is_set(const std::vector<T>& hooks) {
  return !hooks.empty();
}

// Whether each hook the program fills is set, by "<struct>::<hook>".
std::map<std::string, bool> hooks_the_program_fills() {
  std::map<std::string, bool> set;
  for_each_services([&]<class S>(std::string_view name, const S& services) {
    if constexpr (core::HasHookList<S>) {
      static_assert(core::ListsItsHooks<S>, "a hook list names every member of its struct");
      std::apply(
          [&](const auto&... hook) {
            ((set[std::string(name) + "::" + std::string(hook.name)] =
                  is_set(services.*hook.member)),
             ...);
          },
          hooks_of(std::type_identity<S>{}));
    } else {
      set[std::string(name)] = is_set(services);
    }
  });
  return set;
}

// The services structs the program made that for_each_services leaves out.
std::vector<std::string> services_not_walked() {
  std::set<std::type_index> walked;
  for_each_services([&]<class S>(std::string_view, const S&) { walked.insert(typeid(S)); });
  std::vector<std::string> left_out;
  for (const std::type_index type : core::app().services_made()) {
    if (walked.contains(type)) continue;
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    left_out.emplace_back(status == 0 ? name.get() : type.name());
  }
  return left_out;
}

class ProgramWiringTest : public ui_test::UiTest {
 protected:
  ProgramWiringTest()
      : ProgramWiringTest([](const std::filesystem::path&) { return ProgramStart{}; }) {}
  // `start` makes what the program starts with, given the home folder.
  explicit ProgramWiringTest(
      const std::function<ProgramStart(const std::filesystem::path& home)>& start) {
    // The start-up news asks a port where nothing listens.
    set_news_url_for_tests("http://127.0.0.1:9/news.json");
    set_up_window(ui.context(), appearance);
    window_hooks = wire_window_hooks(ui.viewport(), appearance, [this] { ++first_frames; });
    window = wire_program_window(ui.context(), appearance, start(home.path()));
    core::workspace_state().reset_new();
    ui.frame(3);
  }
  ~ProgramWiringTest() override {
    // The toasts of one test leave before the next, which would fold its own into them.
    gui::toasts().dismiss_all();
    ui.frames_until([] { return gui::toasts().toasts().empty(); }, 10);
    shut_down_program();
    set_news_url_for_tests("");
  }

  std::vector<std::string> toast_messages() const {
    std::vector<std::string> messages;
    for (const auto& toast : gui::toasts().toasts()) messages.push_back(toast->message);
    return messages;
  }
  // The window titled `title` among the windows of the viewport (a menu entry may bear the title).
  std::shared_ptr<gui::Window> window_titled(std::string_view title) {
    for (const auto& child : ui.root().children())
      if (auto found = std::dynamic_pointer_cast<gui::Window>(child);
          found && found->display_label() == title)
        return found;
    return nullptr;
  }
  bool toasted(const std::string& message) const {
    const auto messages = toast_messages();
    return std::ranges::find(messages, message) != messages.end();
  }
  // Waits for a toast whose message holds `part`.
  bool toast_says(const std::string& part) {
    return ui.frames_until(
        [&] {
          return std::ranges::any_of(toast_messages(), [&](const std::string& message) {
            return message.find(part) != std::string::npos;
          });
        },
        20, "the toast");
  }
  // Waits for every toast to be shown whole, faded in, as a screenshot is to show it.
  bool toasts_shown() {
    return ui.frames_until(
        [] {
          return std::ranges::all_of(gui::toasts().toasts(), [](const auto& toast) {
            return toast->state == gui::ToastState::shown;
          });
        },
        20, "the toasts shown");
  }
  // Opens `file` as the command line does and waits for its row, the last of the file area,
  // loaded whole or read on demand as `lazy` says.
  std::shared_ptr<sidebar::FileWidget> open_and_wait(const std::filesystem::path& file,
                                                     bool lazy = false) {
    loaders::load_timeseries_data({file});
    return last_row_once_loaded(lazy);
  }
  // The text `csv` or the Parquet table `table`, as `extension` says, written as `stem` (with
  // " on demand" when `lazy`, so that each toast names the load that told it), with the toasts
  // of earlier loads gone: five on screen would fold the next ones into the newest.
  std::filesystem::path written_for_path(const std::string& stem, std::string_view extension,
                                         bool lazy, const std::string& csv,
                                         const formats::parquet::Table& table) {
    const auto path = home.path() / (stem + (lazy ? " on demand" : "") + std::string(extension));
    if (extension == ".csv")
      test::write_file(path, csv);
    else
      formats::parquet::write_parquet_file(path, table);
    gui::toasts().dismiss_all();
    EXPECT_TRUE(
        ui.frames_until([] { return gui::toasts().toasts().empty(); }, 20, "earlier toasts gone"));
    return path;
  }
  // Opens `file` as the command line does and waits for the time question it asks, shown.
  std::shared_ptr<gui::Window> open_to_time_question(const std::filesystem::path& file) {
    loaders::load_timeseries_data({file});
    std::shared_ptr<gui::Window> question;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          question = window_titled("Choose Time Column");
          return question && question->state().visible;
        },
        20, "the time question"));
    ui.frame(2);
    return question;
  }
  // The file area's last row once no file is loading, loaded whole or read on demand as `lazy`
  // says.
  std::shared_ptr<sidebar::FileWidget> last_row_once_loaded(bool lazy = false) {
    std::shared_ptr<sidebar::FileWidget> row;
    EXPECT_TRUE(ui.frames_until(
        [&] {
          const auto rows = sidebar::bound_file_rows(*sidebar::selection().file_area());
          row = rows.empty() ? nullptr : rows.back();
          return row && row->model()->is_lazy() == lazy && !loaders::file_queue().is_loading();
        },
        60.0, "the file's row"));
    ui.frame(3);
    return row;
  }

  test::TempHome home;
  test::LogCapture debug_log{"DEBUG"};
  test::LogCapture news_log{"NOTIFICATION"};
  gui::Appearance appearance{gui::themes_folder()};
  int first_frames = 0;
  WindowHooks window_hooks;
  std::shared_ptr<gui::Window> window;
};

// The window's own set-up and hooks are the program's: frames on input, the frame rate of the
// settings, the theme, the popups' host, size and border, the close request and the frame hooks
// around the loop.
TEST_F(ProgramWiringTest, TheWindowIsHookedAsTheProgramHooksIt) {
  EXPECT_TRUE(ui.viewport().wait_for_input);
  EXPECT_EQ(ui.context().loop().frame_rate,
            frame_rate_from_setting(core::preferences().get("frame_rate")));
  EXPECT_EQ(ui.viewport().theme, appearance.main_theme());
  EXPECT_EQ(gui::popup_registry().host(), ui.root().shared_from_this());
  ASSERT_TRUE(gui::popup_registry().viewport_size);
  EXPECT_EQ(gui::popup_registry().viewport_size().x, ui.viewport().size().x);
  EXPECT_EQ(gui::popup_registry().viewport_size().y, ui.viewport().size().y);
  EXPECT_EQ(gui::popup_registry().border_theme, appearance.border_theme());
  EXPECT_TRUE(ui.viewport().hooks.on_close_request);
  EXPECT_TRUE(window_hooks.startup.attached());
  EXPECT_TRUE(window_hooks.program.attached());
  EXPECT_EQ(first_frames, 1) << "the start-up's frame hooks run around the frames drawn";
  const double heard = core::last_frame_loop_pass();
  ui.frame();
  EXPECT_GT(core::last_frame_loop_pass(), heard) << "every pass stamps the heartbeat";
}

// A secret store that holds one proxy password.
class OnePasswordStore : public core::SecretStore {
 public:
  std::optional<std::string> load(std::string_view key) override {
    if (key == core::proxy_password_key) return "pw";
    return std::nullopt;
  }
  void store(std::string_view, std::string_view) override {}
  bool outlives_run() override { return true; }
};

bool logged(const test::LogCapture& log, const std::string& line) {
  const auto lines = log.lines();
  return std::ranges::find(lines, line) != lines.end();
}

// Files named on the command line start loading before the window's first frame: the loading
// worker says the sidebar shows, as it is to, not what no frame has drawn yet.
class CommandLineFilesTest : public ProgramWiringTest {
 protected:
  CommandLineFilesTest()
      : ProgramWiringTest([](const std::filesystem::path& home) {
          test::write_file(home / "named.csv", "t,v\n0,1\n1,2\n");
          return ProgramStart{.test_update = false, .files = {home / "named.csv"}};
        }) {}
};

TEST_F(CommandLineFilesTest, TheLoadingWorkerSaysTheSidebarShowsBeforeTheFirstFrame) {
  ASSERT_TRUE(ui.frames_until(
      [&] { return logged(debug_log, "info [FILE QUEUE] Sidebar visible at loading end: True"); },
      30, "the load's end"));
  EXPECT_TRUE(logged(debug_log, "info [FILE QUEUE] Sidebar visible in worker: True"));
}

// The process's set-up takes the proxy password from the secret store and applies the proxy.
TEST_F(ProgramWiringTest, TheProcessKeepsTheProxyPasswordInTheSecretStoreAndAppliesTheProxy) {
  const core::AtExit direct_again([] {
    core::preferences().use_secret_store(core::make_memory_secret_store());
    core::configure_proxies();
  });
  const test::ScopedPreferences proxy{{"proxy_url", "http://127.0.0.1:3128"},
                                      {"proxy_auth", true},
                                      {"proxy_user", "u"},
                                      {core::proxy_password_key, ""}};
  set_up_process(std::make_shared<OnePasswordStore>());
  EXPECT_EQ(core::preferences().get(core::proxy_password_key), "pw");
  EXPECT_EQ(core::applied_proxy_url(), "http://u:pw@127.0.0.1:3128");
}

// What the program starts with its window: the UI queue is timed as the freeze watchdog and the
// performance readout read it, the update check and the news check run, and the window's title
// shows the workspace's unsaved mark.
TEST_F(ProgramWiringTest, TheWindowStartsWithTheTimedQueueTheChecksAndTheWorkspaceTitle) {
  std::string running;
  gui::ui::post([&running] { running = std::string(perf::callback_stats().current().name()); },
                "wiring_probe");
  ASSERT_TRUE(ui.frames_until([&] { return !running.empty(); }));
  EXPECT_EQ(running, "wiring_probe");

  EXPECT_TRUE(ui.frames_until(
      [&] { return logged(debug_log, "info Checking for updates in background..."); }, 20,
      "the update check"));
  EXPECT_TRUE(
      ui.frames_until([&] { return logged(news_log, "debug Checking for push notifications..."); },
                      20, "the news check"));

  core::workspace_state().mark_dirty();
  ASSERT_TRUE(ui.frames_until(
      [&] { return ui.viewport().title() == core::workspace_state().title(); }, 5, "the title"));
  EXPECT_EQ(ui.viewport().title(), "Untitled* - Trazzo");
}

// Every hook of every services struct is set by the program's own start-up, but those it
// leaves unset on purpose, and each of these names a hook there is.
TEST_F(ProgramWiringTest, EveryHookAFeatureNeedsIsSet) {
  auto hooks = hooks_the_program_fills();
  for (const auto& [name, reason] : hooks_unset_on_purpose) {
    EXPECT_TRUE(hooks.contains(std::string(name))) << name << " is no hook (" << reason << ")";
    hooks.erase(std::string(name));
  }
  std::vector<std::string> unset;
  for (const auto& [name, set] : hooks)
    if (!set) unset.push_back(name);
  EXPECT_THAT(unset, ElementsAre());
  // The walk reaches every struct the program made on its way up.
  EXPECT_THAT(services_not_walked(), ElementsAre());
}

// A file with two series at four times, each value exact in text and in float32.
std::shared_ptr<sidebar::FileWidget> open_bus_file() {
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 0.5, 1, 1.5})},
      {"Va", std::make_shared<data::Column>(std::vector<float>{1, 1.25, 0.5, -2})},
      {"Ib", std::make_shared<data::Column>(std::vector<float>{0, 10, 20, 30.5})}});
  return sidebar::open_file_row("bus 7", model);
}

// "Export File" as a user takes it: a right click on the file row, the pointer onto the
// "Export File" submenu, a click on the entry, then the program's own save dialog, where the
// file name is typed over and saved. Waits for the export's toast.
class ExportFileTest : public ProgramWiringTest {
 protected:
  // The save dialog of "Export to .<fmt>", opened through the row's menu.
  std::shared_ptr<gui::Window> open_export_dialog(sidebar::FileWidget& file,
                                                  const std::string& fmt) {
    const std::string title = "Export to ." + fmt;
    ui.click(file, gui::MouseButton::right);
    std::shared_ptr<gui::Popup> menu;
    EXPECT_TRUE(ui.frames_until([&] {
      menu = file.find_as<gui::Popup>("menu");
      return menu && menu->is_open() && menu->state().visible;
    }));
    auto submenu = menu ? menu->find_as<gui::Menu>("Export File") : nullptr;
    if (!submenu) return nullptr;
    ui.frame();
    ui.move_mouse(submenu->state().rect.center());
    std::shared_ptr<gui::Item> entry;
    EXPECT_TRUE(ui.frames_until([&] {
      entry = submenu->find(title);
      return submenu->is_open() && entry && entry->state().visible;
    }));
    if (!entry) return nullptr;
    ui.move_mouse(entry->state().rect.center());
    ui.frame(2);
    ui.click(*entry);
    std::shared_ptr<gui::Window> save;
    EXPECT_TRUE(ui.frames_until([&] {
      save = window_titled(title);
      return save && save->state().visible;
    })) << "toasts: "
        << ::testing::PrintToString(toast_messages());
    ui.frame(2);
    return save;
  }
  // Types `folder` into the dialog's path field and presses Enter.
  void type_folder(gui::Window& save, const std::filesystem::path& folder) {
    const auto field = save.find_as<gui::InputText>("##folder");
    field->value = folder.string();
    for (const auto& fn : field->hooks.callback.fns()) fn(*field);
    ui.frame(2);
  }

  // `proposed`: the file name the dialog proposes, when it is not the file's name and format.
  void export_through_the_menu(sidebar::FileWidget& file, const std::string& fmt,
                               const std::string& name, std::string proposed = {}) {
    if (proposed.empty()) proposed = file.label() + "." + fmt;
    SCOPED_TRACE(fmt);
    const auto save = open_export_dialog(file, fmt);
    ASSERT_TRUE(save);
    type_folder(*save, home.path());  // wherever the dialog starts
    EXPECT_EQ(save->find_as<gui::InputText>("##file_name")->value, proposed);
    EXPECT_EQ(save->find_as<gui::Combo>("##file_filter")->value,
              fmt == "csv" ? "CSV files (*.csv)" : "PARQUET files (*.parquet)");
    if (fmt == "csv") ui.save_screenshot("export_file_save_dialog");
    save->find_as<gui::InputText>("##file_name")->value = name;
    ui.click(*save->find("Save"));
    const std::string done =
        "Exported '" + file.label() + "' to " + (home.path() / (name + "." + fmt)).string();
    ASSERT_TRUE(ui.frames_until([&] { return toasted(done); }, 60.0, "the export's toast"))
        << ::testing::PrintToString(toast_messages());
  }

  // What a file's row holds: per column its type, its measure, its kind of time and its values.
  static std::map<std::string,
                  std::tuple<data::DataType, data::Measure, data::TimeKind, std::vector<double>>>
  channels(const files::FileModel& model) {
    std::map<std::string,
             std::tuple<data::DataType, data::Measure, data::TimeKind, std::vector<double>>>
        held;
    for (const std::string& name : model.df->names()) {
      const bool axis = name == data::index_column_name;
      const data::ColumnPtr column = axis ? model.time_seconds() : model.column(name);
      std::vector<double> values;
      column->visit_values([&]<class Values>(const Values& v) {
        if constexpr (!std::is_same_v<Values, data::StringValues> &&
                      !std::is_same_v<Values, data::DatetimeValues>)
          values.assign(v.begin(), v.end());
      });
      held[name] = {column->type(), axis ? data::Measure::Number : column->measure(),
                    axis ? data::TimeKind{} : column->time_kind(), values};
    }
    return held;
  }

  void export_durations_and_open_them_again(bool lazy);
  void export_nanoseconds_from_a_start_between_microseconds(bool lazy);
  void export_a_zone_that_appears_at_row_2000(bool lazy);

  const core::ScopedOverride<std::shared_ptr<platform::FileDialog>> dialog_{
      core::app().services<ShellServices>().file_dialog,
      std::shared_ptr<platform::FileDialog>(std::make_shared<gui::InProgramFileDialog>())};
};

// A CSV opened in the window, loaded whole and read on demand, whose channel of date-times holds
// one cell in no format far below its first rows: the channel keeps its kind, that cell is blank
// and the toast names it.
TEST_F(ProgramWiringTest, ADateTimeChannelPastACellInNoFormatKeepsItsKindAndTellsIt) {
  std::string csv = "Time,Switched,V\n";
  for (int r = 0; r < 300; ++r)
    csv += fmt::format("2024-01-01 {:02}:{:02}:00,{},{}\n", r / 60, r % 60,
                       r == 250 ? std::string("garbage")
                                : fmt::format("2024-02-{:02} {:02}:00", 1 + r / 24, r % 24),
                       r);
  for (const bool lazy : {false, true}) {
    // A file of its own for each path, so that each toast names the load that told it.
    const std::string name = lazy ? "switched on demand.csv" : "switched.csv";
    SCOPED_TRACE(name);
    test::write_file(home.path() / name, csv);
    const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
    const auto file = open_and_wait(home.path() / name, lazy);
    ASSERT_TRUE(file);
    const auto switched = file->model()->column("Switched")->float64();
    ASSERT_EQ(switched.size(), 300u);
    // From the axis' first stamp, midnight on 1 January: 1 February is 31 days on.
    EXPECT_EQ(switched[0], 31 * 86'400.0);
    EXPECT_TRUE(std::isnan(switched[250]));
    EXPECT_EQ(switched[251], (31 + 10) * 86'400.0 + 11 * 3'600.0);
    EXPECT_TRUE(ui.frames_until(
        [&] {
          return toasted(name +
                         ": 1 cell(s) of 'Switched' that hold no date and time left blank, the "
                         "first 'garbage' at data row 251");
        },
        20, "the toast"))
        << ::testing::PrintToString(toast_messages());
  }
  ui.save_screenshot("date_time_channel_past_a_cell_in_no_format");
}

// `at` as a stamp of slashes, "DD/MM/YYYY hh:mm", or month first, with or without its seconds.
std::string slash_stamp(std::chrono::sys_seconds at, bool month_first, bool seconds) {
  const auto days = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss clock{at - days};
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned day = static_cast<unsigned>(date.day());
  std::string stamp = fmt::format("{:02}/{:02}/{} {:02}:{:02}", month_first ? month : day,
                                  month_first ? day : month, static_cast<int>(date.year()),
                                  clock.hours().count(), clock.minutes().count());
  if (seconds) stamp += fmt::format(":{:02}", clock.seconds().count());
  return stamp;
}

// A log of text stamps and the values beside them, written as "<stem>.csv" and "<stem>.parquet"
// in `folder`.
void write_stamped_log(const std::filesystem::path& folder, const std::string& stem,
                       formats::parquet::Strings stamps, std::vector<double> values) {
  namespace pq = formats::parquet;
  std::string csv = "Time,V\n";
  for (std::size_t r = 0; r < stamps.size(); ++r)
    csv += fmt::format("{},{}\n", stamps[r], values[r]);
  test::write_file(folder / (stem + ".csv"), csv);
  pq::Table table;
  table.num_rows = stamps.size();
  table.columns = {
      {"Time", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(stamps), {}},
      {"V", pq::PhysicalType::Double, {}, 0, std::move(values), {}}};
  pq::write_parquet_file(folder / (stem + ".parquet"), table);
}

// Two exports of an hourly log appended in the two orders, the time question taking the format
// of its first rows: 289 rows day first from 1 January 2024 01:00, then month first; or 2,000
// rows month first from 20 January (every one of its first rows reads so alone), then day first.
// Opened in the window as a CSV and as Parquet, loaded whole and read on demand, each part is
// read in its own order, every row at its hour, told with where the second part starts.
TEST_F(ProgramWiringTest, TwoDateOrdersAppendedOpenEachPartInItsOwnOrder) {
  namespace pq = formats::parquet;
  struct Order {
    const char* stem;
    int first_hour;  // from 1970
    int first_part_rows;
    bool month_first_first;
    const char* told;
  };
  constexpr int rows = 3000;
  const Order orders[] = {
      {"appended", 473'353, 289, false,
       "the dates of 'Time' were read in two orders: day first (%d/%m/%Y %H:%M) up to data row "
       "289 and month first (%m/%d/%Y %H:%M) from data row 290"},
      {"appended_month_first", 473'808, 2000, true,
       "the dates of 'Time' were read in two orders: month first (%m/%d/%Y %H:%M) up to data "
       "row 2000 and day first (%d/%m/%Y %H:%M) from data row 2001"}};
  for (const Order& order : orders) {
    pq::Strings stamps;
    std::vector<double> values;
    for (int r = 0; r < rows; ++r) {
      const std::chrono::sys_seconds at{std::chrono::hours(order.first_hour + r)};
      stamps.push_back(
          slash_stamp(at, (r < order.first_part_rows) == order.month_first_first, false));
      values.push_back(r);
    }
    write_stamped_log(home.path(), order.stem, std::move(stamps), std::move(values));
    for (const char* extension : {".csv", ".parquet"})
      for (const bool lazy : {false, true}) {
        const std::string name = order.stem + std::string(extension);
        SCOPED_TRACE(fmt::format("{}{}", name, lazy ? ", read on demand" : ""));
        const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
        // Its stamps, to the minute, are in no format of the preferences: the program asks, and
        // the user takes the format it offers.
        const auto question = open_to_time_question(home.path() / name);
        ASSERT_TRUE(question);
        ui.click(*question->find("Load"));
        const auto file = last_row_once_loaded(lazy);
        ASSERT_TRUE(file);
        const auto axis = file->model()->time_seconds()->float64();
        ASSERT_EQ(axis.size(), static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) ASSERT_EQ(axis[r], r * 3'600.0) << "data row " << r + 1;
        EXPECT_TRUE(toast_says(name + ": " + order.told))
            << ::testing::PrintToString(toast_messages());
        if (!lazy) {
          ASSERT_TRUE(toasts_shown());
          ui.save_screenshot("two_date_orders_appended_in_parts_" + std::string(order.stem) + "_" +
                             std::string(extension + 1));
        }
        gui::toasts().dismiss_all();
      }
  }
}

// A CSV and a Parquet file of one day's stamps in no format of the preferences, every date of
// which reads either way, opened in the window, loaded whole and read on demand: the user answers
// the time question, and the toast tells the tie-break once, its title without a count.
TEST_F(ProgramWiringTest, TheNoteOfALoadAfterTheTimeQuestionIsToastedOnce) {
  namespace pq = formats::parquet;
  constexpr int rows = 300;
  std::string csv = "Time,V\n";
  pq::Strings stamps;
  std::vector<double> values;
  for (int r = 0; r < rows; ++r) {
    const std::string stamp = fmt::format("03/01/2024 {:02}:{:02}", r / 60, r % 60);
    csv += fmt::format("{},{}\n", stamp, r);
    stamps.push_back(stamp);
    values.push_back(r);
  }
  pq::Table table;
  table.num_rows = rows;
  table.columns = {
      {"Time", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(stamps), {}},
      {"V", pq::PhysicalType::Double, {}, 0, std::move(values), {}}};
  for (const char* extension : {".csv", ".parquet"})
    for (const bool lazy : {false, true}) {
      const auto path = written_for_path("one day", extension, lazy, csv, table);
      const std::string name = path.filename().string();
      SCOPED_TRACE(name);
      const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
      const auto question = open_to_time_question(path);
      ASSERT_TRUE(question);
      ui.click(*question->find("Load"));
      const auto file = last_row_once_loaded(lazy);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->model()->time_seconds()->float64()[rows - 1], (rows - 1) * 60.0);
      const std::string told =
          name + ": every date of 'Time' reads either way; read day first (%d/%m/%Y %H:%M)";
      std::shared_ptr<gui::Toast> toast;
      ASSERT_TRUE(ui.frames_until(
          [&] {
            for (const auto& shown : gui::toasts().toasts())
              if (shown->message == told && shown->state == gui::ToastState::shown) toast = shown;
            return toast != nullptr;
          },
          20, "the toast"))
          << ::testing::PrintToString(toast_messages());
      EXPECT_EQ(toast->count, 1);
      EXPECT_EQ(toast->title_text(), "Warning");
      for (const auto& shown : gui::toasts().toasts()) EXPECT_EQ(shown->count, 1) << shown->message;
      if (!lazy) ui.save_screenshot("note_after_time_question_" + std::string(extension + 1));
    }
}

// Two exports of a log appended, 99,990 rows ten seconds apart day first from 31 December 2023
// 23:59:50, whose first alone reads only day first, then ten rows month first from 20 January:
// opened in the window as Parquet and as a CSV, loaded whole and read on demand, each part is
// read in its own order, every row right, told with where the second part starts, however short
// the second export is beside the first.
TEST_F(ProgramWiringTest, ATwoOrdersLogWithAShortSecondExportOpensEachPartInItsOwnOrder) {
  namespace pq = formats::parquet;
  constexpr int rows = 100'000, later_rows = 10;
  pq::Strings stamps;
  std::vector<double> values;
  for (int r = 0; r < rows; ++r) {
    const bool later = r >= rows - later_rows;
    // From 1970: 31 December 2023 23:59:50, and 20 January 2024.
    const std::chrono::sys_seconds at{std::chrono::seconds(
        later ? 1'705'708'800 + 10 * (r - (rows - later_rows)) : 1'704'067'190 + 10 * r)};
    stamps.push_back(slash_stamp(at, later, true));
    values.push_back(r);
  }
  write_stamped_log(home.path(), "appended_short", std::move(stamps), std::move(values));
  for (const char* name : {"appended_short.parquet", "appended_short.csv"})
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}", name, lazy ? ", read on demand" : ""));
      const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
      const auto file = open_and_wait(home.path() / name, lazy);
      ASSERT_TRUE(file);
      const auto axis = file->model()->time_seconds()->float64();
      ASSERT_EQ(axis.size(), static_cast<std::size_t>(rows));
      // From 31/12/2023 23:59:50, 02/01/2024 among them 2 January; the second export's
      // 01/20/2024 20 January.
      for (int r = 0; r < rows - later_rows; ++r)
        ASSERT_EQ(axis[r], 10.0 * r) << "data row " << r + 1;
      EXPECT_EQ(axis[rows - later_rows], 19 * 86'400.0 + 10);
      EXPECT_EQ(axis[rows - 1], 19 * 86'400.0 + 100);
      EXPECT_TRUE(toast_says(std::string(name) +
                             ": the dates of 'Time' were read in two orders: day first "
                             "(%d/%m/%Y %H:%M:%S%.f) up to data row 99990 and month first "
                             "(%m/%d/%Y %H:%M:%S%.f) from data row 99991"))
          << ::testing::PrintToString(toast_messages());
      // Shown with its toasts, before they are put away for the next file.
      if (!lazy) {
        ASSERT_TRUE(toasts_shown());
        ui.save_screenshot("two_date_orders_short_second_export_in_parts_" +
                           std::filesystem::path(name).extension().string().substr(1));
      }
      gui::toasts().dismiss_all();
    }
}

// Files opened as the command line opens them, in the window: a text column of dates that read
// either way follows the date-times of its rows and says so, in Parquet beside a typed date-time
// and in CSV beside the time; one read day first as the tie-break reads a date past its first
// rows that reads only month first so, told; a CSV of intervals with an em dash between their ends
// reads each at its start and says so.
TEST_F(ProgramWiringTest, EitherWayDatesAndIntervalsWithAnyDashOpenAndAreTold) {
  namespace pq = formats::parquet;
  const std::int64_t march_1_2009 = std::int64_t{1'235'865'600} * 1'000'000;
  pq::Strings dates;
  for (const char* date : {"03/01/09", "03/02/09"}) dates.push_back(date);
  pq::Table table;
  table.num_rows = 2;
  table.columns = {
      {"timestamp_col",
       pq::PhysicalType::Int64,
       pq::LogicalType::timestamp(pq::TimeUnit::Micros, false),
       0,
       std::vector<std::int64_t>{march_1_2009, march_1_2009 + std::int64_t{86'400'000'000}},
       {}},
      {"date_string_col",
       pq::PhysicalType::ByteArray,
       pq::LogicalType::string(),
       0,
       std::move(dates),
       {}},
      {"v", pq::PhysicalType::Double, {}, 0, std::vector<double>{0, 1}, {}}};
  pq::write_parquet_file(home.path() / "alltypes.parquet", table);
  test::write_file(
      home.path() / "starts.csv",
      "Time,Started,V\n2009-03-01 08:00:00,03/01/09,1\n2009-03-02 08:00:00,03/02/09,2\n");
  // 200 rows of 1 February day first (2 January month first), then 13 January month first.
  std::string ended = "Time,Ended,V\n";
  pq::Strings ended_times, ended_dates;
  std::vector<double> ended_values;
  for (int r = 0; r < 210; ++r) {
    const std::string time = fmt::format("2024-01-13 {:02}:{:02}:00", r / 60, r % 60);
    const std::string date = r < 200 ? "01/02/2024" : "01/13/2024";
    ended += fmt::format("{},{},{}\n", time, date, r);
    ended_times.push_back(time);
    ended_dates.push_back(date);
    ended_values.push_back(r);
  }
  pq::Table ended_table;
  ended_table.num_rows = 210;
  ended_table.columns = {
      {"Time", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, ended_times, {}},
      {"Ended", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, ended_dates, {}},
      {"V", pq::PhysicalType::Double, {}, 0, ended_values, {}}};
  test::write_file(home.path() / "meter.csv",
                   "Time,kWh\n2024-01-02 00:00\u20142024-01-02 00:15,1\n"
                   "2024-01-02 00:15\u20142024-01-02 00:30,2\n"
                   "2024-01-02 00:30\u20142024-01-02 00:45,3\n");
  const auto dated = open_and_wait(home.path() / "alltypes.parquet");
  ASSERT_TRUE(dated);
  const auto read = dated->model()->column("date_string_col")->float64();
  // From the first stamp of the axis: the dates of its rows, at their midnights.
  EXPECT_THAT(std::vector<double>(read.begin(), read.end()), ElementsAre(0, 86'400));
  EXPECT_TRUE(toast_says(
      "alltypes.parquet: every date of 'date_string_col' reads either way; read month first "
      "(%m/%d/%y), as 'timestamp_col' dates its rows"))
      << ::testing::PrintToString(toast_messages());
  const auto started = open_and_wait(home.path() / "starts.csv");
  ASSERT_TRUE(started);
  const auto starts = started->model()->column("Started")->float64();
  // From the axis' first stamp, 08:00 on 1 March: the midnights of 1 and 2 March.
  EXPECT_THAT(std::vector<double>(starts.begin(), starts.end()), ElementsAre(-28'800, 57'600));
  EXPECT_TRUE(
      toast_says("starts.csv: every date of 'Started' reads either way; read month first "
                 "(%m/%d/%y), as 'Time' dates its rows"))
      << ::testing::PrintToString(toast_messages());
  // Loaded whole and read on demand, as a CSV and as Parquet: the toast counts the dates past
  // the first rows that read only month first, in words true of the whole column.
  for (const char* extension : {".csv", ".parquet"})
    for (const bool lazy : {false, true}) {
      const auto path = written_for_path("ended", extension, lazy, ended, ended_table);
      const std::string name = path.filename().string();
      SCOPED_TRACE(name);
      const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
      const auto ending = open_and_wait(path, lazy);
      ASSERT_TRUE(ending);
      const auto ends = ending->model()->column("Ended")->float64();
      ASSERT_EQ(ends.size(), 210u);
      // From the axis' first stamp, midnight on 13 January.
      EXPECT_EQ(ends.front(), 19 * 86'400.0);
      EXPECT_EQ(ends.back(), 0.0);
      EXPECT_TRUE(
          toast_says(name +
                     ": the dates of 'Ended' read either way were read day first (%d/%m/%Y); "
                     "'Time' dates its rows in neither order; 10 date(s) further down that read "
                     "only month first were read so (%m/%d/%Y), the first '01/13/2024' at data "
                     "row 201"))
          << ::testing::PrintToString(toast_messages());
    }
  ui.frames_until(
      [] {
        const auto shown = gui::toasts().toasts();
        return !shown.empty() && shown.back()->state == gui::ToastState::shown;
      },
      20);
  ui.save_screenshot("either_way_dates_counted");
  // Its stamps, to the minute, are in no format of the preferences: the program asks, showing
  // where the intervals start, and the user takes what it offers.
  const auto question = open_to_time_question(home.path() / "meter.csv");
  ASSERT_TRUE(question);
  EXPECT_TRUE(question->find("Starts 02 Jan 2024 00:00:00.000"));
  ui.click(*question->find("Load"));
  const auto meter = last_row_once_loaded();
  ASSERT_TRUE(meter);
  EXPECT_TRUE(meter->model()->metadata.is_datetime());
  const auto axis = meter->model()->time_seconds()->float64();
  EXPECT_THAT(std::vector<double>(axis.begin(), axis.end()), ElementsAre(0, 900, 1800));
  EXPECT_TRUE(toast_says(
      "each time is an interval ('2024-01-02 00:00\u20142024-01-02 00:15'), read as its start"))
      << ::testing::PrintToString(toast_messages());
  ui.save_screenshot("either_way_dates_and_em_dash_intervals");
}

// A save of the settings that fails, for an action that only remembers them, is said in a
// toast of the program's window naming the file and the reason; the action goes on: a
// connection whose settings cannot be saved (the lock file is a folder) is made.
TEST_F(ProgramWiringTest, ASettingsSaveThatFailsIsToldInAToastAndTheConnectionIsMade) {
  const std::filesystem::path settings = core::preferences().file();
  const std::filesystem::path lock_file = settings.string() + ".lock";
  std::filesystem::create_directories(lock_file);
  const core::AtExit unlocked([&] {
    live::shutdown_live();
    std::filesystem::remove_all(lock_file);
  });
  live::testing::FakePmu pmu({});
  live::ConnectionSettings peer;
  peer.port = pmu.port();
  peer.idcode = 7;
  peer.name = "Feeder";
  live::connect_live_source(peer, 10.0, std::nullopt);
  const std::string told = "Could not save your settings to " + settings.string() +
                           " (cannot open the lock file " + lock_file.string() +
                           ": Is a directory); they stay in force until Trazzo ends";
  ASSERT_TRUE(ui.frames_until([&] { return pmu.connections() > 0 && toasted(told); }, 20,
                              "the connection and the toast of the failed save"))
      << ::testing::PrintToString(toast_messages());
  ASSERT_TRUE(ui.frames_until([&] { return !ui.find("Connecting: Feeder"); }, 20,
                              "the connection's progress window to go once its file shows"));
  // The program's frame loop moves the toasts on; here the test does.
  ASSERT_TRUE(ui.frames_until([&] {
    gui::toasts().tick();
    return std::ranges::all_of(gui::toasts().toasts(), [](const auto& toast) {
      return toast->state == gui::ToastState::shown;
    });
  }));
  ui.frame(3);
  EXPECT_EQ(std::ranges::count(toast_messages(), told), 1) << "said once";
  ui.save_screenshot("settings_not_saved_toast");
}

TEST_F(ExportFileTest, ExportFileWritesThroughTheMenuAndTheProgramsOwnSaveDialog) {
  const auto file = open_bus_file();
  ui.frame(3);
  for (const std::string fmt : {"csv", "parquet"}) export_through_the_menu(*file, fmt, "exported");
  ui.save_screenshot("export_file_done");

  EXPECT_EQ(test::read_file(home.path() / "exported.csv"),
            "time,Va,Ib\n0,1,0\n0.5,1.25,10\n1,0.5,20\n1.5,-2,30.5\n");
  const auto table = formats::parquet::ParquetFile::open(home.path() / "exported.parquet").read();
  ASSERT_EQ(table.num_rows, 4);
  std::vector<std::string> names;
  for (const auto& column : table.columns) names.push_back(column.name);
  EXPECT_THAT(names, ElementsAre("time", "Va", "Ib"));
  EXPECT_EQ(std::get<std::vector<double>>(table.find("time")->data),
            (std::vector<double>{0, 0.5, 1, 1.5}));
  EXPECT_EQ(std::get<std::vector<float>>(table.find("Va")->data),
            (std::vector<float>{1, 1.25, 0.5, -2}));
  EXPECT_EQ(std::get<std::vector<float>>(table.find("Ib")->data),
            (std::vector<float>{0, 10, 20, 30.5}));
}

// A recording's Parquet file of dates, times of day and zoned date-times beside its time, each
// to the microsecond: exported through the menu and opened again in the window, its Parquet
// export gives the same channels (kinds and values) on the same axis, and its CSV the same axis
// and each of them as ISO text with every digit, read back as the same channels.
TEST_F(ExportFileTest, ExportingDatesTimesAndZonedDateTimesOpensAsTheSameChannels) {
  namespace pq = formats::parquet;
  const std::int64_t t0 = 1767225600LL * 1'000'000 + 123'457;  // 2026-01-01 00:00:00.123457
  const std::vector<std::uint8_t> one_blank{1, 0, 1};
  pq::Table table;
  table.num_rows = 3;
  table.columns = {
      {"time",
       pq::PhysicalType::Int64,
       pq::LogicalType::timestamp(pq::TimeUnit::Micros, false),
       0,
       std::vector<std::int64_t>{t0, t0 + 900'000'001, t0 + 1'800'000'002},
       {}},
      {"day", pq::PhysicalType::Int32, pq::LogicalType::date(), 0,
       std::vector<std::int32_t>{20423, 0, 20424}, one_blank},
      {"ev_tz", pq::PhysicalType::Int64, pq::LogicalType::timestamp(pq::TimeUnit::Micros, true), 0,
       std::vector<std::int64_t>{t0 - 33'300'543'334, 0, t0 + 1}, one_blank},
      {"tod", pq::PhysicalType::Int64, pq::LogicalType::time(pq::TimeUnit::Micros, false), 0,
       std::vector<std::int64_t>{28'861'000'001, 0, 86'399'999'999}, one_blank},
      {"V", pq::PhysicalType::Double, {}, 0, std::vector<double>{230.5, 231, 229.75}, {}}};
  const auto source = home.path() / "feeder.parquet";
  pq::write_parquet_file(source, table);
  const auto file = open_and_wait(source);
  ASSERT_TRUE(file);
  const auto before = channels(*file->model());
  ASSERT_EQ(before.size(), 5u);
  export_through_the_menu(*file, "csv", "export");
  // The source's own format proposes another name than the source's.
  export_through_the_menu(*file, "parquet", "export", "feeder-export.parquet");
  ui.save_screenshot("export_of_times_done");

  const auto reopened = open_and_wait(home.path() / "export.parquet");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->model()->metadata.start_time(), file->model()->metadata.start_time());
  const auto after = channels(*reopened->model());
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, held] : before) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(after.contains(name));
    const auto& [type, measure, kind, values] = held;
    const auto& [type_after, measure_after, kind_after, values_after] = after.at(name);
    EXPECT_EQ(type_after, type);
    EXPECT_EQ(measure_after, measure);
    EXPECT_EQ(kind_after, kind);
    EXPECT_THAT(values_after, ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), values));
  }
  EXPECT_EQ(std::get<data::TimeKind>(before.at("ev_tz")).zoned, true);
  EXPECT_EQ(std::get<data::TimeKind>(before.at("day")).of, data::TimeKind::Of::Date);
  EXPECT_EQ(std::get<data::TimeKind>(before.at("tod")).of, data::TimeKind::Of::TimeOfDay);

  EXPECT_EQ(test::read_file(home.path() / "export.csv"),
            "time,V,day,ev_tz,tod\n"
            "2026-01-01 00:00:00.123457,230.5,2025-12-01,2025-12-31 14:44:59.580123+00:00,"
            "08:01:01.000001\n"
            "2026-01-01 00:15:00.123458,231,,,\n"
            "2026-01-01 00:30:00.123459,229.75,2025-12-02,2026-01-01 00:00:00.123458+00:00,"
            "23:59:59.999999\n");
  const auto csv = open_and_wait(home.path() / "export.csv");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->model()->metadata.start_time(), file->model()->metadata.start_time());
  const std::string axis(data::index_column_name);
  const auto through_csv = channels(*csv->model());
  EXPECT_THAT(std::get<3>(through_csv.at(axis)),
              ::testing::ElementsAreArray(std::get<3>(before.at(axis))));
  // Its dates, zoned date-times and times of day read back as what they are, each value the same.
  for (const char* name : {"day", "ev_tz", "tod"}) {
    SCOPED_TRACE(std::string(name) + " through CSV");
    ASSERT_TRUE(through_csv.contains(name));
    EXPECT_EQ(std::get<2>(through_csv.at(name)), std::get<2>(before.at(name)));
    EXPECT_THAT(
        std::get<3>(through_csv.at(name)),
        ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), std::get<3>(before.at(name))));
  }
}

// A CSV of durations written as elapsed time (past a day, and to the microsecond), exported
// through the menu to Parquet and to CSV and opened again in the window: each is the same 64-bit
// duration channel, every value to the bit, loaded whole (`lazy` false) or read on demand.
void ExportFileTest::export_durations_and_open_them_again(bool lazy) {
  const auto source = home.path() / "outages.csv";
  test::write_file(source,
                   "Time,outage,call_duration,V\n"
                   "2026-01-01 00:00:00,102:11:59.654321,25:01:07.037,1\n"
                   "2026-01-01 00:15:00,0:37:00,0:00:00.000001,2\n"
                   "2026-01-01 00:30:00,26:00:00.5,90:00:00.123456,3\n");
  const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
  const auto file = open_and_wait(source, lazy);
  ASSERT_TRUE(file);
  const auto before = channels(*file->model());
  for (const char* name : {"outage", "call_duration"}) {
    ASSERT_TRUE(before.contains(name));
    EXPECT_EQ(std::get<data::DataType>(before.at(name)), data::DataType::Float64);
    EXPECT_EQ(std::get<data::TimeKind>(before.at(name)).of, data::TimeKind::Of::Duration);
  }
  export_through_the_menu(*file, "parquet", "durations");
  export_through_the_menu(*file, "csv", "durations", "outages-export.csv");
  for (const char* fmt : {"parquet", "csv"}) {
    SCOPED_TRACE(fmt);
    const test::ScopedPreferences eager{{"lazy_load_threshold_mb", 1024}};
    const auto reopened = open_and_wait(home.path() / (std::string("durations.") + fmt));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(channels(*reopened->model()), before);
  }
  ui.save_screenshot("export_of_durations_done");
}

TEST_F(ExportFileTest, ExportedDurationsOpenAsTheSameDurations) {
  export_durations_and_open_them_again(false);
}

TEST_F(ExportFileTest, ExportedDurationsReadOnDemandOpenAsTheSameDurations) {
  export_durations_and_open_them_again(true);
}

// A Parquet file of nanosecond stamps from 2024-01-01 00:00:00.123456780, which no microsecond
// and no double of seconds since 1970 holds, with a nanosecond date-time channel: exported
// through the menu to CSV and to Parquet, loaded whole (`lazy` false) or read on demand, every
// stamp is written with the nanoseconds it was read with.
void ExportFileTest::export_nanoseconds_from_a_start_between_microseconds(bool lazy) {
  namespace pq = formats::parquet;
  constexpr std::int64_t t0 = 1'704'067'200'123'456'780;
  const std::vector<std::int64_t> stamps{t0, t0 + 1'000'000'001, t0 + 2'000'000'002};
  const std::vector<std::int64_t> events{t0 + 864'197'540, t0 - 1, t0 + 2'864'197'542};
  pq::Table table;
  table.num_rows = 3;
  const pq::LogicalType nanos = pq::LogicalType::timestamp(pq::TimeUnit::Nanos, false);
  table.columns = {{"ts", pq::PhysicalType::Int64, nanos, 0, stamps, {}},
                   {"ev", pq::PhysicalType::Int64, nanos, 0, events, {}},
                   {"V", pq::PhysicalType::Double, {}, 0, std::vector<double>{1, 2, 3}, {}}};
  const auto source = home.path() / "stamps.parquet";
  pq::write_parquet_file(source, table);
  const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
  const auto file = open_and_wait(source, lazy);
  ASSERT_TRUE(file);
  export_through_the_menu(*file, "csv", "stamps");
  // The source's own format proposes another name than the source's.
  export_through_the_menu(*file, "parquet", "nanoseconds", "stamps-export.parquet");
  ui.save_screenshot("export_of_nanoseconds_done");

  EXPECT_EQ(test::read_file(home.path() / "stamps.csv"),
            "time,V,ev\n"
            "2024-01-01 00:00:00.123456780,1,2024-01-01 00:00:00.987654320\n"
            "2024-01-01 00:00:01.123456781,2,2024-01-01 00:00:00.123456779\n"
            "2024-01-01 00:00:02.123456782,3,2024-01-01 00:00:02.987654322\n");
  const auto written = pq::ParquetFile::open(home.path() / "nanoseconds.parquet").read();
  for (const auto& [name, values] : {std::pair{"time", stamps}, std::pair{"ev", events}}) {
    SCOPED_TRACE(name);
    const auto* column = written.find(name);
    ASSERT_TRUE(column);
    EXPECT_EQ(column->logical_type.unit, pq::TimeUnit::Nanos);
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(column->data), values);
  }
}

TEST_F(ExportFileTest, ExportedNanosecondsKeepEveryDigitOfAStartBetweenMicroseconds) {
  export_nanoseconds_from_a_start_between_microseconds(false);
}

TEST_F(ExportFileTest, ExportedNanosecondsReadOnDemandKeepEveryDigitOfAStartBetweenMicroseconds) {
  export_nanoseconds_from_a_start_between_microseconds(true);
}

// A CSV whose stamps write their offset only from data row 2,000 on, opened in the window, loaded
// whole or read on demand: its axis is zoned, told of the 1,999 stamps read as UTC, and exported
// through the menu to Parquet it is a TIMESTAMP adjusted to UTC holding every instant read.
void ExportFileTest::export_a_zone_that_appears_at_row_2000(bool lazy) {
  namespace pq = formats::parquet;
  // From 2024-01-01 00:00 UTC a second a row; the zoned stamps write +01:00, an hour on.
  std::string csv = "Time,V\n";
  std::vector<std::int64_t> micros;
  for (int row = 1; row <= 3'000; ++row) {
    const int written = row - 1 + (row >= 2'000 ? 3'600 : 0);
    csv += fmt::format("2024-01-01 {:02}:{:02}:{:02}{},{}\n", written / 3'600, written / 60 % 60,
                       written % 60, row >= 2'000 ? "+01:00" : "", row);
    micros.push_back((1'704'067'200LL + row - 1) * 1'000'000);
  }
  const std::string name = lazy ? "zoned late on demand.csv" : "zoned late.csv";
  test::write_file(home.path() / name, csv);
  const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
  const auto file = open_and_wait(home.path() / name, lazy);
  ASSERT_TRUE(file);
  EXPECT_TRUE(ui.frames_until(
      [&] {
        return toasted(name +
                       ": 1999 stamp(s) of 'Time' carry no zone and were read as UTC, the first "
                       "'2024-01-01 00:00:00' at data row 1");
      },
      20, "the toast"))
      << ::testing::PrintToString(toast_messages());
  ui.save_screenshot(lazy ? "zone_at_row_2000_on_demand" : "zone_at_row_2000");
  export_through_the_menu(*file, "parquet", "zoned");
  const auto written = pq::ParquetFile::open(home.path() / "zoned.parquet").read();
  const auto* time = written.find("time");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->logical_type, pq::LogicalType::timestamp(pq::TimeUnit::Micros, true));
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(time->data), micros);
}

TEST_F(ExportFileTest, AZoneThatAppearsAtRow2000IsExportedZoned) {
  export_a_zone_that_appears_at_row_2000(false);
}

TEST_F(ExportFileTest, AZoneThatAppearsAtRow2000ReadOnDemandIsExportedZoned) {
  export_a_zone_that_appears_at_row_2000(true);
}

// The export dialog opens in the folder of the file's source, else in the last folder exported
// to; a typed folder that does not exist is refused, and nothing is written anywhere.
TEST_F(ExportFileTest, TheDialogOpensInTheSourcesFolderAndRefusesAFolderThatDoesNotExist) {
  const auto recordings = home.path() / "recordings";
  const auto out = home.path() / "out";
  std::filesystem::create_directories(recordings);
  std::filesystem::create_directories(out);
  test::write_file(recordings / "bay.csv", "Time,IA\n0,1\n1,2\n");
  const auto bay = open_and_wait(recordings / "bay.csv");
  ASSERT_TRUE(bay);
  // The user's files: the program keeps its own state under .trazzo meanwhile.
  const auto listing = [](const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (const std::string name = entry.path().lexically_relative(folder).string();
          !name.starts_with(".trazzo"))
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = listing(home.path());

  auto save = open_export_dialog(*bay, "csv");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->find_as<gui::InputText>("##folder")->value, recordings.string());
  const auto missing = home.path() / "no such folder";
  type_folder(*save, missing);
  ui.click(*save->find("Save"));
  ui.frame(3);
  ui.save_screenshot("export_refuses_missing_folder");
  EXPECT_TRUE(save->state().visible) << "the dialog stays open";
  EXPECT_TRUE(save->find("No such folder: " + missing.string())) << "the dialog tells why";
  ui.frames_for(0.5);
  EXPECT_EQ(listing(home.path()), before) << "nothing was written";

  type_folder(*save, out);
  ui.click(*save->find("Save"));
  const std::string done =
      "Exported '" + bay->label() + "' to " + (out / "bay-export.csv").string();
  ASSERT_TRUE(ui.frames_until([&] { return toasted(done); }, 60.0, "the export's toast"))
      << ::testing::PrintToString(toast_messages());
  EXPECT_TRUE(std::filesystem::exists(out / "bay-export.csv"));

  // A file with no source on disk proposes the folder last exported to.
  const auto bus = open_bus_file();
  ui.frame(3);
  save = open_export_dialog(*bus, "parquet");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->find_as<gui::InputText>("##folder")->value, out.string());
  ui.click(*save->find("Cancel"));
  ASSERT_TRUE(ui.frames_until([&] { return !window_titled("Export to .parquet"); }));
}

// An export in the source's own format proposes another name than the source's, so that one
// "Replace" never writes over it; a file read on demand refuses its source as the target, saying
// why, and leaves it as it was.
TEST_F(ExportFileTest, TheSourceIsNeverProposedAndAFileReadOnDemandKeepsItsSource) {
  const auto recordings = home.path() / "recordings";
  std::filesystem::create_directories(recordings);
  const std::string source_text = "Time,IA\n0,1\n1,2\n";
  test::write_file(recordings / "bay.csv", source_text);
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "read on demand" : "loaded whole");
    const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 1024}};
    const auto bay = open_and_wait(recordings / "bay.csv", lazy);
    ASSERT_TRUE(bay);

    auto save = open_export_dialog(*bay, "parquet");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->find_as<gui::InputText>("##file_name")->value, "bay.parquet");
    ui.click(*save->find("Cancel"));
    ASSERT_TRUE(ui.frames_until([&] { return !window_titled("Export to .parquet"); }));

    save = open_export_dialog(*bay, "csv");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->find_as<gui::InputText>("##folder")->value, recordings.string());
    EXPECT_EQ(save->find_as<gui::InputText>("##file_name")->value, "bay-export.csv");
    if (lazy) ui.save_screenshot("export_proposes_another_name");
    if (!lazy) {
      ui.click(*save->find("Cancel"));
      ASSERT_TRUE(ui.frames_until([&] { return !window_titled("Export to .csv"); }));
      sidebar::close_files({bay});
      continue;
    }
    // The user names the source all the same and says yes to replacing it.
    save->find_as<gui::InputText>("##file_name")->value = "bay.csv";
    ui.click(*save->find("Save"));
    ASSERT_TRUE(ui.frames_until([&] { return window_titled("Replace File") != nullptr; }));
    ui.frame(2);
    ui.click(*window_titled("Replace File")->find("Replace"));
    const std::string refused =
        "Export failed: Trazzo reads bay.csv on demand while the file is open, so it cannot be "
        "replaced; export to another name";
    ASSERT_TRUE(ui.frames_until([&] { return toasted(refused); }, 60.0, "the refusal"))
        << ::testing::PrintToString(toast_messages());
    EXPECT_EQ(test::read_file(recordings / "bay.csv"), source_text);
  }
}

// A path as one word of a shell command.
std::string shell_word(const std::filesystem::path& path) {
  std::string word = "\"";
  word += path.string();
  word += '"';
  return word;
}

// What DuckDB, an independent reader, makes of the time column of each file: its type, then its
// times in microseconds since 1970. Empty when Node.js or the reader is not installed.
std::vector<std::string> read_by_duckdb(const std::vector<std::filesystem::path>& files) {
  const std::filesystem::path peer =
      std::filesystem::path(TRAZZO_SOURCE_DIR) / "tests" / "formats" / "parquet" / "peer";
  std::string install = shell_word(peer / "install.sh");
  install += " >/dev/null 2>&1";
  if (std::system(install.c_str()) != 0) return {};
  std::string command = "node ";
  command += shell_word(peer / "read_times.mjs");
  for (const auto& file : files) {
    command += ' ';
    command += shell_word(file);
  }
  std::vector<std::string> lines;
  if (FILE* out = popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, out)) lines.emplace_back(line, std::strcspn(line, "\n"));
    pclose(out);
  }
  return lines;
}

// A recording on a date-time axis exports its own times, not seconds from its first stamp:
// the program reads the export back on the same dates, and so does an independent reader.
TEST_F(ExportFileTest, ADateTimeFileExportsItsAbsoluteTimesInBothFormats) {
  test::write_file(home.path() / "recorder_bay12.csv",
                   "Time,IA_A\n2026-03-15 09:30:00.0000,-143.828\n2026-03-15 09:30:00.0005,-140.5\n"
                   "2026-03-15 09:30:00.0010,-137.25\n");
  const auto file = open_and_wait(home.path() / "recorder_bay12.csv");
  ASSERT_TRUE(file);
  // The CSV export would name the recording itself: another name is proposed.
  export_through_the_menu(*file, "csv", "bay12_export", "recorder_bay12-export.csv");
  export_through_the_menu(*file, "parquet", "bay12_export");

  const std::vector<std::filesystem::path> exports{home.path() / "bay12_export.csv",
                                                   home.path() / "bay12_export.parquet"};
  EXPECT_EQ(test::read_file(exports[0]),
            "time,IA_A\n2026-03-15 09:30:00.0000,-143.828\n2026-03-15 09:30:00.0005,-140.5\n"
            "2026-03-15 09:30:00.0010,-137.25\n");
  for (const auto& path : exports) {
    SCOPED_TRACE(path.filename().string());
    const data::LoadResult read = test::datasets(loaders::load_file(path));
    ASSERT_TRUE(read.metadata_list && !read.metadata_list->empty() && (*read.metadata_list)[0]);
    EXPECT_TRUE((*read.metadata_list)[0]->is_datetime());
    EXPECT_EQ((*read.metadata_list)[0]->start_time(), 1773567000.0) << "2026-03-15 09:30:00";
  }
  const auto peer = read_by_duckdb(exports);
  if (peer.empty()) GTEST_SKIP() << "Node.js and DuckDB are needed for the independent reading";
  const std::string times = " 1773567000000000 1773567000000500 1773567000001000";
  EXPECT_THAT(peer, ElementsAre("TIMESTAMP" + times, "TIMESTAMP" + times));
}

}  // namespace
}  // namespace trazzo::app
