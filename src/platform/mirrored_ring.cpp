#include "platform/mirrored_ring.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace trazzo::platform {

namespace {

#ifdef _WIN32
// The placeholder calls (Windows 10 1803 on) are looked up at run time: the MinGW import
// libraries may not have them, and older systems do not.
#ifndef MEM_RESERVE_PLACEHOLDER
#define MEM_RESERVE_PLACEHOLDER 0x00040000
#endif
#ifndef MEM_REPLACE_PLACEHOLDER
#define MEM_REPLACE_PLACEHOLDER 0x00004000
#endif
#ifndef MEM_PRESERVE_PLACEHOLDER
#define MEM_PRESERVE_PLACEHOLDER 0x00000002
#endif
using VirtualAlloc2Fn = PVOID(WINAPI*)(HANDLE, PVOID, SIZE_T, ULONG, ULONG, void*, ULONG);
using MapViewOfFile3Fn = PVOID(WINAPI*)(HANDLE, HANDLE, PVOID, ULONG64, SIZE_T, ULONG, ULONG, void*,
                                        ULONG);

struct PlaceholderCalls {
  VirtualAlloc2Fn virtual_alloc2 = nullptr;
  MapViewOfFile3Fn map_view_of_file3 = nullptr;
};

const PlaceholderCalls& placeholder_calls() {
  static const PlaceholderCalls calls = [] {
    PlaceholderCalls found;
    if (HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll")) {
      found.virtual_alloc2 = reinterpret_cast<VirtualAlloc2Fn>(
          reinterpret_cast<void*>(GetProcAddress(kernelbase, "VirtualAlloc2")));
      found.map_view_of_file3 = reinterpret_cast<MapViewOfFile3Fn>(
          reinterpret_cast<void*>(GetProcAddress(kernelbase, "MapViewOfFile3")));
    }
    return found;
  }();
  return calls;
}

std::byte* map_twice(std::size_t bytes) {
  const PlaceholderCalls& calls = placeholder_calls();
  if (!calls.virtual_alloc2 || !calls.map_view_of_file3) return nullptr;
  const HANDLE process = GetCurrentProcess();
  auto* first = static_cast<std::byte*>(calls.virtual_alloc2(process, nullptr, 2 * bytes,
                                                             MEM_RESERVE | MEM_RESERVE_PLACEHOLDER,
                                                             PAGE_NOACCESS, nullptr, 0));
  if (!first) return nullptr;
  std::byte* second = first + bytes;
  // Two placeholders of `bytes` each, which the two views replace.
  if (!VirtualFree(first, bytes, MEM_RELEASE | MEM_PRESERVE_PLACEHOLDER)) {
    VirtualFree(first, 0, MEM_RELEASE);
    return nullptr;
  }
  const auto size = static_cast<ULONG64>(bytes);
  HANDLE section =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                         static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  void* view1 = nullptr;
  void* view2 = nullptr;
  if (section) {
    view1 = calls.map_view_of_file3(section, process, first, 0, bytes, MEM_REPLACE_PLACEHOLDER,
                                    PAGE_READWRITE, nullptr, 0);
    if (view1)
      view2 = calls.map_view_of_file3(section, process, second, 0, bytes, MEM_REPLACE_PLACEHOLDER,
                                      PAGE_READWRITE, nullptr, 0);
    CloseHandle(section);  // the views keep the section
  }
  if (view1 && view2) return first;
  // What is not a view is still a placeholder.
  if (view1) {
    UnmapViewOfFile(view1);
  } else {
    VirtualFree(first, 0, MEM_RELEASE);
  }
  VirtualFree(second, 0, MEM_RELEASE);
  return nullptr;
}

void unmap_twice(std::byte* data, std::size_t bytes) {
  UnmapViewOfFile(data);
  UnmapViewOfFile(data + bytes);
}

// Unlocking pages that are not locked takes them out of the working set.
void forget(std::byte* data, std::size_t bytes) { VirtualUnlock(data, bytes); }
#elif defined(__linux__)
// Shared pages keep their contents: the next access maps them back from the memory.
void forget(std::byte* data, std::size_t bytes) { madvise(data, bytes, MADV_DONTNEED); }
#else
std::byte* map_twice(std::size_t) { return nullptr; }
void unmap_twice(std::byte*, std::size_t) {}
void forget(std::byte*, std::size_t) {}
#endif

}  // namespace

