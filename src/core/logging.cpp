#include "core/logging.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>
#include <vector>

#include <fmt/chrono.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "core/log_muting.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/strings.hpp"
#include "core/type_name.hpp"

namespace trazzo::core {
namespace {

constexpr std::int64_t bytes_per_megabyte = 1'000'000;
constexpr std::int64_t default_rotation_megabytes = 5;

std::tm local_time(std::chrono::system_clock::time_point time) {
  return fmt::localtime(std::chrono::system_clock::to_time_t(time));
}

std::string_view level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "\x1b[1m\x1b[34m";
    case LogLevel::info:
      return "\x1b[1m";
    case LogLevel::warning:
      return "\x1b[1m\x1b[33m";
    case LogLevel::error:
      return "\x1b[1m\x1b[31m";
  }
  return "";
}

LogLevel from_backend(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return LogLevel::debug;
    case spdlog::level::info:
      return LogLevel::info;
    case spdlog::level::warn:
      return LogLevel::warning;
    default:
      return LogLevel::error;
  }
}

spdlog::level::level_enum to_backend(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return spdlog::level::debug;
    case LogLevel::info:
      return spdlog::level::info;
    case LogLevel::warning:
      return spdlog::level::warn;
    case LogLevel::error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

LogRecord to_record(const spdlog::details::log_msg& msg) {
  return {msg.time, from_backend(msg.level),
          std::string_view(msg.logger_name.data(), msg.logger_name.size()),
          std::string_view(msg.payload.data(), msg.payload.size())};
}

// Standard error and the log file are written by one writer thread, in the order the records
// came: a thread that logs formats its line and queues it, so that it never waits for a write,
// nor for another thread that a busy machine stopped in the middle of one (the UI thread
// logging beside a background worker). Made once and never destroyed, nor its thread ended:
// threads may log until the process ends.
class LineWriter {
 public:
  enum class To { console, file };

  LineWriter() : writer_([this] { write_loop(); }) {}

  void open_file(LogFile file) {
    std::lock_guard lock(mutex_);
    file_.emplace(std::move(file));
  }

  void push(To to, std::string line) {
    {
      std::lock_guard lock(mutex_);
      // After the close at the exit nothing is left to wait for: standard error is written at
      // once, and the file is gone.
      if (!closed_) {
        lines_.emplace_back(to, std::move(line));
        ++queued_;
      } else if (to == To::console) {
        std::fwrite(line.data(), 1, line.size(), stderr);
      }
    }
    changed_.notify_all();
  }

  // Lines queued meanwhile do not make the wait longer.
  void wait_until_written() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    changed_.wait(lock, [this, target] { return written_ >= target; });
  }

  // At the exit: writes out the lines queued so far and closes the file, so that its folder can
  // go (a test program's temporary home).
  void close() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return written_ == queued_; });
    closed_ = true;
    file_.reset();
  }

 private:
  void write_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !lines_.empty(); });
      auto [to, line] = std::move(lines_.front());
      lines_.pop_front();
      // Only this thread touches the file while it is open; close waits for it.
      LogFile* file = to == To::file && file_ ? &*file_ : nullptr;
      lock.unlock();
      if (to == To::console) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      } else if (file) {
        try {
          file->write(line);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "Logging error: cannot write %s: %s\n",
                       file->path().string().c_str(), e.what());
        }
      }
      lock.lock();
      ++written_;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<To, std::string>> lines_;
  std::optional<LogFile> file_;
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  bool closed_ = false;
  std::thread writer_;
};

LineWriter& line_writer() {
  static auto* writer = new LineWriter;
  return *writer;
}

// Standard error, every level. The sinks take no lock of their own: formatting needs none,
// and the writer's queue is locked only to add the line.
class ConsoleSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    line_writer().push(LineWriter::To::console, format_console_line(to_record(msg)));
  }
  void flush_() override {}
};

// The log file.
class FileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    line_writer().push(LineWriter::To::file, format_file_line(to_record(msg)));
  }
  void flush_() override {}
};

