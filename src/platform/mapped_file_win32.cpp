#include "platform/mapped_file.hpp"

#include <stdexcept>
#include <string>

#include <windows.h>

namespace trazzo::platform {

namespace {

// What the system error `code` means, for a message that names the file before it.
std::string describe(DWORD code) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
    return "another program has the file open and lets no other program read it; close the "
           "file in that program, and it loads";
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string described;
  if (length > 0) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    described.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), described.data(), bytes,
                        nullptr, nullptr);
    LocalFree(text);
    while (!described.empty() && (described.back() == '\n' || described.back() == '\r' ||
                                  described.back() == '.' || described.back() == ' '))
      described.pop_back();
  }
  return (described.empty() ? "error" : described + ", error") + " " + std::to_string(code);
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  const DWORD code = GetLastError();
  throw std::runtime_error(what + " " + path.string() + ": " + describe(code));
}

HANDLE open_for_reading(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string why_unopenable(const std::filesystem::path& path) {
  HANDLE file = open_for_reading(path);
  if (file == INVALID_HANDLE_VALUE) return describe(GetLastError());
  CloseHandle(file);
  return {};
}

// Windows keeps a mapped file from being cut short (SetEndOfFile fails while a view is open),
// so a file shrinking under the mapping cannot leave pages without data behind: the writer is
// refused instead. Others may still read, write and delete it (FILE_SHARE_*).
MappedFile::MappedFile(const std::filesystem::path& path) : path_(path) {
  HANDLE file = open_for_reading(path);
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
