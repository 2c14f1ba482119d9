#include <gtest/gtest.h>

#include <lz4.h>
#include <zstd.h>

#include "formats/parquet/compression.hpp"
#include "formats/parquet/encoding.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/fixture_builder.hpp"

namespace trazzo::formats::parquet {
namespace {

using namespace fixtures;

Column read_single(const Fixture& fixture) {
  Table table = ParquetFile::from_bytes(fixture.build()).read();
  EXPECT_EQ(table.columns.size(), 1u);
  return std::move(table.columns.at(0));
}

TEST(Fixtures, DictionaryPageWithLegacyBitPackedNulls) {
  Fixture f;
  f.column = leaf("s", PhysicalType::ByteArray);
  f.column.converted_type = ConvertedType::Utf8;
  f.rows = 5;
  std::vector<uint8_t> dictionary;
  append_le32_prefixed(dictionary, bytes({'a'}));
  append_le32_prefixed(dictionary, bytes({'b', 'c'}));
  f.pages.push_back(dictionary_page(2, dictionary));
  // Rows: "bc", null, "a", "a", null. Levels one bit each, most significant first; then
  // the indices 1, 0, 0 at bit width 1 in one bit-packed group.
  f.pages.push_back(data_page(5, Encoding::PlainDictionary, bytes({0xb0, 0x01, 0x03, 0x01}), Encoding::BitPacked));
  const Column c = read_single(f);
  EXPECT_EQ(c.logical_type, LogicalType::string());
  const auto& s = std::get<Strings>(c.data);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], "bc");
  EXPECT_EQ(s[2], "a");
  EXPECT_EQ(s[3], "a");
  EXPECT_EQ(c.validity, (std::vector<uint8_t>{1, 0, 1, 1, 0}));
}

TEST(Fixtures, PageV2WithNullsAndCompressedValues) {
  Fixture f;
  f.column = leaf("x", PhysicalType::Double);
  f.codec = Codec::Zstd;
  f.rows = 4;
  const std::vector<uint8_t> levels = bytes({0x03, 0x05});  // bit-packed 1, 0, 1, 0
  std::vector<uint8_t> values;
  append(values, 1.5);
  append(values, -2.0);
  Page page;
  page.header.type = PageType::DataPageV2;
  page.header.data_page_v2 = DataPageHeaderV2{};
  page.header.data_page_v2->num_values = 4;
  page.header.data_page_v2->num_nulls = 2;
  page.header.data_page_v2->num_rows = 4;
  page.header.data_page_v2->definition_levels_byte_length = static_cast<int32_t>(levels.size());
  page.header.uncompressed_page_size = static_cast<int32_t>(levels.size() + values.size());
  page.body = levels;
  compress(Codec::Zstd, values, page.body);
  f.pages.push_back(page);
  const Column c = read_single(f);
  EXPECT_EQ(std::get<std::vector<double>>(c.data), (std::vector<double>{1.5, 0, -2.0, 0}));
  EXPECT_EQ(c.validity, (std::vector<uint8_t>{1, 0, 1, 0}));
}

TEST(Fixtures, Int96BecomesNanosecondsSinceTheEpoch) {
  Fixture f;
  f.column = leaf("t", PhysicalType::Int96, Repetition::Required);
  f.rows = 3;
  std::vector<uint8_t> body;
  auto stamp = [&](int64_t nanos_of_day, int32_t julian_day) {
    append(body, nanos_of_day);
    append(body, julian_day);
  };
  stamp(1, 2440588);                           // 1970-01-01 plus one nanosecond
  stamp(int64_t{43200} * 1000000000, 2451545);  // 2000-01-01 12:00
  stamp(0, 2440587);                           // 1969-12-31
  f.pages.push_back(data_page(3, Encoding::Plain, body));
  const Column c = read_single(f);
  EXPECT_EQ(c.physical_type, PhysicalType::Int96);
  EXPECT_EQ(c.logical_type, LogicalType::timestamp(TimeUnit::Nanos, false));
  EXPECT_EQ(std::get<std::vector<int64_t>>(c.data),
            (std::vector<int64_t>{1, int64_t{946728000} * 1000000000, int64_t{-86400} * 1000000000}));
}

