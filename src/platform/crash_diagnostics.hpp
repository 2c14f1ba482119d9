#pragma once

#include <functional>
#include <memory>

#include "core/freeze_watchdog.hpp"
#include "platform/crash_log.hpp"

namespace trazzo::platform {

// The safety nets set up early at start-up: the crash log ~/.trazzo/logs/faulthandler.log
// (trimmed), the fatal-error handler (when the setting crash_logging_enabled is on, or can't
// be read) and the freeze watchdog, which dumps every thread's stack once per freeze.
class CrashDiagnostics {
 public:
  // `running_callback` reports the UI-queue entry running longest right now.
  static std::unique_ptr<CrashDiagnostics> start(std::function<core::RunningCallback()> running_callback);

  const CrashLog& log() const { return log_; }

 private:
  explicit CrashDiagnostics(CrashLog log) : log_(std::move(log)) {}

  CrashLog log_;
  std::unique_ptr<core::FreezeWatchdog> watchdog_;
};

// The freeze watchdog's dump: the header, then the stacks of all threads.
void write_freeze_dump(const CrashLog& log, const std::string& header);

}  // namespace trazzo::platform
