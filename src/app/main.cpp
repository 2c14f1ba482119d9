// Trazzo: sets up logging, the proxy and the crash diagnostics, opens the main window and runs
// the frame loop until the user quits through the unsaved-changes guard.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/command_line.hpp"
#include "app/main_window.hpp"
#include "app/program_wiring.hpp"
#include "app/software_gl.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/process_exit.hpp"
#include "core/proxy.hpp"
#include "core/utf8_path.hpp"
#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/widgets.hpp"
#include "perf/callback_stats.hpp"
#include "platform/crash_diagnostics.hpp"
#include "platform/memory.hpp"
#include "platform/secret_store.hpp"
#include "platform/system_info.hpp"

namespace {

using namespace trazzo;

const auto process_start = std::chrono::steady_clock::now();

int run_proxy_report() {
  platform::install_platform_secret_store();
  std::string report = core::build_proxy_report();
  const auto path = core::user_folder() / "proxy_report.txt";
  try {
    core::write_file_atomically(path, report);
  } catch (const std::exception& e) {
    report += fmt::format("\n\n(could not write {}: {})", path.string(), e.what());
  }
  std::cout << report << "\n" << std::flush;
  return 0;
}

std::unique_ptr<gui::Context> create_context(char** argv) {
  try {
    return std::make_unique<gui::Context>(
        gui::ViewportOptions{.title = "Untitled - Trazzo", .min_width = 400});
  } catch (const std::runtime_error& e) {
    if (!app::is_opengl_failure(e.what())) throw;
    app::restart_with_software_rendering(argv);
    throw;
  }
}

int run(int argc, char** argv) {
  platform::return_large_blocks_to_system();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  if (app::wants_proxy_report(arguments)) return run_proxy_report();
  // The usage and command-line errors print alone: nothing is logged before the arguments hold.
  const auto parsed = app::parse_command_line(arguments, "trazzo");
  if (!parsed.args) {
    (parsed.exit_status == 0 ? std::cout : std::cerr) << parsed.output;
    return parsed.exit_status;
  }
  const app::CommandLine& args = *parsed.args;

  const core::Logger& log = core::debug_logger();
  // The proxy password and token come from the desktop's Secret Service from here on, and the
  // proxy setting applies to every request.
  app::set_up_process();
  // The freeze watchdog names the UI-queue entry running now, as the performance readout does.
  platform::CrashDiagnostics diagnostics([] { return perf::callback_stats().current(); });

  gui::enable_button_cursor_globally();
  auto context = create_context(argv);
  gui::Viewport& viewport = context->viewport();
  gui::Appearance appearance;
  app::set_up_window(*context, appearance);
  log.info("Trazzo application started successfully");
  log.info("Logger system initialized");
  const bool exit_after_first_frame = std::getenv("TRAZZO_EXIT_AFTER_FIRST_FRAME") != nullptr;
  const app::WindowHooks window_hooks =
      app::wire_window_hooks(viewport, appearance, [&viewport, exit_after_first_frame] {
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - process_start)
                              .count();
        core::perf_logger().info("First frame presented {:.1f} ms after start", ms);
        if (exit_after_first_frame) {
          std::cout << fmt::format("first_frame_ms {:.3f}\n", ms) << std::flush;
          viewport.close();
        }
      });
  app::ProgramStart start{
      .test_update = args.test_update, .files = {}, .crash_log = diagnostics.place()};
  for (const std::string& file : args.files) start.files.push_back(core::path_from_utf8(file));
  app::wire_program_window(*context, appearance, start);
  std::ostringstream thread_id;
  thread_id << std::this_thread::get_id();
  log.info("thread: {}", thread_id.str());

  context->loop().run();
  app::shut_down_program();
  core::flush_logs();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    status = run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "Trazzo could not start: " << e.what() << "\n";
    status = 1;
  }
  trazzo::core::end_process(status);
}
