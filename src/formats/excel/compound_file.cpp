#include "formats/excel/compound_file.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "formats/excel/workbook.hpp"

namespace trazzo::formats::excel {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
         std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

class CompoundFile {
 public:
  explicit CompoundFile(std::span<const std::uint8_t> file) : file_(file) {
    static constexpr std::uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (file.size() < kHeaderSize ||
        !std::equal(std::begin(kSignature), std::end(kSignature), file.begin())) {
      throw ExcelError("not a compound file");
    }
    const std::uint16_t sector_shift = u16_at(file, 30);
    if (sector_shift != 9 && sector_shift != 12)
      throw ExcelError("compound file has a bad sector size");
    sector_size_ = std::size_t{1} << sector_shift;
    large_sizes_ = sector_shift == 12;  // version 4 files have 64-bit stream sizes
    read_fat();
    directory_ = read_chain(u32_at(file, 48), fat_, sector_size_);
  }

  std::string stream(std::u16string_view name) const {
    const std::size_t entries = directory_.size() / kDirectoryEntrySize;
    if (entries == 0) throw ExcelError("compound file has no directory");
    const std::span<const std::uint8_t> dir(
        reinterpret_cast<const std::uint8_t*>(directory_.data()), directory_.size());
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = i * kDirectoryEntrySize;
      if (dir[at + 66] != kStreamEntry || !has_name(dir.subspan(at, kDirectoryEntrySize), name))
        continue;
      const std::uint64_t size = stream_size(dir, at);
      const std::uint32_t start = u32_at(dir, at + 116);
      std::string bytes;
      if (size < u32_at(file_, 56)) {
        if (dir[66] != kRootEntry) throw ExcelError("compound file has no root entry");
        const std::string mini_stream = read_chain(u32_at(dir, 116), fat_, sector_size_);
        bytes = read_chain(start, mini_fat(), kMiniSectorSize, mini_stream);
      } else {
        bytes = read_chain(start, fat_, sector_size_);
      }
      if (bytes.size() < size) throw ExcelError("a stream of the compound file is cut short");
      bytes.resize(size);
      return bytes;
    }
    throw ExcelError("compound file holds no workbook stream");
  }

 private:
  std::size_t sector_count() const {
    return (file_.size() - kHeaderSize + sector_size_ - 1) / sector_size_;
  }

  std::span<const std::uint8_t> sector(std::uint32_t id) const {
    if (id >= sector_count())
      throw ExcelError(fmt::format("compound file refers to sector {} past its end", id));
    const std::size_t offset = kHeaderSize + std::size_t{id} * sector_size_;
    return file_.subspan(offset, std::min(sector_size_, file_.size() - offset));
  }

  void append_fat_sector(std::uint32_t id) {
    const auto bytes = sector(id);
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) fat_.push_back(u32_at(bytes, at));
  }

  void read_fat() {
    const std::uint32_t fat_sectors = u32_at(file_, 44);
    if (fat_sectors > sector_count())
      throw ExcelError("compound file claims more FAT sectors than it holds");
    std::uint32_t listed = 0;
    for (std::size_t i = 0; i < kHeaderFatEntries && listed < fat_sectors; ++i, ++listed) {
      append_fat_sector(u32_at(file_, 76 + 4 * i));
    }
    // Further FAT sectors are listed in a chain of DIFAT sectors, each ending in the next one's id.
    std::uint32_t difat = u32_at(file_, 68);
    for (std::size_t hops = 0; listed < fat_sectors; ++hops) {
      if (hops > sector_count()) throw ExcelError("compound file's sector list loops");
      const auto bytes = sector(difat);
      const std::size_t per_sector = bytes.size() / 4 - 1;
      for (std::size_t i = 0; i < per_sector && listed < fat_sectors; ++i, ++listed) {
        append_fat_sector(u32_at(bytes, 4 * i));
      }
      difat = u32_at(bytes, 4 * per_sector);
    }
  }

  std::vector<std::uint32_t> mini_fat() const {
    const std::string bytes = read_chain(u32_at(file_, 60), fat_, sector_size_);
    std::vector<std::uint32_t> entries;
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    for (std::size_t at = 0; at + 4 <= span.size(); at += 4) entries.push_back(u32_at(span, at));
    return entries;
  }

  // Follows a chain of (mini) sectors from `start`. Regular sectors come from the file,
  // mini sectors from `container`.
  std::string read_chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                         std::size_t unit, std::string_view container = {}) const {
    std::string bytes;
    const bool mini = unit == kMiniSectorSize;
    // A chain longer than the sectors there are must loop.
    const std::size_t most_hops = mini ? container.size() / kMiniSectorSize : sector_count();
    for (std::size_t id = start, hops = 0; id != kEndOfChain; id = table[id], ++hops) {
      if (id >= table.size() || hops > most_hops)
        throw ExcelError("compound file has a broken sector chain");
      if (mini) {
        const std::size_t offset = std::size_t{id} * kMiniSectorSize;
        if (offset >= container.size())
          throw ExcelError("compound file refers to a mini sector past its end");
        bytes.append(container.substr(offset, kMiniSectorSize));
      } else {
        const auto data = sector(static_cast<std::uint32_t>(id));
        bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
      }
    }
    return bytes;
  }

  std::uint64_t stream_size(std::span<const std::uint8_t> dir, std::size_t at) const {
    const std::uint64_t low = u32_at(dir, at + 120);
    return large_sizes_ ? low | std::uint64_t{u32_at(dir, at + 124)} << 32 : low;
  }

  static bool has_name(std::span<const std::uint8_t> entry, std::u16string_view name) {
    const std::size_t length =
        std::min<std::size_t>(u16_at(entry, 64), 64) / 2;  // in units, with the final 0
    if (length != name.size() + 1) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (core::to_lower(static_cast<char16_t>(u16_at(entry, 2 * i))) != core::to_lower(name[i]))
        return false;
    }
    return true;
  }

  std::span<const std::uint8_t> file_;
  std::size_t sector_size_ = 512;
  bool large_sizes_ = false;
  std::vector<std::uint32_t> fat_;
  std::string directory_;
};

}  // namespace

std::string read_compound_stream(std::span<const std::uint8_t> file, std::u16string_view name) {
  return CompoundFile(file).stream(name);
}

}  // namespace trazzo::formats::excel