TEST(Fixtures, LegacyLz4WithHadoopFraming) {
  Fixture f;
  f.column = leaf("i", PhysicalType::Int32, Repetition::Required);
  f.codec = Codec::Lz4;
  f.rows = 100;
  std::vector<uint8_t> values;
  for (int32_t i = 0; i < 100; ++i) append(values, i % 7);
  std::vector<char> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(values.size()))));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(values.data()), block.data(),
                                     static_cast<int>(values.size()), static_cast<int>(block.size()));
  auto be32 = [](uint32_t v) { return bytes({int(v >> 24), int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)}); };
  std::vector<uint8_t> body = be32(static_cast<uint32_t>(values.size()));
  append(body, be32(static_cast<uint32_t>(n)));
  body.insert(body.end(), block.begin(), block.begin() + n);
  Page page = data_page(100, Encoding::Plain, body);
  page.header.uncompressed_page_size = static_cast<int32_t>(values.size());
  f.pages.push_back(page);
  const Column c = read_single(f);
  const auto& v = std::get<std::vector<int32_t>>(c.data);
  ASSERT_EQ(v.size(), 100u);
  for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(v[i], i % 7);
}

TEST(Fixtures, DeltaByteArrayWithNegativeDeltas) {
  Fixture f;
  f.column = leaf("s", PhysicalType::ByteArray, Repetition::Required);
  f.rows = 3;
  // Prefix lengths 0, 5, 2: block of 128 in 4 miniblocks, min delta -3, width 4 for the
  // first miniblock (deltas 8 and 0 above the minimum), 32 values of 4 bits.
  std::vector<uint8_t> body = bytes({0x80, 0x01, 0x04, 0x03, 0x00, 0x05, 0x04, 0x00, 0x00, 0x00, 0x08});
  body.resize(body.size() + 15, 0);
  // Suffix lengths 5, 5, 5: every delta zero, so no miniblock bytes at all.
  append(body, bytes({0x80, 0x01, 0x04, 0x03, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00}));
  for (char ch : std::string("applesaucericot")) body.push_back(static_cast<uint8_t>(ch));
  f.pages.push_back(data_page(3, Encoding::DeltaByteArray, body));
  const Column c = read_single(f);
  const auto& s = std::get<Strings>(c.data);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], "apple");
  EXPECT_EQ(s[1], "applesauce");
  EXPECT_EQ(s[2], "apricot");
}

TEST(Fixtures, ByteStreamSplitFixedLengthAndRleBooleans) {
  Fixture f;
  f.column = leaf("id", PhysicalType::FixedLenByteArray, Repetition::Required);
  f.column.type_length = 2;
  f.rows = 3;
  // Values "ab", "cd", "ef" stored as the first bytes of all, then the second bytes.
  f.pages.push_back(data_page(3, Encoding::ByteStreamSplit, bytes({'a', 'c', 'e', 'b', 'd', 'f'})));
  const Column c = read_single(f);
  const auto& s = std::get<Strings>(c.data);
  EXPECT_EQ(s[0], "ab");
  EXPECT_EQ(s[2], "ef");

  Fixture b;
  b.column = leaf("flag", PhysicalType::Boolean, Repetition::Required);
  b.rows = 20;
  std::vector<uint8_t> flags(20, 1);
  flags[3] = 0;
  std::vector<uint8_t> encoded;
  encode_rle_bit_packed<uint8_t>(flags, 1, encoded);
  std::vector<uint8_t> body;
  append_le32_prefixed(body, encoded);
  b.pages.push_back(data_page(20, Encoding::Rle, body));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(read_single(b).data), flags);
}

TEST(Fixtures, ConvertedTypesGiveLogicalTypes) {
  struct Case {
    PhysicalType physical;
    ConvertedType converted;
    LogicalType expected;
  };
  const Case cases[] = {
      {PhysicalType::Int64, ConvertedType::TimestampMillis, LogicalType::timestamp(TimeUnit::Millis, true)},
      {PhysicalType::Int64, ConvertedType::TimestampMicros, LogicalType::timestamp(TimeUnit::Micros, true)},
      {PhysicalType::Int32, ConvertedType::TimeMillis, LogicalType::time(TimeUnit::Millis, true)},
      {PhysicalType::Int32, ConvertedType::Date, LogicalType::date()},
      {PhysicalType::ByteArray, ConvertedType::Utf8, LogicalType::string()},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.column = leaf("v", c.physical);
    f.column.converted_type = c.converted;
    EXPECT_EQ(ParquetFile::from_bytes(f.build()).columns()[0].logical_type, c.expected);
  }
  Fixture nanos;
  nanos.column = leaf("v", PhysicalType::Int64);
  nanos.column.logical_type = LogicalType::timestamp(TimeUnit::Nanos, true);
  EXPECT_EQ(ParquetFile::from_bytes(nanos.build()).columns()[0].logical_type,
            LogicalType::timestamp(TimeUnit::Nanos, true));
}

}  // namespace
}  // namespace trazzo::formats::parquet
