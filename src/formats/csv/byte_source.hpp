#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace trazzo::platform {
class MappedFile;
}

namespace trazzo::formats::csv {

// The bytes of a file, memory-mapped read-only (a small one read into memory, checked alike),
// or of a buffer held in memory.
class ByteSource {
 public:
  // Throws CsvError when the file cannot be opened or mapped. A file that a logger was writing
  // as it was opened may end in a line cut while written: a last line found without its end
  // is left out of bytes() (unended_line) while the file has grown since, or when it is
  // shorter than the lines above it (fewer fields, or a last value narrower than every one of
  // its column above it), as a logger that writes in blocks leaves it between two blocks.
  // A last line without its end as whole as those above it is kept.
  static std::shared_ptr<const ByteSource> map_file(const std::filesystem::path& path);
  // `bytes` held in memory; when they were made from the bytes of `made_from` (a file's text
  // converted), reads of them check that file as they would check its own.
  static std::shared_ptr<const ByteSource> from_bytes(
      std::string bytes, std::shared_ptr<const ByteSource> made_from = nullptr);

  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  std::string_view bytes() const { return {data_, size_}; }
  // The last line of the file found as it was written, left out of bytes(); empty when none was.
  std::string_view unended_line() const { return {data_ + size_, unended_}; }
  // Whether that line was left out for being shorter than the lines above it, the file not
  // growing.
  bool unended_line_cut_short() const { return cut_short_; }

  // Lets the system drop the mapped pages that lie wholly inside [begin, end) from this
  // process's memory; they are read back from the file when touched again. Keeps the
  // resident size of a large read near the size of its output.
  void release(std::size_t begin, std::size_t end) const;

  // The mapping the bytes are read from, or were made from; none for other bytes held in memory.
  const platform::MappedFile* mapped() const;

 private:
  ByteSource() = default;

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t unended_ = 0;  // bytes of the file past size_, of a line cut while written
  bool cut_short_ = false;
  std::unique_ptr<platform::MappedFile> mapped_;
  std::string owned_;
  std::shared_ptr<const ByteSource> made_from_;
};

}  // namespace trazzo::formats::csv
