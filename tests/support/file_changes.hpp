#pragma once
// The ways another program changes a file that is open here (a logger, a recorder rewriting its
// export), for the tests of the readers that must tell them.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace trazzo::test {

struct FileChange {
  const char* name;
  std::function<void(const std::filesystem::path&)> apply;
  const char* told;  // how the reader's note says the file changed
};

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's bytes and then its last line again: a file of the same shape, one row longer.
inline std::string one_line_longer(const std::filesystem::path& path) {
  const std::string bytes = file_bytes(path);
  const std::size_t last = bytes.rfind('\n', bytes.size() - 2);
  return bytes + bytes.substr(last == std::string::npos ? 0 : last + 1);
}

// Every change, each on a file of at least a few lines; Windows refuses to cut a mapped file
// short or to replace it.
inline std::vector<FileChange> file_changes() {
  using namespace std::chrono_literals;
  std::vector<FileChange> changes = {
      {"rewritten in place by a larger file",
       [](const std::filesystem::path& path) {
         const std::string larger = one_line_longer(path);
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << larger;
       },
       "changed"},
      {"rewritten in place, its size kept and its modification time new",
       [](const std::filesystem::path& path) {
         const std::string same = file_bytes(path);
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << same;
         std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 10s);
       },
       "changed"},
  };
#ifndef _WIN32
  changes.push_back({"replaced under its name by a larger file",
                     [](const std::filesystem::path& path) {
                       const auto next = path.string() + ".next";
                       std::ofstream(next, std::ios::binary) << one_line_longer(path);
                       std::filesystem::rename(next, path);
                     },
                     "changed"});
  changes.push_back({"cut short",
                     [](const std::filesystem::path& path) {
                       std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
                     },
                     "cut short"});
#endif
  return changes;
}

// The note a reader gives for the file at `path` changed as `change` tells.
inline std::string changed_note(const std::filesystem::path& path, const FileChange& change) {
  return "the file " + path.string() + " was " + change.told +
         " on disk while it was open: open it again to read it";
}

}  // namespace trazzo::test
