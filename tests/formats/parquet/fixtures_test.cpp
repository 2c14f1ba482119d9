#include <gtest/gtest.h>

#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "formats/parquet/compression.hpp"
#include "formats/parquet/encoding.hpp"
#include "formats/parquet/error.hpp"
#include "formats/parquet/fixture_builder.hpp"
#include "formats/parquet/frame.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/values.hpp"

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
  f.pages.push_back(data_page(5, Encoding::PlainDictionary, bytes({0xb0, 0x01, 0x03, 0x01}),
                              Encoding::BitPacked));
  const Column c = read_single(f);
  EXPECT_EQ(c.logical_type, LogicalType::string());
  const auto& s = std::get<Strings>(c.data);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], "bc");
  EXPECT_EQ(s[2], "a");
  EXPECT_EQ(s[3], "a");
  EXPECT_EQ(c.validity, (std::vector<uint8_t>{1, 0, 1, 1, 0}));
}

// A chunk's distinct texts are looked for in its dictionary alone only where the dictionary
// codes every data page, as the chunk's page encoding statistics or else its pages' headers
// tell; a chunk that went on plain part way, or was plain throughout, has its texts read.
TEST(Fixtures, TextsAreLookedForInADictionaryOnlyWhereItCodesEveryPage) {
  std::vector<uint8_t> texts;
  append_le32_prefixed(texts, bytes({'a'}));
  append_le32_prefixed(texts, bytes({'b'}));
  const Page dictionary = dictionary_page(2, texts, Encoding::Plain);
  // The indices 1, 0 at bit width 1, in one bit-packed group.
  const Page coded = data_page(2, Encoding::RleDictionary, bytes({0x01, 0x03, 0x01}));
  std::vector<uint8_t> values;
  append_le32_prefixed(values, bytes({'z'}));
  append_le32_prefixed(values, bytes({'a'}));
  const Page plain = data_page(2, Encoding::Plain, values);
  using Stats = std::vector<PageEncodingStats>;
  const PageEncodingStats one_dictionary{PageType::DictionaryPage, Encoding::Plain, 1};
  struct Case {
    const char* name;
    std::vector<Page> pages;
    std::optional<Stats> stats;
    bool coded;
  };
  const std::vector<Case> cases = {
      {"coded throughout", {dictionary, coded, coded}, std::nullopt, true},
      {"coded throughout, as its statistics say",
       {dictionary, coded, coded},
       Stats{one_dictionary, {PageType::DataPage, Encoding::RleDictionary, 2}},
       true},
      {"plain after coded pages", {dictionary, coded, plain}, std::nullopt, false},
      {"plain after coded pages, as its statistics say",
       {dictionary, coded, plain},
       Stats{one_dictionary,
             {PageType::DataPage, Encoding::RleDictionary, 1},
             {PageType::DataPage, Encoding::Plain, 1}},
       false},
      {"plain throughout", {plain, plain}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.column = leaf("t", PhysicalType::ByteArray, Repetition::Required);
    f.column.converted_type = ConvertedType::Utf8;
    f.pages = c.pages;
    f.rows =
        2 * static_cast<int64_t>(std::count_if(c.pages.begin(), c.pages.end(), [](const Page& p) {
          return p.header.type == PageType::DataPage;
        }));
    f.encoding_stats = c.stats;
    const ParquetFile file = ParquetFile::from_bytes(f.build());
    std::vector<std::string> looked_at;
    std::vector<size_t> uncoded;
    EXPECT_FALSE(file.find_in_dictionaries(
        "t",
        [&](std::string_view text) {
          looked_at.emplace_back(text);
          return false;
        },
        uncoded));
    const std::vector<std::string> dictionary_texts{"a", "b"};
    EXPECT_EQ(looked_at, c.coded ? dictionary_texts : std::vector<std::string>());
    EXPECT_EQ(uncoded, c.coded ? std::vector<size_t>() : std::vector<size_t>(1, 0));
    // A text only a plain page holds is found all the same.
    const ParquetFrame frame(ParquetFile::from_bytes(f.build()));
    const auto holds = [&](std::string_view wanted) {
      return frame.holds_text("t", [&](std::string_view text) { return text == wanted; });
    };
    EXPECT_EQ(holds("z"), !c.coded);
    EXPECT_EQ(holds("b"), c.pages.front().header.type == PageType::DictionaryPage);
    // The row groups that hold it, as holds_text finds it.
    for (const std::string_view wanted : {"z", "b", "y"})
      EXPECT_EQ(
          frame.row_groups_holding_text("t", [&](std::string_view text) { return text == wanted; }),
          holds(wanted) ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
  }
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

// Pages of a nullable column whose levels are one run of ones, beside pages whose levels say the
// same otherwise or hold a null, one of them as long as the run with the values of every row:
// each page's rows come as stored, and the rows of the page before stay as they were.
TEST(Fixtures, NullablePagesBesideEachOtherKeepTheirRows) {
  struct PageCase {
    std::vector<uint8_t> levels;  // without their length
    std::vector<uint8_t> valid;
  };
  const std::vector<uint8_t> eight(8, 1);
  const PageCase cases[] = {
      {bytes({0x08, 0x01}), std::vector<uint8_t>(4, 1)},  // one run of four ones
      {bytes({0x03, 0xff}), eight},                       // eight ones, bit-packed
      {bytes({0x10, 0x01}), eight},                       // one run of eight ones
      {bytes({0x03, 0xfb}), {1, 1, 0, 1, 1, 1, 1, 1}},    // bit-packed, the third null
      // Two ones, a null, five ones, and four bytes past them: as long as one run of eight
      // ones and the values of eight rows.
      {bytes({0x04, 0x01, 0x02, 0x00, 0x0a, 0x01, 0, 0, 0, 0}), {1, 1, 0, 1, 1, 1, 1, 1}},
      {bytes({0x08, 0x01}), std::vector<uint8_t>(4, 1)},
  };
  for (const Codec codec : {Codec::Uncompressed, Codec::Zstd}) {
    SCOPED_TRACE(codec_name(codec));
    Fixture f;
    f.column = leaf("x", PhysicalType::Double);
    f.codec = codec;
    std::vector<double> expected;
    std::vector<uint8_t> validity;
    for (const PageCase& page : cases) {
      std::vector<uint8_t> body;
      append_le32_prefixed(body, page.levels);
      for (const uint8_t valid : page.valid) {
        const double value = valid ? 0.5 + static_cast<double>(expected.size()) : 0.0;
        if (valid) append(body, value);
        expected.push_back(value);
        validity.push_back(valid);
      }
      Page data = data_page(static_cast<int32_t>(page.valid.size()), Encoding::Plain, body);
      if (codec != Codec::Uncompressed) {
        data.body.clear();
        compress(codec, body, data.body);
      }
      f.pages.push_back(std::move(data));
    }
    f.rows = static_cast<int64_t>(expected.size());
    const Column c = read_single(f);
    EXPECT_EQ(std::get<std::vector<double>>(c.data), expected);
    EXPECT_EQ(c.validity, validity);
  }
}

// INTERVAL (12 bytes: months, days, milliseconds) is a number of seconds, a month 30 days.
TEST(Fixtures, IntervalBecomesSeconds) {
  Fixture f;
  f.column = leaf("run", PhysicalType::FixedLenByteArray, Repetition::Required);
  f.column.type_length = 12;
  f.column.converted_type = ConvertedType::Interval;
  std::vector<uint8_t> body;
  auto interval = [&](uint32_t months, uint32_t days, uint32_t millis) {
    append(body, months);
    append(body, days);
    append(body, millis);
    ++f.rows;
  };
  interval(0, 0, 1500);
  interval(0, 1, 0);
  interval(1, 0, 250);
  f.pages.push_back(data_page(static_cast<int32_t>(f.rows), Encoding::Plain, body));
  Column c = read_single(f);
  EXPECT_EQ(c.logical_type.kind, LogicalType::Kind::Interval);
  EXPECT_TRUE(holds_seconds(c.physical_type, c.logical_type));
  EXPECT_EQ(take_numbers(std::move(c)), (std::vector<double>{1.5, 86400.0, 2592000.25}));
}

TEST(Fixtures, Int96BecomesAnInstantToTheNanosecond) {
  Fixture f;
  f.column = leaf("t", PhysicalType::Int96, Repetition::Required);
  std::vector<uint8_t> body;
  auto stamp = [&](int64_t nanos_of_day, int32_t julian_day) {
    append(body, nanos_of_day);
    append(body, julian_day);
    ++f.rows;
  };
  stamp(1, 2440588);                            // 1970-01-01 plus one nanosecond
  stamp(int64_t{43200} * 1000000000, 2451545);  // 2000-01-01 12:00
  stamp(0, 2440587);                            // 1969-12-31
  stamp(999, 2440587);  // 1969-12-31 plus 999 ns: still that day's first microsecond
  stamp(int64_t{86399} * 1000000000 + 999999999, 2440587);  // the last nanosecond before 1970
  stamp(0, 2268924);    // 1500-01-01, outside the nanosecond range
  stamp(123, 2634167);  // 2500-01-01 plus 123 ns
  f.pages.push_back(data_page(static_cast<int32_t>(f.rows), Encoding::Plain, body));
  Column c = read_single(f);
  EXPECT_EQ(c.physical_type, PhysicalType::Int96);
  EXPECT_EQ(c.logical_type, LogicalType::timestamp(TimeUnit::Nanos, false));
  constexpr int64_t day = int64_t{86400} * 1000000;
  const Instants instants = take_instants(std::move(c));
  EXPECT_EQ(instants.micros, (std::vector<int64_t>{0, int64_t{946728000} * 1000000, -day, -day, -1,
                                                   int64_t{-171664} * day, int64_t{193579} * day}));
  EXPECT_EQ(instants.nanos, (std::vector<uint16_t>{1, 0, 0, 999, 999, 0, 123}));
}

TEST(Fixtures, AllNullChunkWithAnEmptyDictionaryPage) {
  for (Codec codec :
       {Codec::Gzip, Codec::Snappy, Codec::Zstd, Codec::Lz4Raw, Codec::Uncompressed}) {
    SCOPED_TRACE(codec_name(codec));
    Fixture f;
    f.column = leaf("x", PhysicalType::Double);
    f.codec = codec;
    f.rows = 3;
    std::vector<uint8_t> empty;
    compress(codec, {}, empty);
    Page dictionary = dictionary_page(0, empty);
    dictionary.header.uncompressed_page_size = 0;
    f.pages.push_back(dictionary);
    // Three null levels as one RLE run, and an index section of its bit width alone.
    std::vector<uint8_t> page;
    append_le32_prefixed(page, bytes({0x06, 0x00}));
    page.push_back(0);
    std::vector<uint8_t> body;
    compress(codec, page, body);
    Page data = data_page(3, Encoding::RleDictionary, body);
    data.header.uncompressed_page_size = static_cast<int32_t>(page.size());
    f.pages.push_back(data);
    const Column c = read_single(f);
    EXPECT_EQ(std::get<std::vector<double>>(c.data), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(c.validity, (std::vector<uint8_t>{0, 0, 0}));
  }
}

// INT32 deltas computed in 64 bits need 33 bits between INT32_MAX and INT32_MIN; the sums wrap.
TEST(Fixtures, DeltaBinaryPackedInt32WithWideMiniblocks) {
  const std::vector<int32_t> values{0, INT32_MAX, INT32_MIN, 0, 5};
  std::vector<int64_t> deltas;
  for (size_t i = 1; i < values.size(); ++i) deltas.push_back(int64_t{values[i]} - values[i - 1]);
  const int64_t min_delta = *std::min_element(deltas.begin(), deltas.end());
  auto uleb = [](std::vector<uint8_t>& out, uint64_t v) {
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<uint8_t>(v | 0x80));
    out.push_back(static_cast<uint8_t>(v));
  };
  std::vector<uint8_t> body;
  uleb(body, 128);  // block size
  uleb(body, 4);    // miniblocks
  uleb(body, values.size());
  uleb(body, 0);  // first value, zigzag
  uleb(body, (static_cast<uint64_t>(min_delta) << 1) ^ static_cast<uint64_t>(min_delta >> 63));
  append(body, bytes({33, 0, 0, 0}));
  std::vector<uint8_t> packed(32 * 33 / 8, 0);
  for (size_t i = 0; i < deltas.size(); ++i) {
    const uint64_t bits = static_cast<uint64_t>(deltas[i] - min_delta);
    for (int b = 0; b < 33; ++b) {
      const size_t at = i * 33 + static_cast<size_t>(b);
      if ((bits >> b) & 1) packed[at / 8] |= static_cast<uint8_t>(1 << (at % 8));
    }
  }
  append(body, packed);
  Fixture f;
  f.column = leaf("i", PhysicalType::Int32, Repetition::Required);
  f.rows = static_cast<int64_t>(values.size());
  f.pages.push_back(
      data_page(static_cast<int32_t>(values.size()), Encoding::DeltaBinaryPacked, body));
  EXPECT_EQ(std::get<std::vector<int32_t>>(read_single(f).data), values);
}

TEST(Fixtures, NestedColumnsAreSkippedAndNamed) {
  auto group = [](const std::string& name, int children, Repetition repetition,
                  ConvertedType converted) {
    SchemaElement e;
    e.name = name;
    e.num_children = children;
    e.repetition = repetition;
    e.converted_type = converted;
    return e;
  };
  struct Case {
    const char* what;
    std::vector<SchemaElement> elements;
    int leaves;
  };
  const std::vector<Case> cases{
      {"list",
       {group("l", 1, Repetition::Optional, ConvertedType::List),
        group("list", 1, Repetition::Repeated, ConvertedType::None),
        leaf("element", PhysicalType::Int32)},
       1},
      {"struct",
       {group("l", 2, Repetition::Optional, ConvertedType::None), leaf("a", PhysicalType::Double),
        leaf("b", PhysicalType::ByteArray)},
       2},
      {"map",
       {group("l", 1, Repetition::Optional, ConvertedType::Map),
        group("key_value", 2, Repetition::Repeated, ConvertedType::MapKeyValue),
        leaf("key", PhysicalType::ByteArray, Repetition::Required),
        leaf("value", PhysicalType::Int64)},
       2},
      {"repeated primitive", {leaf("l", PhysicalType::Int32, Repetition::Repeated)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.nested_before = c.elements;
    f.nested_leaves = c.leaves;
    f.column = leaf("x", PhysicalType::Int32, Repetition::Required);
    f.rows = 2;
    std::vector<uint8_t> body;
    append(body, int32_t{7});
    append(body, int32_t{8});
    f.pages.push_back(data_page(2, Encoding::Plain, body));
    const ParquetFile file = ParquetFile::from_bytes(f.build());
    EXPECT_EQ(file.skipped_columns(), std::vector<std::string>{"l"});
    ASSERT_EQ(file.columns().size(), 1u);
    EXPECT_EQ(file.columns()[0].name, "x");
    EXPECT_EQ(std::get<std::vector<int32_t>>(file.read().columns.at(0).data),
              (std::vector<int32_t>{7, 8}));
  }
  Fixture cut;
  cut.nested_before = {group("l", 3, Repetition::Optional, ConvertedType::None),
                       leaf("a", PhysicalType::Double)};
  cut.nested_leaves = 1;
  cut.column = leaf("x", PhysicalType::Int32, Repetition::Required);
  EXPECT_THROW(ParquetFile::from_bytes(cut.build()), ParquetError)
      << "a group claiming more children than the schema has";
}

TEST(Fixtures, LegacyLz4WithHadoopFraming) {
  Fixture f;
  f.column = leaf("i", PhysicalType::Int32, Repetition::Required);
  f.codec = Codec::Lz4;
  f.rows = 100;
  std::vector<uint8_t> values;
  for (int32_t i = 0; i < 100; ++i) append(values, i % 7);
  std::vector<char> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(values.size()))));
  const int n =
      LZ4_compress_default(reinterpret_cast<const char*>(values.data()), block.data(),
                           static_cast<int>(values.size()), static_cast<int>(block.size()));
  auto be32 = [](uint32_t v) {
    return bytes({int(v >> 24), int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)});
  };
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
  std::vector<uint8_t> body =
      bytes({0x80, 0x01, 0x04, 0x03, 0x00, 0x05, 0x04, 0x00, 0x00, 0x00, 0x08});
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

// A read of a text page's first rows, as stored and as codes, gives those rows of the whole
// read in every encoding, those that store the texts' lengths apart from them as well, which a
// read of a few rows must still decode whole.
TEST(Fixtures, FirstRowsOfATextPageAreThoseOfTheWholeReadInEveryEncoding) {
  std::vector<uint8_t> plain;
  for (const char* text : {"apple", "sauce", "ricot"})
    append_le32_prefixed(plain, std::span(reinterpret_cast<const uint8_t*>(text), 5));
  // Lengths 5, 5, 5 (a block of 128 in 4 miniblocks, first value 5, every delta zero), then
  // the texts one after another.
  std::vector<uint8_t> lengths_apart =
      bytes({0x80, 0x01, 0x04, 0x03, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00});
  for (char ch : std::string("applesaucericot")) lengths_apart.push_back(static_cast<uint8_t>(ch));
  // As DeltaByteArrayWithNegativeDeltas: apple, applesauce, apricot.
  std::vector<uint8_t> prefixed =
      bytes({0x80, 0x01, 0x04, 0x03, 0x00, 0x05, 0x04, 0x00, 0x00, 0x00, 0x08});
  prefixed.resize(prefixed.size() + 15, 0);
  append(prefixed, bytes({0x80, 0x01, 0x04, 0x03, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00}));
  for (char ch : std::string("applesaucericot")) prefixed.push_back(static_cast<uint8_t>(ch));
  struct Case {
    const char* name;
    Encoding encoding;
    std::vector<uint8_t> body;
    int32_t width;  // of a fixed-length column; 0 for byte arrays
  };
  const std::vector<Case> cases{
      {"plain", Encoding::Plain, plain, 0},
      {"lengths apart", Encoding::DeltaLengthByteArray, lengths_apart, 0},
      {"prefixes shared", Encoding::DeltaByteArray, prefixed, 0},
      {"stream split", Encoding::ByteStreamSplit, bytes({'a', 'c', 'e', 'b', 'd', 'f'}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.column = leaf("s", c.width ? PhysicalType::FixedLenByteArray : PhysicalType::ByteArray,
                    Repetition::Required);
    f.column.type_length = c.width;
    f.rows = 3;
    f.pages.push_back(data_page(3, c.encoding, c.body));
    const ParquetFile file = ParquetFile::from_bytes(f.build());
    const Column whole = file.read().columns.at(0);
    const auto& texts = std::get<Strings>(whole.data);
    ASSERT_EQ(texts.size(), 3u);
    for (const int64_t limit : {1, 2}) {
      for (const int64_t every : {1, 2}) {
        SCOPED_TRACE(std::to_string(limit) + " rows, every " + std::to_string(every));
        ReadOptions read;
        read.limit = limit;
        read.every_nth = every;
        std::vector<std::string> expected;
        for (int64_t row = 0; row < limit; row += every)
          expected.emplace_back(texts[static_cast<size_t>(row)]);
        const Column stored = file.read(read).columns.at(0);
        const auto& head = std::get<Strings>(stored.data);
        ASSERT_EQ(head.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(head[i], expected[i]);
        read.texts_as_codes = {true};
        const Column coded = file.read(read).columns.at(0);
        const auto& distinct = std::get<Strings>(coded.data);
        ASSERT_EQ(coded.codes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
          ASSERT_LT(coded.codes[i], distinct.size());
          EXPECT_EQ(distinct[coded.codes[i]], expected[i]);
        }
      }
    }
  }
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

// An optional BOOLEAN column whose values are RLE-encoded (a hybrid run of bit width 1 after a
// 4-byte length), in a page v1, and in pages v2 whose writer stored the repetition levels of a
// flat column anyway (one run of zeros at bit width 0).
TEST(Fixtures, OptionalRleBooleansOnBothPageVersions) {
  const std::vector<uint8_t> levels{1, 1, 0, 1, 1, 0};
  const std::vector<uint8_t> present{1, 0, 1, 1};
  std::vector<uint8_t> definition;
  encode_rle_bit_packed<uint8_t>(levels, 1, definition);
  std::vector<uint8_t> encoded, values;
  encode_rle_bit_packed<uint8_t>(present, 1, encoded);
  append_le32_prefixed(values, encoded);
  std::vector<uint8_t> v1_body;
  append_le32_prefixed(v1_body, definition);
  append(v1_body, values);
  const std::vector<uint8_t> zero_repetitions = bytes({6 << 1});
  const struct {
    const char* what;
    Codec codec;
    Page page;
  } cases[] = {
      {"v1", Codec::Uncompressed, data_page(6, Encoding::Rle, v1_body)},
      {"v2 without repetition levels", Codec::Uncompressed,
       data_page_v2(6, Encoding::Rle, {}, definition, values)},
      {"v2 with repetition levels", Codec::Uncompressed,
       data_page_v2(6, Encoding::Rle, zero_repetitions, definition, values)},
      {"v2 with repetition levels, snappy", Codec::Snappy,
       data_page_v2(6, Encoding::Rle, zero_repetitions, definition, values, Codec::Snappy)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.column = leaf("datatype_boolean", PhysicalType::Boolean);
    f.codec = c.codec;
    f.rows = 6;
    f.pages.push_back(c.page);
    const Column column = read_single(f);
    const auto& flags = std::get<std::vector<uint8_t>>(column.data);
    EXPECT_EQ(column.validity, levels);
    ASSERT_EQ(flags.size(), 6u);
    EXPECT_EQ((std::vector<uint8_t>{flags[0], flags[1], flags[3], flags[4]}), present);
  }
  Fixture broken;
  broken.column = leaf("b", PhysicalType::Boolean);
  broken.rows = 6;
  Page page = data_page_v2(6, Encoding::Rle, zero_repetitions, definition, values);
  page.header.data_page_v2->repetition_levels_byte_length = 1000;
  broken.pages.push_back(page);
  EXPECT_THROW(read_single(broken), ParquetError) << "levels longer than the page";
}

// Pages without values: an empty page (no levels, no values, under a codec that cannot
// compress nothing to nothing) and a page of nulls only, whose values section is empty.
TEST(Fixtures, PagesWithoutValuesGiveNoValues) {
  std::vector<uint8_t> doubles;
  append(doubles, 1.5);
  append(doubles, 2.5);
  std::vector<uint8_t> all_present;
  encode_rle_bit_packed<uint8_t>(std::vector<uint8_t>{1, 1}, 1, all_present);
  std::vector<uint8_t> all_null;
  encode_rle_bit_packed<uint8_t>(std::vector<uint8_t>{0, 0}, 1, all_null);
  std::vector<uint8_t> v1_plain;
  append_le32_prefixed(v1_plain, all_present);
  append(v1_plain, doubles);
  Page v1 = data_page(2, Encoding::Plain, {});
  compress(Codec::Snappy, v1_plain, v1.body);
  v1.header.uncompressed_page_size = static_cast<int32_t>(v1_plain.size());
  const Page two_values = data_page_v2(2, Encoding::Plain, {}, all_present, doubles, Codec::Snappy);
  Page nulls_claiming_values = data_page_v2(2, Encoding::Plain, {}, all_null, {}, Codec::Snappy);
  nulls_claiming_values.header.uncompressed_page_size += 16;
  const struct {
    const char* what;
    std::vector<Page> pages;
    std::vector<uint8_t> validity;  // empty where every row holds a value
  } cases[] = {
      {"an empty v2 page first",
       {data_page_v2(0, Encoding::Plain, {}, {}, {}, Codec::Snappy), two_values},
       {}},
      {"an empty v2 page last",
       {two_values, data_page_v2(0, Encoding::Plain, {}, {}, {}, Codec::Snappy)},
       {}},
      {"an empty v1 page first", {data_page(0, Encoding::Plain, {}), v1}, {}},
      {"a v2 page of nulls only whose sizes claim values", {nulls_claiming_values}, {0, 0}},
      {"a v2 page of nulls only",
       {data_page_v2(2, Encoding::Plain, {}, all_null, {}, Codec::Snappy)},
       {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.column = leaf("value", PhysicalType::Double);
    f.codec = Codec::Snappy;
    f.rows = 2;
    f.pages = c.pages;
    const Column column = read_single(f);
    EXPECT_EQ(column.validity, c.validity);
    if (c.validity.empty()) {
      EXPECT_EQ(std::get<std::vector<double>>(column.data), (std::vector<double>{1.5, 2.5}));
    }
  }
}

// A file of nested columns only opens with no column to read, whatever its row counts say;
// with a flat column beside them, the flat column's chunk settles counts that disagree (a
// writer that counts a repeated group's values as rows), and a chunk that does not is refused.
TEST(Fixtures, FilesOfNestedColumnsOnlyHaveNoColumnsToRead) {
  SchemaElement list;
  list.name = "l";
  list.num_children = 1;
  list.repetition = Repetition::Optional;
  list.converted_type = ConvertedType::List;
  SchemaElement repeated = list;
  repeated.name = "list";
  repeated.repetition = Repetition::Repeated;
  repeated.converted_type = ConvertedType::None;
  for (const std::optional<int64_t> file_rows :
       {std::optional<int64_t>(), std::optional<int64_t>(9)}) {
    SCOPED_TRACE(file_rows ? "row counts disagree" : "row counts agree");
    Fixture f;
    f.nested_before = {list, repeated, leaf("element", PhysicalType::Int32)};
    f.nested_leaves = 1;
    f.nested_only = true;
    f.rows = 3;
    f.file_rows = file_rows;
    const ParquetFile file = ParquetFile::from_bytes(f.build());
    EXPECT_TRUE(file.columns().empty());
    EXPECT_EQ(file.skipped_columns(), std::vector<std::string>{"l"});
    EXPECT_TRUE(file.read().columns.empty());

    f.nested_only = false;
    f.column = leaf("x", PhysicalType::Int32, Repetition::Required);
    std::vector<uint8_t> body;
    for (const int32_t value : {4, 5, 6}) append(body, value);
    f.pages = {data_page(3, Encoding::Plain, body)};
    const ParquetFile beside = ParquetFile::from_bytes(f.build());
    EXPECT_EQ(beside.num_rows(), 3);
    EXPECT_EQ(std::get<std::vector<int32_t>>(beside.read().columns.at(0).data),
              (std::vector<int32_t>{4, 5, 6}));
  }
}

// Row counts that disagree with no nested column to explain them are refused.
TEST(Fixtures, RowCountsThatDisagreeAreRefused) {
  std::vector<uint8_t> body;
  for (const int32_t value : {4, 5, 6}) append(body, value);
  Fixture flat;
  flat.column = leaf("x", PhysicalType::Int32, Repetition::Required);
  flat.pages = {data_page(3, Encoding::Plain, body)};
  flat.rows = 3;
  flat.file_rows = 9;
  EXPECT_THROW(ParquetFile::from_bytes(flat.build()), ParquetError);
}

TEST(Fixtures, ConvertedTypesGiveLogicalTypes) {
  struct Case {
    PhysicalType physical;
    ConvertedType converted;
    LogicalType expected;
  };
  const Case cases[] = {
      {PhysicalType::Int64, ConvertedType::TimestampMillis,
       LogicalType::timestamp(TimeUnit::Millis, true)},
      {PhysicalType::Int64, ConvertedType::TimestampMicros,
       LogicalType::timestamp(TimeUnit::Micros, true)},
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

// Readers decode zstd pages on worker threads that come and go; a thread ending after it used
// zstd must leave the process sound (on Windows its kept context once freed a stray pointer).
TEST(Fixtures, ZstdPagesOnThreadsThatEnd) {
  std::vector<uint8_t> page(4096);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 % 251);
  std::vector<uint8_t> body;
  compress(Codec::Zstd, page, body);
  for (int round = 0; round < 8; ++round) {
    std::vector<std::thread> threads;
    std::atomic<int> matched = 0;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        std::vector<uint8_t> again;
        compress(Codec::Zstd, page, again);
        std::vector<uint8_t> out(page.size());
        decompress(Codec::Zstd, again, out);
        std::vector<uint8_t> start(100);
        decompress_start(Codec::Zstd, body, start);
        if (out == page && std::equal(start.begin(), start.end(), page.begin())) ++matched;
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(matched, 4) << "round " << round;
  }
}

}  // namespace
}  // namespace trazzo::formats::parquet
