#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace trazzo::platform {

inline constexpr std::uintmax_t crash_log_max_bytes = 1048576;

// When the file is larger than `max_bytes`, keeps only its last max_bytes / 2 bytes (cut at
// that byte, whatever the lines). A missing file is left missing.
void trim_crash_log(const std::filesystem::path& path,
                    std::uintmax_t max_bytes = crash_log_max_bytes);

// The crash log, open for appending for the life of the process so that a fatal-signal handler
// can write to it without opening anything.
class CrashLog {
 public:
  // Trims the file, then opens it for appending (creating it). Throws std::system_error. In a
  // folder that other accounts write to (the temporary folder), pass follow_links false: a
  // symbolic link planted there is refused rather than written through.
  static CrashLog open(const std::filesystem::path& path,
                       std::uintmax_t max_bytes = crash_log_max_bytes, bool follow_links = true);
  // No crash log: writes go nowhere.
  CrashLog() = default;

  CrashLog(CrashLog&& other) noexcept;
  CrashLog& operator=(CrashLog&& other) noexcept;
  CrashLog(const CrashLog&) = delete;
  CrashLog& operator=(const CrashLog&) = delete;
  ~CrashLog();

  int fd() const { return fd_; }
  // Async-signal-safe: one write system call loop, no allocation.
  void write(std::string_view text) const noexcept;

 private:
  explicit CrashLog(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Writes `text` to the descriptor; async-signal-safe.
void write_fd(int fd, std::string_view text) noexcept;

}  // namespace trazzo::platform
