#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trazzo::formats::excel::fixtures {

// One BIFF record: 16-bit type, 16-bit length, body.
std::string biff_record(std::uint16_t type, const std::string& body);

// Little-endian field helpers for record bodies.
std::string le16(std::uint16_t value);
std::string le32(std::uint32_t value);
std::string le64(double value);

// A BIFF8 string: a character count of `count_bytes` bytes, flags, and the characters
// stored one byte each (Latin-1 text only).
std::string biff_string(const std::string& latin1, int count_bytes);

// A BIFF8 workbook stream: the global records, then each sheet's cell records between
// a BOF and an EOF, with the sheet list's offsets filled in.
std::string biff_workbook(const std::string& globals,
                          const std::vector<std::pair<std::string, std::string>>& sheets);

// A compound file (version 3, 512-byte sectors) holding `stream` as "Workbook". The
// stream is padded to 4096 bytes so that it lives in regular sectors.
std::vector<std::uint8_t> compound_file(std::string stream);

}  // namespace trazzo::formats::excel::fixtures
