#include "platform/mirrored_ring.hpp"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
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
std::byte* map_twice(std::size_t bytes) {
  const int fd = memfd_create("trazzo-ring", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  std::byte* base = nullptr;
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
    // A reservation of both halves, which the two shared maps of the memory then replace.
    void* reserved =
        mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved != MAP_FAILED) {
      base = static_cast<std::byte*>(reserved);
      for (std::byte* half : {base, base + bytes}) {
        if (mmap(half, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) ==
            MAP_FAILED) {
          munmap(base, 2 * bytes);
          base = nullptr;
          break;
        }
      }
    }
  }
  close(fd);  // the maps keep the memory
  return base;
}

void unmap_twice(std::byte* data, std::size_t bytes) { munmap(data, 2 * bytes); }

// Shared pages keep their contents: the next access maps them back from the memory.
void forget(std::byte* data, std::size_t bytes) { madvise(data, bytes, MADV_DONTNEED); }
#else
std::byte* map_twice(std::size_t) { return nullptr; }
void unmap_twice(std::byte*, std::size_t) {}
void forget(std::byte*, std::size_t) {}
#endif

}  // namespace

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

std::optional<MirroredRing> MirroredRing::create(std::size_t bytes) {
  if (bytes == 0 || bytes % granularity() != 0) return std::nullopt;
  std::byte* data = map_twice(bytes);
  if (!data) return std::nullopt;
  return MirroredRing(data, bytes);
}

MirroredRing::MirroredRing(MirroredRing&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MirroredRing& MirroredRing::operator=(MirroredRing&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MirroredRing::~MirroredRing() { unmap(); }

void MirroredRing::forget_pages(std::size_t from, std::size_t bytes) const {
  if (data_ && bytes > 0 && from + bytes <= 2 * size_) forget(data_ + from, bytes);
}

void MirroredRing::unmap() {
  if (data_) unmap_twice(data_, size_);
  data_ = nullptr;
}

}  // namespace trazzo::platform
