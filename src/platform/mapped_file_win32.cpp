#include "platform/mapped_file.hpp"

#include <stdexcept>
#include <string>

#include <windows.h>

namespace trazzo::platform {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw std::runtime_error(what + " " + path.string() + ": error " +
                           std::to_string(GetLastError()));
}

}  // namespace

// Windows keeps a mapped file from being cut short (SetEndOfFile fails while a view is open),
// so a file shrinking under the mapping cannot leave pages without data behind: the writer is
// refused instead. Others may still read, write and delete it (FILE_SHARE_*).
MappedFile::MappedFile(const std::filesystem::path& path) : path_(path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(path, "cannot open");
  if (GetFileType(file) != FILE_TYPE_DISK ||
      (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(file);
    throw std::runtime_error(path.string() + " is not a regular file");
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    fail(path, "cannot read the status of");
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  if (size_ > 0) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size_) : nullptr;
    if (mapping) CloseHandle(mapping);
    if (!view) {
      CloseHandle(file);
      fail(path, "cannot map");
    }
    data_ = static_cast<const std::uint8_t*>(view);
    mapped_ = true;
  }
  CloseHandle(file);
}

MappedFile::~MappedFile() {
  if (mapped_) UnmapViewOfFile(data_);
}

// What is mapped stays the file's: see the constructor.
bool MappedFile::intact() const { return true; }
bool MappedFile::pages_missing() const { return false; }
void install_mapped_read_guard() {}

void MappedFile::release(std::size_t begin, std::size_t end) const {
  if (!mapped_) return;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  const std::size_t first = (begin + page - 1) / page * page;
  const std::size_t last = std::min(end, size_) / page * page;
  // Unlocking pages that are not locked drops them from the working set; they come back
  // from the file when touched.
  if (last > first) VirtualUnlock(const_cast<std::uint8_t*>(data_) + first, last - first);
}

}  // namespace trazzo::platform
