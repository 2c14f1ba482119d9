#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/freeze_watchdog.hpp"
#include "platform/crash_log.hpp"

namespace trazzo::platform {

// Where the crash log was opened: `path` (empty when nowhere could be opened), and when that
// is not ~/.trazzo/logs/faulthandler.log, why that could not be opened.
struct CrashLogPlace {
  std::filesystem::path path;
  std::string why_not_usual;
};

// The safety nets set up early at start-up: the crash log ~/.trazzo/logs/faulthandler.log
// (trimmed; trazzo-faulthandler.log in the temporary folder when that cannot be opened, or
// none), the fatal-error handler (when the setting crash_logging_enabled is on, or can't be
// read) and the freeze watchdog, which dumps every thread's stack once per freeze.
class CrashDiagnostics {
 public:
  // Sets everything up; `running_callback` reports the UI-queue entry running longest right
  // now. Keep the object for the whole run.
  explicit CrashDiagnostics(std::function<core::RunningCallback()> running_callback);
  CrashDiagnostics(const CrashDiagnostics&) = delete;
  CrashDiagnostics& operator=(const CrashDiagnostics&) = delete;

  const CrashLog& log() const { return log_; }
  const CrashLogPlace& place() const { return place_; }

 private:
  CrashLogPlace place_;
  CrashLog log_;
  std::unique_ptr<core::FreezeWatchdog> watchdog_;
};

// The freeze watchdog's dump: the header, then the stacks of all threads.
void write_freeze_dump(const CrashLog& log, std::string_view header);

}  // namespace trazzo::platform
