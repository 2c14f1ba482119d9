#include "core/paths.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/byte_hash.hpp"
#include "core/scope_guard.hpp"

namespace trazzo::core {
namespace {

#ifdef _WIN32
long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }
bool process_is_running(long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}
#else
long current_process_id() { return static_cast<long>(::getpid()); }
bool process_is_running(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}
#endif

// Function-local, so that a test's static set-up may use them before this file's statics exist.
struct HomeOverride {
  std::mutex mutex;
  std::filesystem::path folder;
};
HomeOverride& home_override() {
  static HomeOverride instance;
  return instance;
}

// The temporaries of writes of this process still under way, which no other write removes.
struct WritesUnderWay {
  std::mutex mutex;
  std::set<std::filesystem::path> temporaries;
};
WritesUnderWay& writes_under_way() {
  static WritesUnderWay instance;
  return instance;
}

bool is_under_way(const std::filesystem::path& temp) {
  auto& writes = writes_under_way();
  std::lock_guard lock(writes.mutex);
  return writes.temporaries.contains(temp);
}

// "<name>.<pid>-<hex>.tmp": the temporary of one write of `target`, named after the process
// that makes it, so that a later write can tell whether its program still runs.
std::filesystem::path temporary_path(const std::filesystem::path& target) {
  static std::mutex rng_mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t tag = 0;
  {
    std::lock_guard lock(rng_mutex);
    tag = rng();
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
  std::string name = target.filename().string();
  name += '.';
  name += std::to_string(current_process_id());
  name += '-';
  name += hex;
  name += ".tmp";
  return target.parent_path() / name;
}

bool all_of_chars(std::string_view text, int (*test)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [test](char c) {
    return test(static_cast<unsigned char>(c)) != 0;
  });
}

// Whether `entry` is a temporary of a write of the file named `file_name` whose program no
// longer runs: "<name>.<pid>-<hex>.tmp", or the "<name>.<pid>-<hex>.tmp.XXXXXX" that an archive
// library writes a whole archive into before renaming it to the former; or
// "<name>.tmp<digits>" of the program's older versions, left for more than a minute.
bool is_stale_temporary(const std::filesystem::directory_entry& entry, std::string_view file_name) {
  const std::string name = entry.path().filename().string();
  const std::string prefix = std::string(file_name) + ".";
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = std::string_view(name).substr(prefix.size());
  if (rest.starts_with("tmp")) {
    std::error_code error;
    const auto written = entry.last_write_time(error);
    return !error && all_of_chars(rest.substr(3), isdigit) &&
           std::filesystem::file_time_type::clock::now() - written > std::chrono::minutes(1);
  }
  const std::size_t tmp_at = rest.rfind(".tmp");
  if (tmp_at == std::string_view::npos) return false;
  const std::string_view suffix = rest.substr(tmp_at + 4);
  if (!suffix.empty() &&
      !(suffix.size() == 7 && suffix[0] == '.' && all_of_chars(suffix.substr(1), isalnum)))
    return false;
  const std::string_view tag = rest.substr(0, tmp_at);
  const std::size_t dash = tag.find('-');
  if (dash == std::string_view::npos || !all_of_chars(tag.substr(0, dash), isdigit) ||
      !all_of_chars(tag.substr(dash + 1), isxdigit))
    return false;
  const long pid = std::strtol(std::string(tag.substr(0, dash)).c_str(), nullptr, 10);
  if (pid == current_process_id()) return !is_under_way(entry.path());
  return !process_is_running(pid);
}

// The file that a write of `target` replaces: the target, or the file its links lead to.
std::filesystem::path file_behind_links(const std::filesystem::path& target) {
  std::filesystem::path file = target;
  for (int hops = 0; std::filesystem::is_symlink(file); ++hops) {
    if (hops == 40) {
      throw std::filesystem::filesystem_error(
          "cannot follow the links of", target,
          std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    const std::filesystem::path link = std::filesystem::read_symlink(file);
    file = link.is_absolute() ? link : file.parent_path() / link;
  }
  return file;
}

// Gives `temp` the permissions of `file`, when there is one.
void keep_permissions(const std::filesystem::path& file, const std::filesystem::path& temp) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error || !std::filesystem::exists(status)) return;
  std::filesystem::permissions(temp, status.permissions(), error);
  if (error) throw std::filesystem::filesystem_error("cannot set the permissions of", temp, error);
}

// Renames over the target; other programs that hold a fresh file for a moment (scanners,
// thumbnailers) get ten attempts 0.1 s apart.
void rename_with_retry(const std::filesystem::path& temp, const std::filesystem::path& target) {
  for (int attempt = 0;; ++attempt) {
    std::error_code error;
    std::filesystem::rename(temp, target, error);
    if (!error) return;
    const bool busy =
        error == std::errc::permission_denied || error == std::errc::device_or_resource_busy;
    if (!busy || attempt == 9)
      throw std::filesystem::filesystem_error("cannot replace file", temp, target, error);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

std::filesystem::path home_folder() {
  {
    auto& o = home_override();
    std::lock_guard lock(o.mutex);
    if (!o.folder.empty()) return o.folder;
  }
#ifdef _WIN32
  // As UTF-16: the narrow environment is in the ANSI code page, which loses letters of
  // user names outside it.
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
#else
  if (const char* home = std::getenv("HOME"); home && *home) return home;
#endif
  return std::filesystem::current_path();
}

void set_home_folder_override(const std::filesystem::path& folder) {
  auto& o = home_override();
  std::lock_guard lock(o.mutex);
  o.folder = folder;
}

std::filesystem::path user_folder() { return home_folder() / ".trazzo"; }
std::filesystem::path logs_folder() { return user_folder() / "logs"; }
std::filesystem::path preferences_path() { return user_folder() / "preferences.json"; }
std::filesystem::path crash_log_path() { return logs_folder() / "faulthandler.log"; }

void remove_stale_temporaries(const std::filesystem::path& target) {
  std::filesystem::path file;
  try {
    file = file_behind_links(target);
  } catch (const std::filesystem::filesystem_error&) {
    return;  // no write of it can have left one
  }
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  const std::string file_name = file.filename().string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!is_stale_temporary(entry, file_name)) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

void replace_file_atomically(const std::filesystem::path& target,
                             const std::function<void(const std::filesystem::path&)>& write) {
  const std::filesystem::path file = file_behind_links(target);
  remove_stale_temporaries(file);
  const std::filesystem::path temp = temporary_path(file);
  auto& writes = writes_under_way();
  {
    std::lock_guard lock(writes.mutex);
    writes.temporaries.insert(temp);
  }
  const AtExit done([&] {
    std::lock_guard lock(writes.mutex);
    writes.temporaries.erase(temp);
  });
  try {
    // Created with the target's permissions before a byte is written, and given them again
    // after: a writer may make the file anew.
    {
      std::ofstream created(temp, std::ios::binary | std::ios::trunc);
      if (!created)
        throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
    }
    keep_permissions(file, temp);
    write(temp);
    keep_permissions(file, temp);
    rename_with_retry(temp, file);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw;
  }
}

std::optional<std::string> why_folder_cannot_be_written(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ec.message();
  const auto probe = folder / (".write-check-" + std::to_string(current_process_id()));
  {
    errno = 0;
    std::ofstream created(probe, std::ios::binary | std::ios::trunc);
    if (!created) return std::error_code(errno ? errno : EIO, std::generic_category()).message();
  }
  std::filesystem::remove(probe, ec);
  return std::nullopt;
}

void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(std::ostream&)>& write) {
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  replace_file_atomically(target, [&](const std::filesystem::path& temp) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) write(out);
    if (out) out.close();
    if (!out) {
      throw std::system_error(errno ? errno : EIO, std::generic_category(),
                              "cannot write " + target.string());
    }
  });
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  write_file_atomically(target, [bytes](std::ostream& out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
}

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  const auto refuse = [&](const std::string& why) -> std::runtime_error {
    return std::runtime_error(path.string() + " " + why);
  };
#ifdef _WIN32
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (!std::filesystem::is_regular_file(status)) throw refuse("is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw refuse("cannot be read");
  std::string bytes(max_bytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
#else
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw refuse(std::string("cannot be read: ") + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw refuse("is not a regular file");
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw refuse(std::string("cannot be read: ") + std::strerror(error));
    }
    if (n == 0 || bytes.size() > max_bytes) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
#endif
  if (bytes.size() > max_bytes)
    throw refuse("is larger than " + std::to_string(max_bytes / 1024) + " KB");
  return bytes;
}

namespace {

// The hash of a file's bytes, read in pieces: the hash of the pieces' hashes.
class PieceHashes {
 public:
  static constexpr std::size_t piece_bytes = std::size_t{1} << 20;
  std::span<char> piece() { return buffer_; }
  void add(std::size_t bytes) {
    hashes_.push_back(byte_hash(std::as_bytes(std::span(buffer_.data(), bytes))));
  }
  std::uint64_t hash() const { return byte_hash(std::as_bytes(std::span(hashes_))); }

 private:
  std::vector<char> buffer_ = std::vector<char>(piece_bytes);
  std::vector<std::uint64_t> hashes_;
};

}  // namespace

#ifdef _WIN32

std::optional<FilePrint> file_print(const std::filesystem::path& path) {
  // Without the right to read it, the file is still known by its place and its size.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool readable = file != INVALID_HANDLE_VALUE;
  if (!readable)
    file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const AtExit closed([file] { CloseHandle(file); });
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  FilePrint print;
  print.volume = info.dwVolumeSerialNumber;
  print.number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  print.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (!readable) return print;
  PieceHashes hashes;
  std::uint64_t size = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, hashes.piece().data(), static_cast<DWORD>(hashes.piece().size()), &read,
                  nullptr))
      return std::nullopt;
    if (read == 0) break;
    hashes.add(read);
    size += read;
  }
  print.size = size;
  print.bytes_hash = hashes.hash();
  return print;
}

bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  throw std::filesystem::filesystem_error(
      "cannot rename", from, to, std::error_code(static_cast<int>(error), std::system_category()));
}

#else

std::optional<FilePrint> file_print(const std::filesystem::path& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer. Without the right to read
  // it, the file is still known by its place and its size.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  if ((fd >= 0 ? ::fstat(fd, &info) : ::stat(path.c_str(), &info)) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  FilePrint print;
  print.volume = static_cast<std::uint64_t>(info.st_dev);
  print.number = static_cast<std::uint64_t>(info.st_ino);
  print.size = static_cast<std::uint64_t>(info.st_size);
  if (fd < 0) return print;
  const AtExit closed([fd] { ::close(fd); });
  PieceHashes hashes;
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, hashes.piece().data(), hashes.piece().size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    hashes.add(static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  print.size = size;
  print.bytes_hash = hashes.hash();
  return print;
}

bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto failed = [&](int error) {
    return std::filesystem::filesystem_error("cannot rename", from, to,
                                             std::error_code(error, std::generic_category()));
  };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // A file system that cannot rename without replacing: a new link that fails on a name in use.
  if (errno != EINVAL && errno != ENOSYS) throw failed(errno);
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw failed(errno);
  }
  if (::unlink(from.c_str()) != 0) throw failed(errno);
  return true;
}

#endif

}  // namespace trazzo::core
