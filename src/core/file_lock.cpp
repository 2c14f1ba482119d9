#include "core/file_lock.hpp"

#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace trazzo::core {
namespace {

// How often a waiting program looks whether the lock is free again.
constexpr std::chrono::milliseconds retry_every{5};

[[noreturn]] void fail(int code, const std::string& what, const std::filesystem::path& file) {
  throw std::system_error(code, std::system_category(), what + " " + file.string());
}

[[noreturn]] void still_held(const std::filesystem::path& file) {
  throw std::system_error(std::make_error_code(std::errc::timed_out),
                          "another running program keeps holding " + file.string());
}

}  // namespace

#ifdef _WIN32

FileLock::FileLock(const std::filesystem::path& lock_file, std::chrono::milliseconds patience) {
  std::filesystem::create_directories(lock_file.parent_path());
  handle_ = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE)
    fail(static_cast<int>(GetLastError()), "cannot open the lock file", lock_file);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline) {
      CloseHandle(handle_);
      if (error != ERROR_LOCK_VIOLATION) fail(static_cast<int>(error), "cannot lock", lock_file);
      still_held(lock_file);
    }
    std::this_thread::sleep_for(retry_every);
  }
}

FileLock::~FileLock() {
  OVERLAPPED at{};
  UnlockFileEx(handle_, 0, 1, 0, &at);
  CloseHandle(handle_);
}

#else

FileLock::FileLock(const std::filesystem::path& lock_file, std::chrono::milliseconds patience) {
  std::filesystem::create_directories(lock_file.parent_path());
  fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) fail(errno, "cannot open the lock file", lock_file);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      if (error != EWOULDBLOCK) fail(error, "cannot lock", lock_file);
      still_held(lock_file);
    }
    std::this_thread::sleep_for(retry_every);
  }
}

// Closing the file lets go of the lock.
FileLock::~FileLock() { ::close(fd_); }

#endif

}  // namespace trazzo::core
