// Our side of the Parquet interoperability test (see peer/run.sh).
//   peer_tool write DIR ROWS   writes ours_*.parquet with several writer options
//   peer_tool check DIR ROWS   reads every peer_*.parquet and compares it with the formula
// The formula is the same as in peer/peer.mjs.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "formats/parquet/compression.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/writer.hpp"

using namespace trazzo::formats::parquet;

namespace {

Table formula(size_t rows) {
  std::vector<float> f32(rows);
  std::vector<double> f64(rows);
  std::vector<int64_t> i64(rows);
  std::vector<uint8_t> i64_valid(rows);
  std::vector<int64_t> stamp(rows);
  Strings names;
  std::vector<uint8_t> name_valid(rows);
  std::vector<uint8_t> flags(rows);
  std::vector<int32_t> days(rows);
  for (size_t r = 0; r < rows; ++r) {
    const auto i = static_cast<int64_t>(r);
    f32[r] = static_cast<float>(static_cast<double>(i) * 0.25 - 3);
    f64[r] = static_cast<double>(i) * 0.5 - 100.0;
    i64_valid[r] = i % 3 != 0;
    i64[r] = i64_valid[r] ? i * i - 5000 : 0;
    stamp[r] = 1700000000000000 + i * 1000;
    name_valid[r] = i % 5 != 2;
    names.push_back(name_valid[r] ? "row " + std::to_string(i % 40) + (i % 2 == 1 ? " é" : "")
                                  : "");
    flags[r] = i % 3 == 1;
    days[r] = static_cast<int32_t>(19000 + i % 400);
  }
  Table table;
  table.num_rows = static_cast<int64_t>(rows);
  table.columns.push_back({.name = "f32", .data = std::move(f32)});
  table.columns.push_back({.name = "f64", .data = std::move(f64)});
  table.columns.push_back(
      {.name = "i64", .data = std::move(i64), .validity = std::move(i64_valid)});
  table.columns.push_back({.name = "stamp",
                           .logical_type = LogicalType::timestamp(TimeUnit::Micros, false),
                           .data = std::move(stamp)});
  table.columns.push_back({.name = "name",
                           .logical_type = LogicalType::string(),
                           .data = std::move(names),
                           .validity = std::move(name_valid)});
  table.columns.push_back({.name = "flag", .data = std::move(flags)});
  table.columns.push_back(
      {.name = "day", .logical_type = LogicalType::date(), .data = std::move(days)});
  return table;
}

// Returns the first difference between two tables, or an empty string.
std::string difference(const Table& want, const Table& got) {
  if (want.columns.size() != got.columns.size()) return "column count";
  if (want.num_rows != got.num_rows) return "row count " + std::to_string(got.num_rows);
  for (size_t c = 0; c < want.columns.size(); ++c) {
    const Column& w = want.columns[c];
    const Column& g = got.columns[c];
    if (w.name != g.name) return "name of column " + std::to_string(c);
    // Writers may or may not mark plain integers as such.
    auto kind = [](const LogicalType& t) {
      return t.kind == LogicalType::Kind::Integer ? LogicalType::Kind::None : t.kind;
    };
    if (kind(w.logical_type) != kind(g.logical_type) ||
        w.logical_type.unit != g.logical_type.unit) {
      return "logical type of " + w.name;
    }
    if (w.data.index() != g.data.index()) return "storage type of " + w.name;
    if (w.validity != g.validity) return "nulls of " + w.name;
    const bool same = std::visit(
        [&](const auto& values) {
          using Storage = std::decay_t<decltype(values)>;
          const auto& other = std::get<Storage>(g.data);
          if constexpr (std::is_same_v<Storage, Strings>) {
            for (size_t i = 0; i < values.size(); ++i) {
              if (values[i] != other[i]) return false;
            }
            return values.size() == other.size();
          } else {
            return values == other;
          }
        },
        w.data);
    if (!same) return "values of " + w.name;
  }
  return {};
}

int write(const std::filesystem::path& dir, size_t rows) {
  const Table table = formula(rows);
  struct Variant {
    const char* name;
    WriteOptions options;
  };
  std::vector<Variant> variants;
  for (Codec codec :
       {Codec::Zstd, Codec::Uncompressed, Codec::Snappy, Codec::Gzip, Codec::Lz4Raw}) {
    WriteOptions options;
    options.codec = codec;
    variants.push_back({codec_name(codec), options});
  }
  WriteOptions dictionary_v2;
  dictionary_v2.dictionary = true;
  dictionary_v2.data_page_v2 = true;
  variants.push_back({"zstd_dictionary_v2", dictionary_v2});
  WriteOptions small;
  small.row_group_rows = 700;
  small.page_bytes = 1024;
  variants.push_back({"zstd_small_groups", small});
  for (const Variant& v : variants) {
    write_parquet_file(dir / (std::string("ours_") + v.name + ".parquet"), table, v.options);
  }
  return 0;
}

int check(const std::filesystem::path& dir, size_t rows) {
  const Table want = formula(rows);
  int checked = 0;
  int failures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("peer_", 0) != 0) continue;
    ++checked;
    try {
      const std::string diff = difference(want, ParquetFile::open(entry.path()).read());
      if (!diff.empty()) {
        std::fprintf(stderr, "FAIL %s: %s\n", name.c_str(), diff.c_str());
        ++failures;
      } else {
        std::printf("read %s\n", name.c_str());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "FAIL %s: %s\n", name.c_str(), e.what());
      ++failures;
    }
  }
  if (checked == 0) {
    std::fprintf(stderr, "FAIL no peer files in %s\n", dir.string().c_str());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s write|check DIR ROWS\n", argv[0]);
    return 2;
  }
  const size_t rows = std::stoul(argv[3]);
  try {
    if (std::strcmp(argv[1], "write") == 0) return write(argv[2], rows);
    if (std::strcmp(argv[1], "check") == 0) return check(argv[2], rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FAIL %s\n", e.what());
    return 1;
  }
  return 2;
}
