#include "platform/crash_log.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>

#include "core/paths.hpp"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace trazzo::platform {

void trim_crash_log(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size <= max_bytes) return;
  const auto keep = max_bytes / 2;
  std::string tail(keep, '\0');
  {
    // Closed before the file is replaced: Windows does not replace a file open for reading.
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - keep));
    in.read(tail.data(), static_cast<std::streamsize>(keep));
    tail.resize(static_cast<std::size_t>(in.gcount()));
  }
  core::write_file_atomically(path, tail);
}

CrashLog CrashLog::open(const std::filesystem::path& path, std::uintmax_t max_bytes,
                        bool follow_links) {
#ifdef _WIN32
  // Windows' temporary folder is the user's own.
  (void)follow_links;
  trim_crash_log(path, max_bytes);
  const int fd =
      ::_wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  std::error_code ec;
  if (!follow_links && std::filesystem::is_symlink(path, ec))
    throw std::system_error(ELOOP, std::generic_category(), "cannot open " + path.string());
  trim_crash_log(path, max_bytes);
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW), 0644);
#endif
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  return CrashLog(fd);
}

CrashLog::CrashLog(CrashLog&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

CrashLog& CrashLog::operator=(CrashLog&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

CrashLog::~CrashLog() {
  if (fd_ >= 0) ::close(fd_);
}

void CrashLog::write(std::string_view text) const noexcept { write_fd(fd_, text); }

void write_fd(int fd, std::string_view text) noexcept {
  while (fd >= 0 && !text.empty()) {
    const auto written = ::write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace trazzo::platform
