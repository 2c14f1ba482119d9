#include "formats/excel/xls_writer.hpp"

#include <cstring>
#include <stdexcept>

namespace trazzo::formats::excel::fixtures {

namespace {

constexpr std::size_t kSector = 512;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void directory_entry(std::vector<std::uint8_t>& bytes, std::size_t at, const std::u16string& name,
                     std::uint8_t type, std::uint32_t start, std::uint32_t size) {
  for (std::size_t i = 0; i < name.size(); ++i) put16(bytes, at + 2 * i, name[i]);
  put16(bytes, at + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
  bytes[at + 66] = type;
  put32(bytes, at + 68, kFree);  // no siblings or children
  put32(bytes, at + 72, kFree);
  put32(bytes, at + 76, type == 5 ? 1 : kFree);
  put32(bytes, at + 116, start);
  put32(bytes, at + 120, size);
}

}  // namespace

std::string le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }
std::string le64(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return le32(static_cast<std::uint32_t>(bits)) + le32(static_cast<std::uint32_t>(bits >> 32));
}

std::string biff_record(std::uint16_t type, const std::string& body) {
  return le16(type) + le16(static_cast<std::uint16_t>(body.size())) + body;
}

std::string biff_string(const std::string& latin1, int count_bytes) {
  std::string bytes = count_bytes == 1 ? std::string(1, static_cast<char>(latin1.size()))
                                       : le16(static_cast<std::uint16_t>(latin1.size()));
  bytes += '\0';  // flags: one byte per character
  bytes += latin1;
  return bytes;
}

std::string biff_workbook(const std::string& globals,
                          const std::vector<std::pair<std::string, std::string>>& sheets) {
  const std::string bof = biff_record(0x0809, le16(0x0600) + le16(0x0005) + std::string(12, '\0'));
  const std::string sheet_bof =
      biff_record(0x0809, le16(0x0600) + le16(0x0010) + std::string(12, '\0'));
  const std::string eof = biff_record(0x000A, "");
  const auto sheet_list = [&](const std::vector<std::uint32_t>& offsets) {
    std::string records;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      records += biff_record(
          0x0085, le32(offsets[i]) + std::string(2, '\0') + biff_string(sheets[i].first, 1));
    }
    return records;
  };
  std::vector<std::uint32_t> offsets(sheets.size(), 0);
  std::uint32_t offset = static_cast<std::uint32_t>(bof.size() + globals.size() +
                                                    sheet_list(offsets).size() + eof.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    offsets[i] = offset;
    offset += static_cast<std::uint32_t>(sheet_bof.size() + sheets[i].second.size() + eof.size());
  }
  std::string stream = bof + globals + sheet_list(offsets) + eof;
  for (const auto& [name, cells] : sheets) stream += sheet_bof + cells + eof;
  return stream;
}

std::vector<std::uint8_t> compound_file(std::string stream) {
  if (stream.size() < 4096) stream.resize(4096, '\0');
  const std::size_t stream_sectors = (stream.size() + kSector - 1) / kSector;
  if (stream_sectors + 2 > kSector / 4)
    throw std::runtime_error("test stream too large for one FAT sector");
  std::vector<std::uint8_t> bytes(kSector * (3 + stream_sectors), 0);
  const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(bytes.data(), signature, sizeof signature);
  put16(bytes, 24, 0x003E);
  put16(bytes, 26, 3);
  put16(bytes, 28, 0xFFFE);
  put16(bytes, 30, 9);
  put16(bytes, 32, 6);
  put32(bytes, 44, 1);            // FAT sectors
  put32(bytes, 48, 1);            // first directory sector
  put32(bytes, 56, 4096);         // mini stream cutoff
  put32(bytes, 60, kEndOfChain);  // no mini FAT
  put32(bytes, 68, kEndOfChain);  // no DIFAT sectors
  for (std::size_t i = 0; i < 109; ++i) put32(bytes, 76 + 4 * i, i == 0 ? 0 : kFree);

  const std::size_t fat = kSector;  // sector 0
  for (std::size_t i = 0; i < kSector / 4; ++i) put32(bytes, fat + 4 * i, kFree);
  put32(bytes, fat, 0xFFFFFFFD);       // the FAT sector itself
  put32(bytes, fat + 4, kEndOfChain);  // the directory
  for (std::size_t i = 0; i < stream_sectors; ++i) {
    put32(bytes, fat + 4 * (2 + i),
          i + 1 == stream_sectors ? kEndOfChain : static_cast<std::uint32_t>(3 + i));
  }
  const std::size_t directory = 2 * kSector;  // sector 1
  directory_entry(bytes, directory, u"Root Entry", 5, kEndOfChain, 0);
  directory_entry(bytes, directory + 128, u"Workbook", 2, 2,
                  static_cast<std::uint32_t>(stream.size()));
  std::memcpy(bytes.data() + 3 * kSector, stream.data(), stream.size());
  return bytes;
}

}  // namespace trazzo::formats::excel::fixtures
