#pragma once
// A lock that running programs share through a lock file: what one does while holding it,
// another holding it too does before or after, never at the same time. The system lets go of it
// when its holder ends, however it ends.

#include <chrono>
#include <filesystem>

namespace trazzo::core {

class FileLock {
 public:
  // Takes the lock of `lock_file` (creating the file and its folder where missing), waiting up to
  // `patience` for another holder to let go. Throws std::system_error with the platform's error
  // text when the file cannot be opened, or when the lock is still held after `patience`.
  explicit FileLock(const std::filesystem::path& lock_file,
                    std::chrono::milliseconds patience = std::chrono::seconds(10));
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

}  // namespace trazzo::core
