#pragma once
// The ways another program changes a file that is open here (a logger appending to it, a
// recorder rewriting or replacing its export, a copy tool), and what a reader of the file opened
// before the change makes of each, for the tests of the readers that must tell them.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/app_context.hpp"
#include "core/scope_guard.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::test {

// What a reader makes of a change: the bytes it indexed are the same (the file only touched,
// or written over with its own bytes), still there with more after them (grew), held whole by
// the open file while another file took its name (newer) or its name is gone (removed); or
// they differ (changed, cut short), and the reader refuses.
enum class ChangeSeen { same, grew, newer, removed, changed, cut_short };

struct FileChange {
  const char* name;
  std::function<void(const std::filesystem::path&)> apply;
  ChangeSeen seen;
};

inline bool refused(const FileChange& change) {
  return change.seen == ChangeSeen::changed || change.seen == ChangeSeen::cut_short;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's last line, once more.
inline std::string last_line(const std::string& bytes) {
  const std::size_t last = bytes.rfind('\n', bytes.size() - 2);
  return bytes.substr(last == std::string::npos ? 0 : last + 1);
}

// The same bytes with every digit one more (9 becomes 0): a file of the same size and shape
// whose values all differ.
inline std::string other_digits(std::string bytes) {
  for (char& c : bytes)
    if (c >= '0' && c <= '9') c = c == '9' ? '0' : static_cast<char>(c + 1);
  return bytes;
}

inline void write_in_place(const std::filesystem::path& path, const std::string& bytes) {
  std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << bytes;
}

inline void write_keeping_time(const std::filesystem::path& path, const std::string& bytes) {
  const auto time = std::filesystem::last_write_time(path);
  write_in_place(path, bytes);
  std::filesystem::last_write_time(path, time);
}

// The ways another program writes a file over in place while it is open here, each given the
// bytes it writes, of the file's size. `mount`: the file lies on a mount that reports its
// modification time as its change time (reported_as_on_a_mount stands in for it).
struct Rewrite {
  const char* name;
  std::function<void(const std::filesystem::path& path, const std::string& bytes)> write;
  bool same_bytes = false;  // writes the bytes the file holds, whatever it is given
  bool mount = false;
};

inline std::vector<Rewrite> rewrites() {
  using namespace std::chrono_literals;
  namespace fs = std::filesystem;
  std::vector<Rewrite> all{
      {"in place, its time moved on",
       [](const fs::path& path, const std::string& bytes) {
         const auto time = fs::last_write_time(path);
         write_in_place(path, bytes);
         fs::last_write_time(path, time + 10s);
       }},
      {"in place, its time put back", write_keeping_time},
      {"in place with the bytes it held, its time moved on",
       [](const fs::path& path, const std::string&) {
         write_in_place(path, file_bytes(path));
         fs::last_write_time(path, fs::last_write_time(path) + 10s);
       },
       true},
      {"on a mount that gives its modification time as its change time, its time put back",
       write_keeping_time, false, true},
  };
#ifndef _WIN32
  // Stores into a shared writable mapping: no time is set for a store into a page already
  // written, nor on some file systems at all.
  all.push_back(
      {"through a shared writable mapping", [](const fs::path& path, const std::string& bytes) {
         const int fd = ::open(path.c_str(), O_RDWR);
         ASSERT_GE(fd, 0);
         void* at = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
         ASSERT_NE(at, MAP_FAILED);
         std::memcpy(at, bytes.data(), bytes.size());
         ::munmap(at, bytes.size());
         ::close(fd);
       }});
#endif
  return all;
}

// For the length of a scope, the platform layer's looks at files as a mount that reports the
// modification time as the change time gives them (`mount`), else as they are.
inline core::ScopedOverride<std::function<void(platform::MappedFile::Stamp&)>>
reported_as_on_a_mount(bool mount) {
  return {core::app().services<platform::MappedFileServices>().reported,
          mount ? std::function<void(platform::MappedFile::Stamp&)>(
                      [](platform::MappedFile::Stamp& stamp) { stamp.changed = stamp.modified; })
                : nullptr};
}

// For the length of a scope, the next look the platform layer takes at a file (an open) is
// followed at once by `rest` appended to the file at `path`: a logger that was writing a line
// as the file was opened, its line end still to come (none: the file is left as it is).
inline core::ScopedOverride<std::function<void(platform::MappedFile::Stamp&)>> written_on_as_opened(
    const std::filesystem::path& path, std::optional<std::string> rest) {
  return {core::app().services<platform::MappedFileServices>().reported,
          [path, rest = std::move(rest)](platform::MappedFile::Stamp&) mutable {
            if (rest) std::ofstream(path, std::ios::binary | std::ios::app) << *rest;
            rest.reset();
          }};
}

inline void replace_under_name(const std::filesystem::path& path, const std::string& bytes) {
  const auto next = path.string() + ".next";
  std::ofstream(next, std::ios::binary) << bytes;
  std::filesystem::rename(next, path);
}

// Every change, each on a file of at least a few lines; Windows refuses to cut a mapped file
// short, to replace it or to remove it.
inline std::vector<FileChange> file_changes() {
  using namespace std::chrono_literals;
  namespace fs = std::filesystem;
  std::vector<FileChange> changes = {
      {"touched",
       [](const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + 10s); },
       ChangeSeen::same},
      {"appended to by a logger",
       [](const fs::path& path) {
         const std::string line = last_line(file_bytes(path));
         std::ofstream(path, std::ios::binary | std::ios::app) << line << line;
       },
       ChangeSeen::grew},
      {"copied over with the same bytes",
       [](const fs::path& path) {
         const std::string same = file_bytes(path);
         std::ofstream(path, std::ios::binary | std::ios::trunc) << same;
         fs::last_write_time(path, fs::last_write_time(path) + 10s);
       },
       ChangeSeen::same},
      {"rewritten in place with other bytes, its size and time kept",
       [](const fs::path& path) {
         const auto time = fs::last_write_time(path);
         write_in_place(path, other_digits(file_bytes(path)));
         fs::last_write_time(path, time);
       },
       ChangeSeen::changed},
      {"rewritten in place by a larger file of other bytes",
       [](const fs::path& path) {
         const std::string bytes = file_bytes(path);
         write_in_place(path, other_digits(bytes + last_line(bytes)));
       },
       ChangeSeen::changed},
  };
#ifndef _WIN32
  changes.push_back({"replaced under its name by the same bytes",
                     [](const fs::path& path) { replace_under_name(path, file_bytes(path)); },
                     ChangeSeen::newer});
  changes.push_back({"replaced under its name by a larger file",
                     [](const fs::path& path) {
                       const std::string bytes = file_bytes(path);
                       replace_under_name(path, other_digits(bytes + last_line(bytes)));
                     },
                     ChangeSeen::newer});
  changes.push_back(
      {"removed", [](const fs::path& path) { fs::remove(path); }, ChangeSeen::removed});
  changes.push_back({"cut short",
                     [](const fs::path& path) { fs::resize_file(path, fs::file_size(path) / 2); },
                     ChangeSeen::cut_short});
#endif
  return changes;
}

// The note of a reader that refuses the file at `path` changed as `change` tells.
inline std::string changed_note(const std::filesystem::path& path, const FileChange& change) {
  return "the file " + path.string() + " was " +
         (change.seen == ChangeSeen::cut_short ? "cut short" : "changed") +
         " on disk while it was open: open it again to read it";
}

// What a reader that reads on says of the file at `path` changed as `change` tells; none when
// the change is none to a reader, or refused.
inline std::optional<std::string> disk_note(const std::filesystem::path& path,
                                            const FileChange& change) {
  const std::string file = "the file " + path.string();
  switch (change.seen) {
    case ChangeSeen::grew:
      return file +
             " grew on disk while it was open: the rows it held when opened are read; reload it "
             "to read the rows added since";
    case ChangeSeen::newer:
      return file +
             " on disk is newer than the one open: the one open is read as it was; reload it to "
             "read the new one";
    case ChangeSeen::removed:
      return file + " was removed from disk while it was open: the one open is read as it was";
    default:
      return std::nullopt;
  }
}

}  // namespace trazzo::test
