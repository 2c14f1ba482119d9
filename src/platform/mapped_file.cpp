#include "platform/mapped_file.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trazzo::platform {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

// The Unix half; mapped_file_win32.cpp is the Windows one.

namespace {

// The address ranges of the live mappings. A bus error inside one of them is a read of a page
// the file no longer has: the signal handler maps zero pages over the rest of the range, marks
// it faulted and lets the read go on. Entries are claimed and read without locks, since the
// handler may run at any moment on any thread.
struct GuardedRange {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};

constexpr std::size_t kGuardedRanges = 4096;
constexpr std::size_t kNoGuard = kGuardedRanges;
std::array<GuardedRange, kGuardedRanges> guarded_ranges;
std::uintptr_t page_size = 0;

std::mutex guard_install_mutex;
struct sigaction handler_before_guard {};

void on_bus_error(int sig, siginfo_t* info, void* context);

bool guard_is_installed() {
  struct sigaction current {};
  ::sigaction(SIGBUS, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_bus_error;
}

void on_bus_error(int sig, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code > 0) {  // a fault of this thread's own access, not a signal sent to it
    for (GuardedRange& range : guarded_ranges) {
      const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
      if (begin == 0 || address < begin) continue;
      const std::uintptr_t end = range.end.load(std::memory_order_acquire);
      if (address >= end) continue;
      const std::uintptr_t page = address & ~(page_size - 1);
      void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) break;
      range.faulted.store(true, std::memory_order_release);
      return;  // the access runs again and reads zeros
    }
  }
  // Not a read of a mapping: the handling from before the guard takes this signal. A fault
  // comes back as soon as the access runs again; a signal sent is sent again.
  ::sigaction(sig, &handler_before_guard, nullptr);
  if (info->si_code <= 0) ::raise(sig);
}

std::size_t claim_guard(const void* address, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  for (std::size_t i = 0; i < kGuardedRanges; ++i) {
    std::uintptr_t free = 0;
    GuardedRange& range = guarded_ranges[i];
    if (!range.begin.compare_exchange_strong(free, begin, std::memory_order_acq_rel)) continue;
    range.faulted.store(false, std::memory_order_release);
    range.end.store(begin + size, std::memory_order_release);
    return i;
  }
  return kNoGuard;
}

void release_guard(std::size_t index) {
  if (index == kNoGuard) return;
  guarded_ranges[index].end.store(0, std::memory_order_release);
  guarded_ranges[index].begin.store(0, std::memory_order_release);
}

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The parts of `info` that tell one state of a file from another.
MappedFile::Stamp stamp_of(const struct stat& info) {
  return reported({static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                   static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   nanoseconds(info.st_ctim)});
}

}  // namespace

void install_mapped_read_guard() {
  std::lock_guard lock(guard_install_mutex);
  if (guard_is_installed()) return;
  page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction guard {};
  guard.sa_sigaction = on_bus_error;
  guard.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&guard.sa_mask);
  ::sigaction(SIGBUS, &guard, &handler_before_guard);
}

std::string why_unopenable(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

MappedFile::MappedFile(const std::filesystem::path& path, std::shared_ptr<const Record> found,
                       Reads reads)
    : path_(path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path, "cannot open");
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail(path, "cannot read the status of");
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw std::runtime_error(path.string() + " is not a regular file");
  }
  size_ = found ? std::min(static_cast<std::size_t>(info.st_size), found->found.size)
                : static_cast<std::size_t>(info.st_size);
  opened_ = stamp_of(info);
  if (size_ == 0) {
    ::close(fd);
    start_content_check(std::move(found));
    return;
  }
  if (size_ < read_below) {
    file_ = fd;
    read_into_memory();
    start_content_check(std::move(found));
    return;
  }
  install_mapped_read_guard();
  void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  if (address == MAP_FAILED) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail(path, "cannot map");
  }
  file_ = fd;
  guard_ = claim_guard(address, size_);
  if (guard_ == kNoGuard) {
    // More files are mapped than can be guarded: this one is read into memory instead.
    ::munmap(address, size_);
    read_into_memory();
    start_content_check(std::move(found));
    return;
  }
  // A fault reads just its page; the system reads ahead of it otherwise (megabytes, on some).
  if (reads == Reads::where_asked) ::madvise(address, size_, MADV_RANDOM);
  data_ = static_cast<const std::uint8_t*>(address);
  mapped_ = true;
  start_content_check(std::move(found));
}

MappedFile::~MappedFile() {
  if (file_kept()) ::close(static_cast<int>(file_));
  if (!mapped_) return;
  release_guard(guard_);
  // Unmapping a large file costs the system milliseconds of page-table work that nobody waits
  // for: a thread of its own does it. Nothing reaches the mapping once this object is gone.
  constexpr std::size_t kUnmapAside = std::size_t{16} << 20;
  auto* const address = const_cast<std::uint8_t*>(data_);
  const std::size_t size = size_;
  if (size >= kUnmapAside) {
    try {
      std::thread([address, size] { ::munmap(address, size); }).detach();
      return;
    } catch (const std::system_error&) {
      // No thread to spare: unmap here.
    }
  }
  ::munmap(address, size);
}

bool MappedFile::pages_missing() const {
  return mapped_ && guarded_ranges[guard_].faulted.load(std::memory_order_acquire);
}

std::optional<MappedFile::Stamp> MappedFile::open_file_stamp() const {
  struct stat info {};
  if (::fstat(static_cast<int>(file_), &info) != 0) return std::nullopt;
  return stamp_of(info);
}

std::optional<MappedFile::Stamp> MappedFile::path_stamp() const {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) return std::nullopt;
  return stamp_of(info);
}

std::size_t MappedFile::read_at(std::size_t offset, std::span<std::uint8_t> into) const {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::pread(static_cast<int>(file_), into.data() + done, into.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void MappedFile::will_need(std::size_t begin, std::size_t end) const {
  if (!mapped_) return;
  const std::size_t first = begin / page_size * page_size;
  const std::size_t last = std::min(end, size_);
  if (last > first)
    ::madvise(const_cast<std::uint8_t*>(data_) + first, last - first, MADV_WILLNEED);
}

void MappedFile::release(std::size_t begin, std::size_t end) const {
  if (!mapped_) return;
  const std::size_t page = page_size;
  const std::size_t first = (begin + page - 1) / page * page;
  const std::size_t last = std::min(end, size_) / page * page;
  if (last > first)
    ::madvise(const_cast<std::uint8_t*>(data_) + first, last - first, MADV_DONTNEED);
}

}  // namespace trazzo::platform