// Passes records on to the observers registered at the time.
class ObserverSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  std::uint64_t add(ScopedLogObserver::Observer observer) {
    std::lock_guard lock(observers_mutex_);
    observers_.emplace_back(++last_id_, std::move(observer));
    return last_id_;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(observers_mutex_);
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(observers_mutex_);
    if (observers_.empty()) return;
    const LogRecord record = to_record(msg);
    for (const auto& entry : observers_) entry.second(record);
  }
  void flush_() override {}

 private:
  std::mutex observers_mutex_;
  std::vector<std::pair<std::uint64_t, ScopedLogObserver::Observer>> observers_;
  std::uint64_t last_id_ = 0;
};

// The sinks and every category's backend: never destroyed, like the log file's writer.
struct Sinks {
  std::shared_ptr<ObserverSink> observers = std::make_shared<ObserverSink>();
  std::vector<spdlog::sink_ptr> all;
  std::shared_ptr<FileSink> file;
  std::mutex backends_mutex;
  std::map<std::string, std::unique_ptr<spdlog::logger>, std::less<>> backends;
};

std::mutex configure_mutex;
std::atomic<bool> logger_configured{false};

Sinks& sinks() {
  static auto* instance = new Sinks;
  return *instance;
}

// Registered once the log file is open.
void close_log_file() {
  line_writer().close();
  std::fflush(stderr);
}

std::int64_t rotation_limit_from_settings() {
  try {
    return rotation_megabytes(preferences().get("log_rotation_mb", default_rotation_megabytes)) *
           bytes_per_megabyte;
  } catch (...) {
    return default_rotation_megabytes * bytes_per_megabyte;
  }
}

bool is_rotated_log_name(const std::string& name) {
  return name != "trazzo.log" && name.starts_with("trazzo.") &&
         name.find(".log", 6) != std::string::npos;
}

}  // namespace

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::info:
      return "INFO";
    case LogLevel::warning:
      return "WARNING";
    case LogLevel::error:
      return "ERROR";
  }
  return "ERROR";
}

std::string format_file_line(const LogRecord& record) {
  return fmt::format("[{:%Y-%m-%d %H:%M:%S}] [{}] [{}] {}\n", local_time(record.time),
                     level_name(record.level), record.category, record.message);
}

std::string format_console_line(const LogRecord& record) {
  return fmt::format("\x1b[32m[{:%H:%M:%S}]\x1b[0m {}[{}]\x1b[0m \x1b[36m[{}]\x1b[0m {}\n",
                     local_time(record.time), level_colour(record.level), level_name(record.level),
                     record.category, record.message);
}

std::string describe_failure(const std::exception_ptr& failure) {
  std::string report;
  std::exception_ptr current = failure;
  while (current) {
    if (!report.empty()) report += "\ncaused by ";
    std::exception_ptr nested;
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      report += type_name(typeid(e)) + ": " + e.what();
      try {
        std::rethrow_if_nested(e);
      } catch (...) {
        nested = std::current_exception();
      }
    } catch (...) {
      report += "unknown exception";
    }
    current = nested;
  }
  return report;
}

std::int64_t rotation_megabytes(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isfinite(number) && std::abs(number) < 1e12)
      return static_cast<std::int64_t>(std::trunc(number));
    return default_rotation_megabytes;
  }
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty() &&
        number < 1'000'000'000'000)
      return number;
  }
  return default_rotation_megabytes;
}

LogFile::LogFile(std::filesystem::path folder, std::int64_t limit_bytes)
    : folder_(std::move(folder)), path_(folder_ / "trazzo.log"), limit_(limit_bytes) {
  open();
}

void LogFile::open() {
  std::error_code ec;
  const auto existing = std::filesystem::file_size(path_, ec);
  size_ = ec ? 0 : static_cast<std::int64_t>(existing);
  created_ = std::chrono::system_clock::now();
  if (size_ > 0) {
    const auto written = std::filesystem::last_write_time(path_, ec);
    if (!ec) created_ = std::chrono::file_clock::to_sys(written);
  }
  out_ = std::ofstream(path_, std::ios::binary | std::ios::app);
  if (!out_)
    throw std::system_error(errno, std::generic_category(), "cannot open " + path_.string());
}

void LogFile::write(std::string_view line) {
  if (size_ > 0 && size_ + static_cast<std::int64_t>(line.size()) > limit_) rotate();
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
  size_ += static_cast<std::int64_t>(line.size());
}

