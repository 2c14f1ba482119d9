#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "formats/parquet/compression.hpp"
#include "formats/parquet/error.hpp"
#include "formats/parquet/fixture_builder.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/test_tables.hpp"
#include "formats/parquet/writer.hpp"

namespace trazzo::formats::parquet {
namespace {

using namespace fixtures;

// Opens and reads `bytes`; returns the error message, or "" when the read succeeded.
std::string read_error(std::vector<uint8_t> bytes, const ReadOptions& options = {}) {
  try {
    ParquetFile::from_bytes(std::move(bytes)).read(options);
    return {};
  } catch (const ParquetError& e) {
    return e.what();
  }
}

Fixture int32_column(int64_t rows, std::vector<int32_t> values) {
  Fixture f;
  f.column = leaf("i", PhysicalType::Int32, Repetition::Required);
  f.rows = rows;
  std::vector<uint8_t> body;
  for (int32_t v : values) append(body, v);
  f.pages.push_back(data_page(static_cast<int32_t>(values.size()), Encoding::Plain, body));
  return f;
}

TEST(HostileInput, BrokenContainersGiveClearErrors) {
  const std::vector<uint8_t> good = int32_column(2, {1, 2}).build();
  std::vector<uint8_t> long_footer(good.begin(), good.end() - 8);
  append(long_footer, uint32_t{0x7f0000ff});
  append(long_footer, bytes({'P', 'A', 'R', '1'}));
  std::vector<uint8_t> encrypted = good;
  encrypted[encrypted.size() - 1] = 'E';
  // Encrypted whole, the footer too: PARE at both ends.
  std::vector<uint8_t> encrypted_footer = encrypted;
  encrypted_footer[3] = 'E';
  // Encrypted with a footer in plain text, which names its algorithm (AES_GCM_V1, field 8 of
  // the file's metadata).
  uint32_t footer_size = 0;
  std::memcpy(&footer_size, good.data() + good.size() - 8, 4);
  std::vector<uint8_t> plaintext_footer(good.begin(), good.end() - 9);  // less the footer's stop
  append(plaintext_footer, bytes({0x0C, 0x10, 0x1C, 0x00, 0x00, 0x00}));
  append(plaintext_footer, footer_size + 5);
  append(plaintext_footer, bytes({'P', 'A', 'R', '1'}));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "not a Parquet file"},
      {"magic only", bytes({'P', 'A', 'R', '1'}), "not a Parquet file"},
      {"other magic", bytes({'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "not a Parquet file"},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 3), "truncated"},
      {"footer length past the start", long_footer, "footer length"},
      {"encrypted", encrypted, "an encrypted Parquet file, which is not read"},
      {"encrypted, the footer too", encrypted_footer,
       "an encrypted Parquet file, which is not read"},
      {"encrypted, the footer in plain text", plaintext_footer,
       "an encrypted Parquet file, which is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(read_error(c.bytes).find(c.message), std::string::npos) << read_error(c.bytes);
  }
  EXPECT_THROW(ParquetFile::open("/nonexistent/file.parquet"), ParquetError);
  EXPECT_THROW(ParquetFile::open(std::filesystem::temp_directory_path()), ParquetError);
}

#ifndef _WIN32  // Windows refuses to cut a mapped file short
// A file cut short on disk after it was opened: the read fails with an error that names the
// file, and does not end the process.
TEST(HostileInput, FileCutShortWhileOpenFailsItsReadByName) {
  const auto path = std::filesystem::temp_directory_path() / "trazzo_cut_short.parquet";
  const std::vector<uint8_t> bytes = write_parquet(test_tables::mixed(200000), {});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const ParquetFile file = ParquetFile::open(path);
  std::filesystem::resize_file(path, 4096);
  try {
    file.read();
    ADD_FAILURE() << "the read of the cut file succeeded";
  } catch (const ParquetError& e) {
    EXPECT_NE(std::string(e.what()).find(path.string() + " was cut short"), std::string::npos)
        << e.what();
  }
  std::filesystem::remove(path);
}
#endif

TEST(HostileInput, LyingCountsAndOffsetsAreRefused) {
  // A tiny file that claims a trillion rows must not make us allocate for them.
  for (int64_t rows : {int64_t{1'000'000'000'000}, std::numeric_limits<int64_t>::max()}) {
    EXPECT_NE(read_error(int32_column(rows, {1}).build()).find("memory"), std::string::npos);
  }
  // Even without a bound of the caller's, sizes are computed without overflow.
  ReadOptions unbounded;
  unbounded.memory_limit = std::numeric_limits<uint64_t>::max();
  EXPECT_NE(read_error(int32_column(std::numeric_limits<int64_t>::max(), {1}).build(), unbounded)
                .find("memory"),
            std::string::npos);
  // More values in a page than rows in its group.
  EXPECT_NE(read_error(int32_column(1, {1, 2}).build()).find("more values"), std::string::npos);
  // Fewer values in the chunk than rows.
  EXPECT_NE(read_error(int32_column(3, {1, 2}).build()).find("ends before"), std::string::npos);

  // A page that says it is larger than its chunk.
  Fixture f = int32_column(2, {1, 2});
  std::vector<uint8_t> file = f.build();
  Fixture shifted = f;
  shifted.pages[0].header.uncompressed_page_size = 1 << 30;
  EXPECT_FALSE(read_error(shifted.build()).empty());

  // A dictionary index past the dictionary's end.
  Fixture d;
  d.column = leaf("s", PhysicalType::Int32, Repetition::Required);
  d.rows = 1;
  d.pages.push_back(dictionary_page(1, bytes({7, 0, 0, 0})));
  d.pages.push_back(data_page(1, Encoding::RleDictionary, bytes({2, 0x02, 0x03})));
  EXPECT_NE(read_error(d.build()).find("dictionary index"), std::string::npos);
  // Dictionary indices without a dictionary.
  d.pages.erase(d.pages.begin());
  EXPECT_NE(read_error(d.build()).find("without a dictionary"), std::string::npos);
}

TEST(HostileInput, DeltaBlockSizesThatOverflowAreRefused) {
  // Block size 2^62 in one miniblock of bit width 8: its byte count overflows 64 bits.
  Fixture f;
  f.column = leaf("i", PhysicalType::Int64, Repetition::Required);
  f.rows = 3;
  std::vector<uint8_t> body =
      bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40});  // 2^62
  append(body, bytes({0x01, 0x03, 0x00, 0x00, 0x08, 0xff}));
  f.pages.push_back(data_page(3, Encoding::DeltaBinaryPacked, body));
  EXPECT_NE(read_error(f.build()).find("DELTA_BINARY_PACKED"), std::string::npos);
}

TEST(HostileInput, UnsupportedFeaturesAreNamed) {
  Fixture lzo = int32_column(1, {1});
  lzo.codec = Codec::Lzo;
  EXPECT_NE(read_error(lzo.build()).find("lzo"), std::string::npos);

  Fixture unknown_encoding = int32_column(1, {1});
  unknown_encoding.pages[0].header.data_page->encoding = static_cast<Encoding>(42);
  EXPECT_NE(read_error(unknown_encoding.build()).find("encoding"), std::string::npos);
}

TEST(HostileInput, CorruptOrMisSizedPagesFailInEveryCodec) {
  std::vector<uint8_t> text;
  for (int i = 0; i < 4000; ++i) text.push_back(static_cast<uint8_t>("parquet"[i % 7] + i % 3));
  const std::vector<uint8_t> garbage =
      bytes({0xff, 0x13, 0x00, 0x7f, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05});
  for (Codec codec :
       {Codec::Snappy, Codec::Gzip, Codec::Zstd, Codec::Lz4Raw, Codec::Lz4, Codec::Brotli}) {
    SCOPED_TRACE(codec_name(codec));
    std::vector<uint8_t> out(text.size());
    EXPECT_THROW(decompress(codec, garbage, out), ParquetError);
    if (codec == Codec::Lz4 || codec == Codec::Brotli) continue;  // not written by us
    std::vector<uint8_t> packed;
    compress(codec, text, packed);
    decompress(codec, packed, out);
    EXPECT_EQ(out, text);
    std::vector<uint8_t> longer(text.size() + 1);
    EXPECT_THROW(decompress(codec, packed, longer), ParquetError);
    std::vector<uint8_t> shorter(text.size() - 1);
    EXPECT_THROW(decompress(codec, packed, shorter), ParquetError);
  }
}

// A read on many threads puts aside the chunks of columns not yet resident and takes up others;
// a broken chunk, in a column decoded first, in the middle or last, fails the whole read with a
// clear error (the others stop, none waits for good).
TEST(HostileInput, ABrokenChunkFailsAReadOnManyThreads) {
  constexpr size_t kRows = 600'000;
  constexpr size_t kColumns = 6;
  Table table;
  table.num_rows = kRows;
  for (size_t c = 0; c < kColumns; ++c) {
    std::vector<double> values(kRows);
    for (size_t i = 0; i < kRows; ++i)
      values[i] = std::sin(0.001 * static_cast<double>(i * (c + 1))) * 1e4;
    table.columns.push_back({.name = "c" + std::to_string(c), .data = std::move(values)});
  }
  WriteOptions options;
  options.codec = Codec::Zstd;
  options.row_group_rows = 50'000;
  const std::vector<uint8_t> good = write_parquet(table, options);
  const ParquetFile intact = ParquetFile::from_bytes(good);
  const size_t last_group = intact.num_row_groups() - 1;
  struct Case {
    size_t row_group, column;
  };
  for (const Case c : {Case{0, 0}, Case{5, 3}, Case{last_group, kColumns - 1}}) {
    SCOPED_TRACE(testing::Message() << "row group " << c.row_group << " column " << c.column);
    std::vector<uint8_t> broken = good;
    const auto& meta = intact.metadata().row_groups[c.row_group].columns[c.column].meta_data;
    ASSERT_TRUE(meta);
    std::fill_n(broken.begin() + meta->data_page_offset, 8, uint8_t{0xff});  // its page header
    const ParquetFile file = ParquetFile::from_bytes(std::move(broken));
    ReadOptions read;
    read.threads = 16;
    read.doubles_as_floats.assign(kColumns, true);
    read.doubles_as_floats[0] = false;
    EXPECT_THROW(file.read(read), ParquetError);
  }
}

// The start of a zstd page body decompresses alone, also across the frames of a body made of
// several; a body that ends before the start asked for is corrupt.
TEST(HostileInput, StartOfAZstdPageDecompressesAlone) {
  std::vector<uint8_t> text;
  for (int i = 0; i < 300'000; ++i) text.push_back(static_cast<uint8_t>(i * 7 % 251));
  const std::span<const uint8_t> first_half(text.data(), text.size() / 2);
  const std::span<const uint8_t> second_half(text.data() + text.size() / 2, text.size() / 2);
  std::vector<uint8_t> one_frame;
  compress(Codec::Zstd, text, one_frame);
  std::vector<uint8_t> two_frames;
  compress(Codec::Zstd, first_half, two_frames);
  compress(Codec::Zstd, second_half, two_frames);
  const std::vector<uint8_t> truncated(one_frame.begin(), one_frame.begin() + 100);
  // Noise repeated once: the second copy's matches reach back past the block before it, into
  // the output decoded before the last blocks, which go to a buffer of their own.
  std::vector<uint8_t> noise(100'000);
  uint32_t state = 1;
  for (uint8_t& byte : noise)
    byte = static_cast<uint8_t>((state = state * 1664525 + 1013904223) >> 24);
  std::vector<uint8_t> repeated = noise;
  repeated.insert(repeated.end(), noise.begin(), noise.end());
  std::vector<uint8_t> repeated_frame;
  compress(Codec::Zstd, repeated, repeated_frame);
  ASSERT_LT(repeated_frame.size(), repeated.size() * 2 / 3) << "the repeat is to be matched";
  struct Case {
    const char* what;
    const std::vector<uint8_t>& body;
    const std::vector<uint8_t>& expected;
    size_t start;
    bool corrupt;
  };
  const Case cases[] = {
      {"a few bytes", one_frame, text, 10, false},
      {"all but one byte", one_frame, text, text.size() - 1, false},
      {"into the second frame", two_frames, text, text.size() / 2 + 1000, false},
      {"matches far back", repeated_frame, repeated, repeated.size() - 1000, false},
      {"past the end", one_frame, text, text.size() + 1, true},
      {"past a truncated body", truncated, text, 50'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(c.start);
    if (c.corrupt) {
      EXPECT_THROW(decompress_start(Codec::Zstd, c.body, out), ParquetError);
      continue;
    }
    ASSERT_TRUE(decompress_start(Codec::Zstd, c.body, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), c.expected.begin()));
  }
  std::vector<uint8_t> out(10);
  EXPECT_FALSE(decompress_start(Codec::Snappy, one_frame, out)) << "snappy cannot stop early";
}

// Every single-byte change and every truncation of small valid files either reads or
// fails with ParquetError; nothing crashes (the sanitizer build checks memory safety).
TEST(HostileInput, EveryByteMutationIsHandled) {
  std::vector<std::vector<uint8_t>> files;
  WriteOptions plain;
  plain.codec = Codec::Uncompressed;
  plain.row_group_rows = 20;
  files.push_back(write_parquet(test_tables::mixed(30), plain));
  WriteOptions dictionary_v2 = plain;
  dictionary_v2.dictionary = true;
  dictionary_v2.data_page_v2 = true;
  dictionary_v2.codec = Codec::Snappy;
  files.push_back(write_parquet(test_tables::mixed(30), dictionary_v2));
  // One thread and a small memory bound keep thousands of reads quick.
  ReadOptions options;
  options.threads = 1;
  options.memory_limit = 1 << 20;
  for (const std::vector<uint8_t>& file : files) {
    for (size_t i = 0; i < file.size(); ++i) {
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xff}, static_cast<uint8_t>(file[i] ^ 0x01),
                            static_cast<uint8_t>(file[i] + 0x40)}) {
        std::vector<uint8_t> mutated = file;
        mutated[i] = value;
        read_error(std::move(mutated), options);
      }
    }
    for (size_t length = 0; length < file.size(); length += 7) {
      EXPECT_FALSE(
          read_error({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)}).empty());
    }
  }
}

}  // namespace
}  // namespace trazzo::formats::parquet
