#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace trazzo::platform {

// The bytes of a whole file, mapped read-only where the system allows it (read into
// memory otherwise). Throws std::runtime_error naming the file when it cannot be read.
//
// Another program may cut the file short while it is mapped (a logger rewriting it, a copy
// replaced in place). Reading the pages the file no longer has does not end the process: they
// read as zeros, and the mapping is no longer intact(). A reader checks intact() after it has
// read, and reports what it made of the bytes only when the file was whole throughout.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // False once the file has become shorter on disk than it was when mapped, or a page of it
  // could not be read: the bytes read since may not be the file's.
  bool intact() const;
  // True once a read met a page that the file no longer has: a cheap test for loops that
  // would otherwise run on over the zeros in its place. intact() tells more.
  bool pages_missing() const;
  // What a reader reports when the file is not intact(); it names the file.
  std::string cut_short_message() const {
    return "the file " + path_.string() +
           " was cut short on disk while it was open: open it again to read it";
  }

  // Lets the system drop the mapped pages lying wholly inside [begin, end) from this
  // process's memory; they are read back from the file when touched again. Keeps the
  // resident size of a long sequential read near the size of what it produces.
  void release(std::size_t begin, std::size_t end) const;

 private:
  std::filesystem::path path_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  int fd_ = -1;            // kept open while mapped, to learn the file's size later
  std::size_t guard_ = 0;  // the mapping's entry among the guarded ones
  std::string owned_;      // the bytes, where the file could not be mapped
};

// Runs `read`, a read of the bytes of `file` (none: bytes held in memory), and returns what it
// returns. When the file was cut short on disk meanwhile, whatever the read returned or threw
// gives way to an Error that names the file. `file` must outlive the call, also when `read`
// throws.
template <class Error, class Read>
decltype(auto) read_intact(const MappedFile* file, Read&& read) {
  const auto check = [file] {
    if (file && !file->intact()) throw Error(file->cut_short_message());
  };
  try {
    decltype(auto) result = std::forward<Read>(read)();
    check();
    return result;
  } catch (...) {
    check();
    throw;
  }
}

// Why the file cannot be opened for reading, as the system says; on Windows a file that
// another program holds open without sharing it says so, and that closing it there lets it
// load. Empty when it can be opened.
std::string why_unopenable(const std::filesystem::path& path);

// Puts the guard of mapped reads back in front of the process's handling of bus errors. The
// fatal error handler calls it after installing itself; a mapping installs it on first use.
void install_mapped_read_guard();

}  // namespace trazzo::platform
