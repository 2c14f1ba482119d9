#include "platform/mapped_file.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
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

HANDLE open_with(const std::filesystem::path& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE open_for_reading(const std::filesystem::path& path) { return open_with(path, GENERIC_READ); }

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

std::optional<MappedFile::Stamp> stamp_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  // The change time, where the file system keeps one (FAT does not: 0).
  FILE_BASIC_INFO basic{};
  const std::int64_t changed =
      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
          ? static_cast<std::int64_t>(basic.ChangeTime.QuadPart)
          : 0;
  return reported({joined(info.nFileSizeHigh, info.nFileSizeLow),
                   static_cast<std::int64_t>(joined(info.ftLastWriteTime.dwHighDateTime,
                                                    info.ftLastWriteTime.dwLowDateTime)),
                   info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                   changed});
}

HANDLE handle_of(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

std::string why_unopenable(const std::filesystem::path& path) {
  HANDLE file = open_for_reading(path);
  if (file == INVALID_HANDLE_VALUE) return describe(GetLastError());
  CloseHandle(file);
  return {};
}

// Windows keeps a mapped file from being cut short (SetEndOfFile fails while a view is open),
// so a file shrinking under the mapping cannot leave pages without data behind: the writer is
// refused instead. Others may still read, write, grow and delete it (FILE_SHARE_*), which the
// handle kept open lets intact() tell. A file read into memory (MappedFile::read_below) may be
// cut short: its size tells.
// Windows reads a mapped file's pages in clusters of its own, whatever a reader does next:
// `reads` asks nothing of it, nor does will_need.
MappedFile::MappedFile(const std::filesystem::path& path, std::shared_ptr<const Record> found,
                       Reads)
    : path_(path) {
  HANDLE file = open_for_reading(path);
  if (file == INVALID_HANDLE_VALUE) fail(path, "cannot open");
  if (GetFileType(file) != FILE_TYPE_DISK ||
      (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(file);
    throw std::runtime_error(path.string() + " is not a regular file");
  }
  const std::optional<Stamp> opened = stamp_of(file);
  if (!opened) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    SetLastError(code);
    fail(path, "cannot read the status of");
  }
  opened_ = *opened;
  size_ = found ? std::min(static_cast<std::size_t>(opened_.size), found->found.size)
                : static_cast<std::size_t>(opened_.size);
  if (size_ > 0 && size_ < read_below) {
    file_ = reinterpret_cast<std::intptr_t>(file);
    read_into_memory();
    start_content_check(std::move(found));
    return;
  }
  if (size_ > 0) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size_) : nullptr;
    if (!view) {
      const DWORD code = GetLastError();
      if (mapping) CloseHandle(mapping);
      CloseHandle(file);
      SetLastError(code);
      fail(path, "cannot map");
    }
    CloseHandle(mapping);
    data_ = static_cast<const std::uint8_t*>(view);
    mapped_ = true;
    file_ = reinterpret_cast<std::intptr_t>(file);
    start_content_check(std::move(found));
    return;
  }
  CloseHandle(file);
  start_content_check(std::move(found));
}

MappedFile::~MappedFile() {
  if (mapped_) UnmapViewOfFile(data_);
  if (file_kept()) CloseHandle(handle_of(file_));
}

std::optional<MappedFile::Stamp> MappedFile::open_file_stamp() const {
  return stamp_of(handle_of(file_));
}

std::optional<MappedFile::Stamp> MappedFile::path_stamp() const {
  HANDLE named = open_with(path_, FILE_READ_ATTRIBUTES);
  if (named == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<Stamp> stamp = stamp_of(named);
  CloseHandle(named);
  return stamp;
}

// What is mapped cannot lose its pages: see the constructor.
bool MappedFile::pages_missing() const { return false; }
void install_mapped_read_guard() {}

std::size_t MappedFile::read_at(std::size_t offset, std::span<std::uint8_t> into) const {
  std::size_t done = 0;
  while (done < into.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset + done) >> 32);
    DWORD read = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(into.size() - done, 1u << 30));
    if (!ReadFile(handle_of(file_), into.data() + done, asked, &read, &at) || read == 0) break;
    done += read;
  }
  return done;
}

void MappedFile::will_need(std::size_t, std::size_t) const {}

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
