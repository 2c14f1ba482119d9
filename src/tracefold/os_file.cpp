#include "tracefold/os_file.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trazzo::tracefold::os {

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      out.data(), n);
  return out;
}

HANDLE handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A view of the file's first `size` bytes; the mapping object can go at once, the view keeps
// what it needs. Mapping more than the file holds grows the file.
void* map_view(int fd, std::uint64_t size) {
  HANDLE mapping =
      CreateFileMappingW(handle(fd), nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                         static_cast<DWORD>(size), nullptr);
  if (!mapping) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  CloseHandle(mapping);
  return view;
}

}  // namespace

int open(const std::string& path, Access access) {
  const std::wstring name = wide(path);
  if (name.empty()) return -1;
  int flags = _O_BINARY | _O_NOINHERIT;
  if (access == Access::read) flags |= _O_RDONLY;
  if (access == Access::write) flags |= _O_RDWR;
  if (access == Access::create) flags |= _O_RDWR | _O_CREAT | _O_TRUNC;
  int fd = -1;
  // Others may read and write beside us, as on POSIX; the lock keeps out a second writer.
  if (_wsopen_s(&fd, name.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) return -1;
  return fd;
}

void close(int fd) { _close(fd); }

bool lock_exclusive(int fd) {
  OVERLAPPED at{};
  return LockFileEx(handle(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &at) != 0;
}

std::optional<std::uint64_t> regular_file_size(int fd) {
  if (GetFileType(handle(fd)) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle(fd), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool resize(int fd, std::uint64_t size) { return _chsize_s(fd, static_cast<__int64>(size)) == 0; }

void sync(int fd) { FlushFileBuffers(handle(fd)); }

std::int64_t read_at(int fd, void* out, std::uint64_t length, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(length, 1u << 30));
  if (!ReadFile(handle(fd), out, wanted, &read, &at))
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return read;
}

void* map_file(int fd, std::uint64_t size) { return map_view(fd, size); }

bool grow_file_mapping(int fd, void*& base, std::uint64_t old_size, std::uint64_t new_size) {
  // A view cannot grow in place, and the file cannot grow under a view: the data is the
  // file's, so a new view sees all of it.
  FlushViewOfFile(base, 0);
  UnmapViewOfFile(base);
  if (void* grown = map_view(fd, new_size)) {
    base = grown;
    return true;
  }
  base = map_view(fd, old_size);
  return false;
}

void* map_private(std::uint64_t size) {
  return VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap(void* base, std::uint64_t) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(base, &info, sizeof info) && info.Type == MEM_PRIVATE)
    VirtualFree(base, 0, MEM_RELEASE);
  else
    UnmapViewOfFile(base);
}

#else

int open(const std::string& path, Access access) {
  switch (access) {
    case Access::read:
      return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    case Access::write:
      return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    case Access::create:
      return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  return -1;
}

void close(int fd) { ::close(fd); }

bool lock_exclusive(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::optional<std::uint64_t> regular_file_size(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool resize(int fd, std::uint64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

void sync(int fd) { fsync(fd); }

std::int64_t read_at(int fd, void* out, std::uint64_t length, std::uint64_t offset) {
  return pread(fd, out, length, static_cast<off_t>(offset));
}

void* map_file(int fd, std::uint64_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool grow_file_mapping(int fd, void*& base, std::uint64_t old_size, std::uint64_t new_size) {
  if (ftruncate(fd, static_cast<off_t>(new_size)) != 0) return false;
  void* p = mremap(base, old_size, new_size, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) return false;
  base = p;
  return true;
}

void* map_private(std::uint64_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmap(void* base, std::uint64_t size) { munmap(base, size); }

#endif

}  // namespace trazzo::tracefold::os
