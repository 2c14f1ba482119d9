// The joining of text columns decoded chunk by chunk: texts in row order, codes counted over
// the column's texts, and the other columns left as they are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/parquet/join_texts.hpp"

namespace trazzo::formats::parquet {
namespace {

Strings texts(std::initializer_list<const char*> values) {
  Strings strings;
  for (const char* value : values) strings.push_back(value);
  return strings;
}

std::vector<std::string> values_of(const Strings& strings) {
  std::vector<std::string> values;
  for (size_t i = 0; i < strings.size(); ++i) values.emplace_back(strings[i]);
  return values;
}

TEST(JoinTexts, JoinsEachTextColumnsChunksInRowOrder) {
  std::vector<Column> columns(4);
  columns[0] = {.name = "codes", .physical_type = PhysicalType::ByteArray, .data = Strings{}};
  columns[1] = {.name = "texts", .physical_type = PhysicalType::ByteArray, .data = Strings{}};
  columns[2] = {.name = "one chunk", .physical_type = PhysicalType::ByteArray, .data = Strings{}};
  columns[3] = {.name = "values", .data = std::vector<double>{1.0, 2.0}};
  // In the order of the work: columns one after the other, each column's chunks in row order.
  const std::vector<ChunkTask> tasks{{0, 1, 0}, {1, 1, 3}, {0, 0, 0}, {1, 0, 3},
                                     {2, 0, 5}, {0, 2, 0}, {0, 3, 0}, {1, 3, 3}};
  std::vector<Strings> parts{
      texts({"a", "", "bé"}), texts({"c"}), texts({"x", "y"}), texts({"z"}), texts({}),
      texts({"only"}),        Strings{},    Strings{}};
  std::vector<std::vector<uint32_t>> codes{{}, {}, {1, 0, 1}, {0, 0}, {}, {0, 0}, {}, {}};
  join_chunk_texts(columns, tasks, parts, codes, {true, false, true, false});

  EXPECT_EQ(values_of(std::get<Strings>(columns[0].data)),
            (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(columns[0].codes, (std::vector<uint32_t>{1, 0, 1, 2, 2}));
  EXPECT_EQ(values_of(std::get<Strings>(columns[1].data)),
            (std::vector<std::string>{"a", "", "bé", "c"}));
  EXPECT_TRUE(columns[1].codes.empty());
  EXPECT_EQ(values_of(std::get<Strings>(columns[2].data)), (std::vector<std::string>{"only"}));
  EXPECT_EQ(columns[2].codes, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(std::get<std::vector<double>>(columns[3].data), (std::vector<double>{1.0, 2.0}));
  // Each text is held once: the parts joined are let go.
  for (size_t t = 0; t < parts.size(); ++t) {
    EXPECT_TRUE(parts[t].bytes.empty()) << t;
    EXPECT_TRUE(codes[t].empty()) << t;
  }
}

}  // namespace
}  // namespace trazzo::formats::parquet
