#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace spdlog {
class logger;
}

namespace trazzo::core {

enum class LogLevel { debug = 10, info = 20, warning = 30, error = 40 };

// "DEBUG", "INFO", "WARNING" or "ERROR".
std::string_view level_name(LogLevel level);

struct LogRecord {
  std::chrono::system_clock::time_point time;
  LogLevel level = LogLevel::info;
  std::string_view category;
  std::string_view message;  // may be followed by a failure report on further lines
};

// "[2025-03-04 14:03:27] [WARNING] [PLATFORM] message\n", local time.
std::string format_file_line(const LogRecord& record);
// The same for standard error: "[14:03:27] [WARNING] [PLATFORM] message\n", with the time in
// green, the level bracket in its level's colour and the category in cyan.
std::string format_console_line(const LogRecord& record);

// The kind and text of a failure, one line per nested cause: "std::runtime_error: boom".
std::string describe_failure(const std::exception_ptr& failure);

// The setting log_rotation_mb as whole megabytes: a number is truncated toward zero, a text
// holding a whole number (blanks around it allowed) is that number, anything else is 5.
std::int64_t rotation_megabytes(const nlohmann::ordered_json& value);

// The log file trazzo.log in `folder`, rotated before a line would take it past `limit_bytes`:
// the full file is renamed trazzo.<creation time>.log and only the newest rotated file is
// kept. Not thread-safe: one writer thread owns it.
class LogFile {
 public:
  LogFile(std::filesystem::path folder, std::int64_t limit_bytes);
  void write(std::string_view line);
  const std::filesystem::path& path() const { return path_; }

 private:
  void open();
  void rotate();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::int64_t limit_;
  std::ofstream out_;
  std::int64_t size_ = 0;
  std::chrono::system_clock::time_point created_;
};

// A handle that writes records of one category to standard error (all levels) and to the log
// file (INFO and above). Cheap to copy, usable from any thread; a logging call never throws
// and never waits for a write: one writer thread writes both, in the order the records came.
// The category's backend and the sinks live as long as the process and the handle has nothing
// to destroy, so a thread still logging as the program exits (a pool's last task, a thread
// nobody joins) writes through a live logger whatever static objects have gone by then.
class Logger {
 public:
  explicit Logger(spdlog::logger& backend) : backend_(&backend) {}

  void log(LogLevel level, std::string_view message) const noexcept;
  void debug(std::string_view message) const noexcept { log(LogLevel::debug, message); }
  void info(std::string_view message) const noexcept { log(LogLevel::info, message); }
  void warning(std::string_view message) const noexcept { log(LogLevel::warning, message); }
  void error(std::string_view message) const noexcept { log(LogLevel::error, message); }

  template <class... Args>
  requires(sizeof...(Args) > 0) void debug(fmt::format_string<Args...> f,
                                           Args&&... args) const noexcept {
    log_formatted(LogLevel::debug, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  requires(sizeof...(Args) > 0) void info(fmt::format_string<Args...> f,
                                          Args&&... args) const noexcept {
    log_formatted(LogLevel::info, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  requires(sizeof...(Args) > 0) void warning(fmt::format_string<Args...> f,
                                             Args&&... args) const noexcept {
    log_formatted(LogLevel::warning, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  requires(sizeof...(Args) > 0) void error(fmt::format_string<Args...> f,
                                           Args&&... args) const noexcept {
    log_formatted(LogLevel::error, f, std::forward<Args>(args)...);
  }

  // An ERROR record carrying `failure`'s report on the lines after the message.
  void error_with(std::string_view message, const std::exception_ptr& failure) const noexcept;
  // An ERROR record carrying the exception being handled (call inside a catch block).
  void exception(std::string_view message) const noexcept;

  const std::string& category() const;

 private:
  template <class... Args>
  void log_formatted(LogLevel level, fmt::format_string<Args...> f, Args&&... args) const noexcept {
    try {
      log(level, fmt::format(f, std::forward<Args>(args)...));
    } catch (...) {
    }
  }

  spdlog::logger* backend_;
};

// Hands every record to `observer` while the object lives, in the thread that logs it, at
// every level (tests read what was logged through it).
class ScopedLogObserver {
 public:
  using Observer = std::function<void(const LogRecord&)>;
  explicit ScopedLogObserver(Observer observer);
  ~ScopedLogObserver();
  ScopedLogObserver(const ScopedLogObserver&) = delete;
  ScopedLogObserver& operator=(const ScopedLogObserver&) = delete;

 private:
  std::uint64_t id_;
};

// Sets up standard error and ~/.trazzo/logs/trazzo.log once per process; later calls do
// nothing. The rotation size is read from the settings store.
void configure_logger();
// A logger bound to `category`; configures logging first when needed.
Logger get_logger(std::string_view category);
// Waits until every record logged so far has been written to standard error and the log file.
void flush_logs();

// The shared loggers of the program.
const Logger& error_logger();     // "ERROR"
const Logger& debug_logger();     // "DEBUG"
const Logger& perf_logger();      // "PERFORMANCE"
const Logger& throttle_logger();  // "THROTTLE"

}  // namespace trazzo::core
