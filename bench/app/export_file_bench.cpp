// Export File the way a user takes it, in the main window wired as the program wires it and run
// by the program's frame loop: the CSV of 1 M rows with ten channels, three of them date-times
// (the input of file_export_peak), opened as the command line opens it; then, for each export, a
// right click on its row, "Export File" > "Export to .<format>", the program's own save dialog
// and a click on Save. Prints per export the seconds from the release of the button on Save to
// the file written and to the toast that tells of it, and their medians. With --busy N, N threads
// at normal priority keep the processors busy from the click to the toast, as other programs on a
// loaded machine do; run it inside a few processors so as not to load a shared machine:
//   xvfb-run -a taskset -c 4,5 export_file_bench parquet --busy 2 [EXPORTS]
// Run under xvfb-run; the input is written into the system's temporary folder on the first run
// and kept there for the next.
//
// Medians of 10, new against 953f6a8e, in turn, seconds to the file written (to the toast):
//   busy in two processors (taskset -c 4,5, --busy 2), to Parquet  0.24 (0.26) / 0.48 (0.49)
//                                                      to CSV      0.79 (0.80) / 0.80 (0.81)
//   quiet,                                             to Parquet  0.06 (0.07) / 0.08 (0.08)
//                                                      to CSV      0.37 (0.38) / 0.37 (0.37)
// The program itself under Xvfb, driven by xdotool, busy alike, from its click on Save to the
// Parquet file written (the tool's own start included), medians of 9, new / 953f6a8e / 30b87cf5:
// 0.24 / 0.43 / 0.36 s; quiet 0.10 s each.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/main_window.hpp"
#include "core/app_context.hpp"
#include "core/scope_guard.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/menu.hpp"
#include "loaders/file_export_input.hpp"
#include "main_window_session.hpp"

namespace {

using namespace trazzo;

std::shared_ptr<gui::Window> window_titled(bench::Session& session, std::string_view title) {
  for (const auto& child : session.viewport().root().children())
    if (auto found = std::dynamic_pointer_cast<gui::Window>(child);
        found && found->display_label() == title && found->state().visible)
      return found;
  return nullptr;
}

void click(bench::Session& session, const gui::Item& item, int button = 0) {
  session.move(item.state().rect.center());
  session.press(true, button);
  session.press(false, button);
}

bool toasted(const std::string& message) {
  const auto& toasts = gui::toasts().toasts();
  return std::ranges::any_of(toasts, [&](const auto& toast) { return toast->message == message; });
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::string format = args.empty() ? "" : std::string(args[0]);
  int busy = 0;
  int exports = 5;
  bool understood = format == "csv" || format == "parquet";
  for (std::size_t i = 1; understood && i < args.size(); ++i) {
    if (args[i] == "--busy" && i + 1 < args.size())
      busy = std::atoi(std::string(args[++i]).c_str());
    else if (const int count = std::atoi(std::string(args[i]).c_str()); count > 0)
      exports = count;
    else
      understood = false;
  }
  if (!understood) {
    std::fprintf(stderr, "usage: export_file_bench csv|parquet [--busy N] [EXPORTS]\n");
    return 2;
  }
  const auto folder = bench::bench_folder("file_export_bench");
  const auto input = folder / "trazzo_file_export_peak_input.csv";
  if (!std::filesystem::exists(input)) bench::write_file_export_input(input);

  bench::Session session("export_file_bench", bench::Session::Wiring::program);
  const core::ScopedOverride<std::shared_ptr<platform::FileDialog>> dialog{
      core::app().services<app::ShellServices>().file_dialog,
      std::shared_ptr<platform::FileDialog>(std::make_shared<gui::InProgramFileDialog>())};
  const auto file = session.load_and_open(input);
  session.rest(1.0);

  const std::string title = "Export to ." + format;
  std::vector<double> written_s, toast_s;
  for (int round = 0; round < exports; ++round) {
    // A name of its own, so that its toast is its own.
    const auto target = folder / ("exported-" + std::to_string(round + 1) + "." + format);
    const std::string done = "Exported '" + file->label() + "' to " + target.string();
    std::filesystem::remove(target);
    click(session, *file, 1);
    std::shared_ptr<gui::Popup> menu;
    session.passes_until(
        [&] {
          menu = file->find_as<gui::Popup>("menu");
          return menu && menu->is_open() && menu->state().visible;
        },
        10, "the file's menu");
    const auto submenu = menu->find_as<gui::Menu>("Export File");
    session.move(submenu->state().rect.center());
    std::shared_ptr<gui::Item> entry;
    session.passes_until(
        [&] {
          entry = submenu->find(title);
          return submenu->is_open() && entry && entry->state().visible;
        },
        10, "the Export File submenu");
    session.move({entry->state().rect.min.x + 4, submenu->state().rect.center().y});
    click(session, *entry);
    std::shared_ptr<gui::Window> save;
    session.passes_until([&] { return (save = window_titled(session, title)) != nullptr; }, 10,
                         "the save dialog");
    const auto folder_field = save->find_as<gui::InputText>("##folder");
    folder_field->value = folder.string();
    for (const auto& fn : folder_field->hooks.callback.fns()) fn(*folder_field);
    session.passes(3);
    save->find_as<gui::InputText>("##file_name")->value = target.stem().string();
    const auto button = save->find("Save");
    session.move(button->state().rect.center());
    session.press(true);

    std::atomic<bool> exporting{true};
    std::vector<std::jthread> busy_threads;
    for (int i = 0; i < busy; ++i)
      busy_threads.emplace_back([&] {
        while (exporting.load(std::memory_order_relaxed)) {
        }
      });
    const auto start = bench::Session::Clock::now();
    const auto since = [&] {
      return std::chrono::duration<double>(bench::Session::Clock::now() - start).count();
    };
    // The file takes its name when whole: a look every half millisecond sees when.
    std::atomic<double> written{0};
    std::jthread watcher([&](std::stop_token stop) {
      while (!stop.stop_requested() && !std::filesystem::exists(target))
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      written = since();
    });
    session.press(false);
    session.passes_until([&] { return toasted(done); }, 120, "the export's toast");
    toast_s.push_back(since());
    watcher.join();
    written_s.push_back(written);
    exporting = false;
    busy_threads.clear();
    std::printf("export %d written_s %.3f toast_s %.3f\n", round + 1, written.load(),
                toast_s.back());
    std::fflush(stdout);
    std::filesystem::remove(target);
    session.rest(1.0);
  }
  std::printf("%s busy %d exports %d median written_s %.3f toast_s %.3f\n", format.c_str(), busy,
              exports, median(written_s), median(toast_s));
  return 0;
}