void LogFile::rotate() {
  out_.close();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(created_.time_since_epoch()).count() %
      1'000'000;
  const std::string stamp =
      fmt::format("trazzo.{:%Y-%m-%d_%H-%M-%S}_{:06d}", local_time(created_), micros);
  auto rotated = folder_ / (stamp + ".log");
  for (int counter = 2; std::filesystem::exists(rotated); ++counter)
    rotated = folder_ / fmt::format("{}.{}.log", stamp, counter);
  std::error_code ec;
  std::filesystem::rename(path_, rotated, ec);
  if (ec) {
    // Another program holds the file (Windows renames no file open elsewhere): go on in the
    // same file and try again at the next line past the limit.
    open();
    return;
  }

  // Keep only the file just rotated: it is the one changed most recently.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (is_rotated_log_name(name) && entry.path() != rotated)
      std::filesystem::remove(entry.path(), ec);
  }
  open();
}

void Logger::log(LogLevel level, std::string_view message) const noexcept {
  try {
    backend_->log(to_backend(level), spdlog::string_view_t(message.data(), message.size()));
  } catch (...) {
  }
}

void Logger::error_with(std::string_view message,
                        const std::exception_ptr& failure) const noexcept {
  try {
    std::string text(message);
    if (failure) {
      text.push_back('\n');
      text.append(describe_failure(failure));
    }
    log(LogLevel::error, text);
  } catch (...) {
  }
}

void Logger::exception(std::string_view message) const noexcept {
  error_with(message, std::current_exception());
}

const std::string& Logger::category() const { return backend_->name(); }

void configure_logger() {
  if (logger_configured.load(std::memory_order_acquire)) return;
  std::lock_guard lock(configure_mutex);
  if (logger_configured.load(std::memory_order_relaxed)) return;
  Sinks& s = sinks();
  s.all.clear();
  auto console = std::make_shared<ConsoleSink>();
  console->set_level(spdlog::level::debug);
  s.all.push_back(console);
  s.observers->set_level(spdlog::level::debug);
  s.all.push_back(s.observers);
  // Records that bypass the category loggers go nowhere.
  spdlog::default_logger_raw()->sinks().clear();

  // Without a usable log folder the program still logs to standard error.
  try {
    const auto folder = logs_folder();
    std::filesystem::create_directories(folder);
    line_writer().open_file(LogFile(folder, rotation_limit_from_settings()));
    s.file = std::make_shared<FileSink>();
    s.file->set_level(spdlog::level::info);
    s.all.push_back(s.file);
    std::atexit(close_log_file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Logging error: no log file: %s\n", e.what());
  }
  logger_configured.store(true, std::memory_order_release);
}

void mute_log_output() {
  configure_logger();
  std::lock_guard lock(configure_mutex);
  Sinks& s = sinks();
  for (const auto& sink : s.all)
    if (sink != s.observers) sink->set_level(spdlog::level::off);
}

Logger get_logger(std::string_view category) {
  configure_logger();
  Sinks& s = sinks();
  std::lock_guard lock(s.backends_mutex);
  auto found = s.backends.find(category);
  if (found == s.backends.end()) {
    auto backend =
        std::make_unique<spdlog::logger>(std::string(category), s.all.begin(), s.all.end());
    backend->set_level(spdlog::level::debug);
    backend->flush_on(spdlog::level::debug);
    found = s.backends.emplace(std::string(category), std::move(backend)).first;
  }
  return Logger(*found->second);
}

ScopedLogObserver::ScopedLogObserver(Observer observer) {
  configure_logger();
  id_ = sinks().observers->add(std::move(observer));
}

ScopedLogObserver::~ScopedLogObserver() { sinks().observers->remove(id_); }

void flush_logs() {
  if (!logger_configured.load(std::memory_order_acquire)) return;
  line_writer().wait_until_written();
  std::fflush(stderr);
}

const Logger& error_logger() {
  static const Logger logger = get_logger("ERROR");
  return logger;
}
const Logger& debug_logger() {
  static const Logger logger = get_logger("DEBUG");
  return logger;
}
const Logger& perf_logger() {
  static const Logger logger = get_logger("PERFORMANCE");
  return logger;
}
const Logger& throttle_logger() {
  static const Logger logger = get_logger("THROTTLE");
  return logger;
}

}  // namespace trazzo::core
