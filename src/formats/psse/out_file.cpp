#include "formats/psse/out_file.hpp"

#include "core/read_stop.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace trazzo::formats::psse {
namespace {

constexpr std::string_view identifier = "FuP_pHyS";

// Random access to the bytes of one file, on disk or in memory.
class ByteSource {
 public:
  explicit ByteSource(std::span<const std::byte> bytes) : bytes_(bytes), size_(bytes.size()) {}
  explicit ByteSource(const std::filesystem::path& path)
      : file_(open(path)), size_(std::filesystem::file_size(path)) {}

  std::uint64_t size() const { return size_; }

  // The file opened for reading; throws naming the file and why it cannot be opened.
  static std::ifstream open(const std::filesystem::path& path) {
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      throw std::filesystem::filesystem_error(
          "Cannot open file", path, std::error_code(errno ? errno : EIO, std::generic_category()));
    }
    return file;
  }

  // Copies `out.size()` bytes from `offset`; the caller has checked that they exist.
  void read(std::uint64_t offset, std::span<std::byte> out) {
    if (out.empty()) return;
    if (!file_.is_open()) {
      std::memcpy(out.data(), bytes_.data() + offset, out.size());
      return;
    }
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (file_.gcount() != static_cast<std::streamsize>(out.size()))
      throw OutFileError("Read error in PSS/E output file");
  }

 private:
  std::span<const std::byte> bytes_;
  std::ifstream file_;
  std::uint64_t size_;
};

float little_endian_float(const std::byte* p) {
  std::uint32_t bits;
  std::memcpy(&bits, p, 4);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
  return std::bit_cast<float>(bits);
}

// The 32 name bytes as UTF-8 with every run of white space made one blank and none around.
std::string channel_name(std::span<const std::byte> raw, std::int64_t channel) {
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  const std::optional<std::u32string> code_points = core::decode_utf8_strict(text);
  if (!code_points) throw OutFileError(fmt::format("Channel {} name is not valid UTF-8", channel));
  std::string name;
  bool pending_blank = false;
  for (char32_t c : *code_points) {
    if (core::is_unicode_space(c)) {
      pending_blank = !name.empty();
      continue;
    }
    if (pending_blank) name += ' ';
    pending_blank = false;
    if (c < 0x80) {
      name += static_cast<char>(c);
    } else if (c < 0x800) {
      name += static_cast<char>(0xC0 | (c >> 6));
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      name += static_cast<char>(0xE0 | (c >> 12));
      name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      name += static_cast<char>(0xF0 | (c >> 18));
      name += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return name;
}

OutHeader parse_header(ByteSource& source) {
  const std::uint64_t size = source.size();
  std::byte start[20] = {};
  source.read(0, std::span(start, std::min<std::uint64_t>(size, sizeof start)));
  if (size < identifier.size() || std::memcmp(start, identifier.data(), identifier.size()) != 0) {
    throw OutFileError("Not a valid PSS/E output file");
  }
  if (size < 16) throw OutFileError("Truncated PSS/E output file: the channel count is missing");
  const float count = little_endian_float(start + 12);
  if (!std::isfinite(count))
    throw OutFileError("Damaged PSS/E output file: the channel count is not a number");
  const double truncated = std::trunc(static_cast<double>(count));
  if (truncated < 0)
    throw OutFileError(
        fmt::format("Damaged PSS/E output file: negative channel count {}", truncated));

  // The names, the skipped block and the final 8 bytes must all fit before anything is read.
  const double needed = header_fixed_size + name_size * truncated + trailer_size;
  if (needed > static_cast<double>(size)) {
    throw OutFileError(
        fmt::format("Truncated PSS/E output file: the header names {} channels, which needs {} "
                    "bytes, but the file has {}",
                    truncated, needed, size));
  }
  OutHeader header;
  header.nchannels = static_cast<std::int64_t>(truncated);
  std::vector<std::byte> names(static_cast<std::size_t>(header.nchannels) * name_size);
  source.read(20, names);
  for (std::int64_t k = 1; k <= header.nchannels; ++k) {
    header.chids[k] = channel_name(std::span(names).subspan((k - 1) * name_size, name_size), k);
  }
  header.bgn_data_fpos =
      header_fixed_size + name_size * static_cast<std::uint64_t>(header.nchannels);
  return header;
}

OutTable read_table(ByteSource& source) {
  const OutHeader header = parse_header(source);
  const std::size_t values_per_row = static_cast<std::size_t>(header.nchannels) + 1;
  const std::size_t row_bytes = (values_per_row + 1) * 4;
  const std::uint64_t rows = (source.size() - header.bgn_data_fpos - trailer_size) / row_bytes;

  OutTable table;
  std::vector<std::string> names{"time"};
  for (const auto& [number, name] : header.chids) names.push_back(name);
  table.names = deduplicate_names(names);
  if (std::unordered_set<std::string>(table.names.begin(), table.names.end()).size() !=
      table.names.size()) {
    throw OutFileError("Duplicate column names in PSS/E output file after making them distinct");
  }
  table.columns.assign(values_per_row, std::vector<float>(rows));

  std::vector<std::byte> chunk;
  const core::ReadStop* stop = core::current_read_stop();
  for (std::uint64_t chunk_start = 0; chunk_start < rows; chunk_start += chunk_rows) {
    core::check_read_stop(stop);
    const std::uint64_t count = std::min<std::uint64_t>(chunk_rows, rows - chunk_start);
    chunk.resize(count * row_bytes);
    source.read(header.bgn_data_fpos + chunk_start * row_bytes, chunk);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::byte* row = chunk.data() + i * row_bytes + 4;
      for (std::size_t v = 0; v < values_per_row; ++v) {
        table.columns[v][chunk_start + i] = little_endian_float(row + 4 * v);
      }
    }
  }
  return table;
}

}  // namespace

std::vector<std::string> deduplicate_names(const std::vector<std::string>& names) {
  std::unordered_map<std::string, int> seen;
  std::vector<std::string> result;
  result.reserve(names.size());
  for (const std::string& name : names) {
    auto [it, fresh] = seen.try_emplace(name, 1);
    result.push_back(fresh ? name : name + "_" + std::to_string(it->second++));
  }
  return result;
}

OutHeader OUTFileReader::read_header() const {
  ByteSource source(path_);
  return parse_header(source);
}

OutTable OUTFileReader::read_to_table() const {
  ByteSource source(path_);
  return read_table(source);
}

OutHeader OUTFileReader::read_header(std::span<const std::byte> bytes) {
  ByteSource source(bytes);
  return parse_header(source);
}

OutTable OUTFileReader::read_to_table(std::span<const std::byte> bytes) {
  ByteSource source(bytes);
  return read_table(source);
}

}  // namespace trazzo::formats::psse
