#include "platform/crash_diagnostics.hpp"

#include <system_error>

#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "platform/thread.hpp"
#include "platform/thread_dump.hpp"

namespace trazzo::platform {
namespace {

bool crash_logging_enabled() {
  try {
    const auto value = core::preferences().get("crash_logging_enabled", true);
    return !value.is_boolean() || value.get<bool>();
  } catch (...) {
    return true;
  }
}

}  // namespace

void write_freeze_dump(const CrashLog& log, std::string_view header) {
  log.write(header);
  dump_all_thread_stacks(log.fd());
}

namespace {

// The crash log in the logs folder; when that cannot be opened (a read-only or missing home,
// a file left there by another account), one in the temporary folder; else none.
CrashLog open_crash_log(CrashLogPlace& place) {
  try {
    std::filesystem::create_directories(core::logs_folder());
    CrashLog log = CrashLog::open(core::crash_log_path());
    place.path = core::crash_log_path();
    return log;
  } catch (const std::system_error& e) {
    place.why_not_usual = e.code().message();
  }
  try {
    const auto path = std::filesystem::temp_directory_path() / "trazzo-faulthandler.log";
    CrashLog log = CrashLog::open(path, crash_log_max_bytes, /*follow_links=*/false);
    place.path = path;
    return log;
  } catch (const std::exception&) {
    return CrashLog();
  }
}

}  // namespace

CrashDiagnostics::CrashDiagnostics(std::function<core::RunningCallback()> running_callback)
    : log_(open_crash_log(place_)) {
  if (crash_logging_enabled()) install_fatal_error_handler(log_.fd());

  core::FreezeWatchdog::Config config;
  if (running_callback) config.running_callback = std::move(running_callback);
  config.dump = [this](std::string_view header) { write_freeze_dump(log_, header); };
  config.on_thread_start = [] { set_current_thread_name("freeze_watchdog"); };
  watchdog_ = std::make_unique<core::FreezeWatchdog>(std::move(config));
  watchdog_->start();
}

}  // namespace trazzo::platform
