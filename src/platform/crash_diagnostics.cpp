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

void write_freeze_dump(const CrashLog& log, const std::string& header) {
  log.write(header);
  dump_all_thread_stacks(log.fd());
}

std::unique_ptr<CrashDiagnostics> CrashDiagnostics::start(std::function<core::RunningCallback()> running_callback) {
  std::filesystem::create_directories(core::logs_folder());
  std::unique_ptr<CrashDiagnostics> diagnostics(new CrashDiagnostics(CrashLog::open(core::crash_log_path())));
  if (crash_logging_enabled()) install_fatal_error_handler(diagnostics->log_.fd());

  core::FreezeWatchdog::Config config;
  if (running_callback) config.running_callback = std::move(running_callback);
  config.dump = [log = &diagnostics->log_](const std::string& header) { write_freeze_dump(*log, header); };
  config.on_thread_start = [] { set_current_thread_name("freeze_watchdog"); };
  diagnostics->watchdog_ = std::make_unique<core::FreezeWatchdog>(std::move(config));
  diagnostics->watchdog_->start();
  return diagnostics;
}

}  // namespace trazzo::platform
