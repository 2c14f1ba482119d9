#pragma once
// The workspace container: a ZIP archive written entry by entry and read back by entry name.
// Entry sizes come from the archive's directory, which a hostile file can fake, so reads are
// bounded and checked.

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct zip;
struct zip_source;

namespace trazzo::workspace {

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The file is no ZIP archive at all.
class NotAnArchive : public ZipError {
 public:
  using ZipError::ZipError;
};

// What the archive's directory says of one entry.
struct EntryInfo {
  std::uint64_t index = 0;
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressed_size = 0;
  std::uint32_t crc = 0;
  bool stored = false;       // method 0, no compression
  std::time_t modified = 0;  // as the directory's date and time give it; 0 when it has none
};

class ZipReader {
 public:
  // Throws NotAnArchive when the file is no ZIP archive, ZipError when it cannot be read.
  explicit ZipReader(const std::filesystem::path& path);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  std::optional<EntryInfo> entry(const std::string& name) const;
  // The whole entry. Throws ZipError when it is missing, larger than `max_size`, inflates
  // beyond what its compressed size allows, or fails its checksum.
  std::vector<std::uint8_t> read(const std::string& name, std::uint64_t max_size) const;
  // The whole data of a stored entry, without checking its checksum.
  std::vector<std::uint8_t> read_stored_unchecked(const EntryInfo& entry) const;
  ::zip* handle() const { return zip_; }

 private:
  ::zip* zip_ = nullptr;
  std::uint64_t archive_size_ = 0;  // no entry's data can be larger
};

// Writes a new archive at `path`. Nothing exists there in full until close() returns; an
// archive destroyed before close() is discarded.
class ZipWriter {
 public:
  explicit ZipWriter(const std::filesystem::path& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // An entry without compression, and one compressed with deflate at the library's default
  // level; each stamped with the time it is written unless `modified` gives another.
  void add_stored(const std::string& name, std::vector<std::uint8_t> bytes,
                  std::optional<std::time_t> modified = std::nullopt);
  void add_deflated(const std::string& name, std::string text,
                    std::optional<std::time_t> modified = std::nullopt);
  // The bytes of an entry of another archive, copied as they are (no decoding); `source`
  // must stay open until close().
  void add_copy(const ZipReader& source, const EntryInfo& entry, const std::string& name);
  // The same, for an entry whose data may not match its checksum: the copy keeps both as they
  // are, and its method, so that it fails its checksum as the source does. (The library writes
  // a stored entry's checksum itself: close() puts the source's back.)
  void add_unchecked_copy(const ZipReader& source, const EntryInfo& entry, const std::string& name);
  void close();

 private:
  std::int64_t add_source(const std::string& name, ::zip_source* source);
  void date_entry(std::int64_t index, const std::string& name, std::optional<std::time_t> modified);

  ::zip* zip_ = nullptr;
  std::filesystem::path path_;
  std::vector<std::pair<std::string, std::uint32_t>> checksums_;  // of unchecked stored copies
  std::deque<std::vector<std::uint8_t>>
      buffers_;  // kept until close(): the library reads them then
  std::deque<std::string> texts_;
};

}  // namespace trazzo::workspace