#ifdef __linux__
// One memory (a memory file) that rings made from one another map pages of, each page counted
// by the rings that map it; a page no ring maps any more is given back to the system. New
// pages go at the end of the file, whose pages given back are holes: the file's size costs no
// memory.
struct MirroredRing::Pages {
  explicit Pages(int fd) : fd(fd) {}
  ~Pages() { close(fd); }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;

  // `count` new pages, counted once; none where the file cannot grow.
  std::optional<std::size_t> add(std::size_t count) {
    std::lock_guard guard(lock);
    const std::size_t first_new = end;
    if (ftruncate(fd, static_cast<off_t>((end + count) * granularity())) != 0) return std::nullopt;
    end += count;
    refs.resize(end - first, 1);
    return first_new;
  }
  // Counts the pages of `runs` once more: a new ring maps them.
  void share(const std::vector<Run>& runs) {
    std::lock_guard guard(lock);
    for (const Run& run : runs)
      for (std::size_t p = run.memory_page; p < run.memory_page + run.count; ++p) ++refs[p - first];
  }
  // A ring no longer maps the pages of `runs`; returns how many went back to the system.
  std::size_t let_go(const std::vector<Run>& runs) {
    std::lock_guard guard(lock);
    std::size_t freed = 0;
    const auto unit = static_cast<off_t>(granularity());
    for (const Run& run : runs) {
      for (std::size_t p = run.memory_page; p < run.memory_page + run.count;) {
        if (--refs[p - first] != 0) {
          ++p;
          continue;
        }
        std::size_t gone = p + 1;  // the pages from p on that no ring maps now
        while (gone < run.memory_page + run.count && refs[gone - first] == 1)
          --refs[gone++ - first];
        fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(p) * unit,
                  static_cast<off_t>(gone - p) * unit);
        freed += gone - p;
        p = gone;
      }
    }
    while (!refs.empty() && refs.front() == 0) {
      refs.pop_front();
      ++first;
    }
    return freed;
  }

  const int fd;
  std::mutex lock;
  std::size_t end = 0;             // the file's pages
  std::size_t first = 0;           // the page refs.front() counts
  std::deque<std::uint32_t> refs;  // the rings that map each page from `first` on
};

namespace {
// Both halves of a ring of `bytes`, the memory's pages as `runs` place them; none where the
// system maps none.
std::byte* map_runs(int fd, std::size_t bytes, const std::vector<MirroredRing::Run>& runs) {
  const std::size_t unit = MirroredRing::granularity();
  // A reservation of both halves, which the shared maps of the memory then replace.
  void* reserved =
      mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return nullptr;
  auto* base = static_cast<std::byte*>(reserved);
  for (std::byte* half : {base, base + bytes})
    for (const MirroredRing::Run& run : runs)
      if (mmap(half + run.ring_page * unit, run.count * unit, PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_FIXED, fd,
               static_cast<off_t>(run.memory_page * unit)) == MAP_FAILED) {
        munmap(base, 2 * bytes);
        return nullptr;
      }
  return base;
}

// The runs of a ring whose page j is the memory's page `memory_pages[j]`.
std::vector<MirroredRing::Run> runs_of(const std::vector<std::size_t>& memory_pages) {
  std::vector<MirroredRing::Run> runs;
  for (std::size_t j = 0; j < memory_pages.size(); ++j) {
    if (!runs.empty() && runs.back().memory_page + runs.back().count == memory_pages[j])
      ++runs.back().count;
    else
      runs.push_back({j, memory_pages[j], 1});
  }
  return runs;
}
}  // namespace
#else
struct MirroredRing::Pages {};
#endif

std::size_t MirroredRing::granularity() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
#elif defined(__linux__)
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
  return 4096;
#endif
}

bool MirroredRing::shares_memory() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

MirroredRing::MirroredRing(std::byte* data, std::size_t size, std::shared_ptr<Pages> pages,
                           std::vector<Run> runs, std::size_t shared_bytes)
    : data_(data),
      size_(size),
      pages_(std::move(pages)),
      runs_(std::move(runs)),
      shared_bytes_(shared_bytes) {}

