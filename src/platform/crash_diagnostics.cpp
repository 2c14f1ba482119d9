#include "platform/crash_diagnostics.hpp"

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
CrashLog open_crash_log() {
  std::filesystem::create_directories(core::logs_folder());
  return CrashLog::open(core::crash_log_path());
}
}  // namespace

CrashDiagnostics::CrashDiagnostics(std::function<core::RunningCallback()> running_callback)
    : log_(open_crash_log()) {
  if (crash_logging_enabled()) install_fatal_error_handler(log_.fd());

  core::FreezeWatchdog::Config config;
  if (running_callback) config.running_callback = std::move(running_callback);
  config.dump = [this](std::string_view header) { write_freeze_dump(log_, header); };
  config.on_thread_start = [] { set_current_thread_name("freeze_watchdog"); };
  watchdog_ = std::make_unique<core::FreezeWatchdog>(std::move(config));
  watchdog_->start();
}

}  // namespace trazzo::platform
