#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace trazzo::formats::psse {

// A file that is not a PSS/E channel output file, or one that is damaged or truncated.
struct OutFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The table of one channel output file: "time" and one column per channel, every value the
// stored single-precision float.
struct OutTable {
  std::vector<std::string> names;           // "time", then the channels, made distinct
  std::vector<std::vector<float>> columns;  // parallel to names

  std::size_t row_count() const { return columns.empty() ? 0 : columns.front().size(); }
};

// Header facts: the channel count, the names by channel number (1 to N) and the data offset.
struct OutHeader {
  std::int64_t nchannels = 0;
  std::map<std::int64_t, std::string> chids;
  std::uint64_t bgn_data_fpos = 0;
};

inline constexpr std::size_t identifier_size = 12;
inline constexpr std::size_t name_size = 32;
inline constexpr std::size_t header_fixed_size = 140;  // identifier, count, skipped, 120 skipped
inline constexpr std::size_t trailer_size = 8;         // never counted as data
inline constexpr std::size_t chunk_rows = 1000;

// Reads channel output files. Every problem is an OutFileError or a std::filesystem error;
// the channel count is checked against the file size before any name is read, so a damaged
// count can neither loop long nor allocate much. A table's read ends with core::ReadStopped at
// the next chunk of rows once the calling thread's read stop is asked for.
class OUTFileReader {
 public:
  explicit OUTFileReader(std::filesystem::path path) : path_(std::move(path)) {}

  OutHeader read_header() const;
  OutTable read_to_table() const;

  // The same over bytes held in memory.
  static OutHeader read_header(std::span<const std::byte> bytes);
  static OutTable read_to_table(std::span<const std::byte> bytes);

 private:
  std::filesystem::path path_;
};

// Makes repeated column names distinct in one pass: the second "P" becomes "P_1", the third
// "P_2"; a replacement name is not itself counted.
std::vector<std::string> deduplicate_names(const std::vector<std::string>& names);

}  // namespace trazzo::formats::psse