std::optional<MirroredRing> MirroredRing::create(std::size_t bytes) {
  if (bytes == 0 || bytes % granularity() != 0) return std::nullopt;
#ifdef __linux__
  const int fd = memfd_create("trazzo-ring", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto pages = std::make_shared<Pages>(fd);
  const std::size_t count = bytes / granularity();
  const std::optional<std::size_t> first = pages->add(count);
  if (!first) return std::nullopt;
  std::vector<Run> runs{{0, *first, count}};
  std::byte* data = map_runs(fd, bytes, runs);
  if (!data) return std::nullopt;  // the memory goes with the last page's count
  return MirroredRing(data, bytes, std::move(pages), std::move(runs), 0);
#else
  std::byte* data = map_twice(bytes);
  if (!data) return std::nullopt;
  return MirroredRing(data, bytes, nullptr, {}, 0);
#endif
}

std::optional<MirroredRing> MirroredRing::create_from(std::size_t bytes, const MirroredRing& source,
                                                      std::size_t from, std::size_t to,
                                                      std::size_t count) {
  if (!source.data_ || count > std::min(bytes, source.size_) || from + count > 2 * source.size_ ||
      to + count > 2 * bytes)
    return std::nullopt;
#ifdef __linux__
  const std::size_t unit = granularity();
  // The units wholly inside [to, to + count), as units of the doubled range.
  const std::size_t first_unit = (to + unit - 1) / unit;
  const std::size_t end_unit = (to + count) / unit;
  if (source.pages_ && bytes % unit == 0 && to % unit == from % unit && end_unit > first_unit) {
    const std::size_t ring_units = bytes / unit;
    const std::size_t source_units = source.size_ / unit;
    const auto page_of_source = [&](std::size_t source_page) {
      for (const Run& run : source.runs_)
        if (source_page >= run.ring_page && source_page < run.ring_page + run.count)
          return run.memory_page + (source_page - run.ring_page);
      return std::size_t{0};  // the runs cover the ring
    };
    constexpr std::size_t fresh = static_cast<std::size_t>(-1);
    std::vector<std::size_t> memory_pages(ring_units, fresh);
    for (std::size_t x = first_unit; x < end_unit; ++x) {
      const std::size_t source_unit = x - to / unit + from / unit;
      memory_pages[x % ring_units] = page_of_source(source_unit % source_units);
    }
    const auto fresh_count =
        static_cast<std::size_t>(std::count(memory_pages.begin(), memory_pages.end(), fresh));
    std::optional<std::size_t> next =
        fresh_count ? source.pages_->add(fresh_count) : std::optional<std::size_t>(0);
    if (!next) return std::nullopt;
    std::vector<Run> shared_runs;
    for (std::size_t x = first_unit; x < end_unit; ++x) {
      const std::size_t p = memory_pages[x % ring_units];
      if (!shared_runs.empty() && shared_runs.back().memory_page + shared_runs.back().count == p)
        ++shared_runs.back().count;
      else
        shared_runs.push_back({0, p, 1});
    }
    source.pages_->share(shared_runs);
    for (std::size_t& p : memory_pages)
      if (p == fresh) p = (*next)++;
    std::vector<Run> runs = runs_of(memory_pages);
    std::byte* data = map_runs(source.pages_->fd, bytes, runs);
    if (!data) {
      source.pages_->let_go(runs);
      return std::nullopt;
    }
    std::optional<MirroredRing> ring =
        MirroredRing(data, bytes, source.pages_, std::move(runs), (end_unit - first_unit) * unit);
    // The ends of the range outside whole units are copies.
    std::memcpy(ring->data_ + to, source.data_ + from, first_unit * unit - to);
    std::memcpy(ring->data_ + end_unit * unit, source.data_ + from + (end_unit * unit - to),
                to + count - end_unit * unit);
    return ring;
  }
#endif
  std::optional<MirroredRing> ring = create(bytes);
  if (ring) std::memcpy(ring->data_ + to, source.data_ + from, count);
  return ring;
}

MirroredRing::MirroredRing(MirroredRing&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      pages_(std::move(other.pages_)),
      runs_(std::move(other.runs_)),
      shared_bytes_(std::exchange(other.shared_bytes_, 0)) {}

MirroredRing& MirroredRing::operator=(MirroredRing&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    pages_ = std::move(other.pages_);
    runs_ = std::move(other.runs_);
    shared_bytes_ = std::exchange(other.shared_bytes_, 0);
  }
  return *this;
}

MirroredRing::~MirroredRing() { release(); }

void MirroredRing::forget_pages(std::size_t from, std::size_t bytes) const {
  if (data_ && bytes > 0 && from + bytes <= 2 * size_) forget(data_ + from, bytes);
}

std::size_t MirroredRing::release() {
  if (!data_) return 0;
  std::size_t freed = size_;
#ifdef __linux__
  munmap(data_, 2 * size_);
  freed = pages_->let_go(runs_) * granularity();
#else
  unmap_twice(data_, size_);
#endif
  data_ = nullptr;
  size_ = 0;
  pages_.reset();
  runs_.clear();
  return freed;
}

}  // namespace trazzo::platform
