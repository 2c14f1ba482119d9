#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace trazzo::formats::excel {

// A read-only zip archive. Entries are read with a bound on their uncompressed size,
// counted on the bytes actually inflated, so a forged size field cannot get past it.
class ZipArchive {
 public:
  static ZipArchive open_file(const std::filesystem::path& path);
  static ZipArchive open_memory(std::vector<std::uint8_t> bytes);

  bool contains(std::string_view name) const;

  // Hands the entry's bytes to `sink` in chunks until the end or until `sink` returns
  // false. Throws ExcelError for a missing or broken entry or one larger than max_bytes.
  void read(std::string_view name, std::uint64_t max_bytes,
            const std::function<bool(std::span<const char>)>& sink) const;
  std::string read_all(std::string_view name, std::uint64_t max_bytes) const;

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  ZipArchive(std::unique_ptr<zip, Closer> archive, std::shared_ptr<std::vector<std::uint8_t>> bytes)
      : bytes_(std::move(bytes)), archive_(std::move(archive)) {}

  std::shared_ptr<std::vector<std::uint8_t>> bytes_;  // backs an archive opened from memory
  std::unique_ptr<zip, Closer> archive_;
};

}  // namespace trazzo::formats::excel
