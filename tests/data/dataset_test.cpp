#include "data/dataset.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace trazzo::data {
namespace {

Dataset sample() {
  return Dataset(
      {{"__index__", make_column(std::vector<double>{0, 1, 2, 3, 4})},
       {"a", make_column(std::vector<float>{10, 11, 12, 13, 14}, Validity{1, 0, 1, 1, 1})},
       {"b", make_column(std::vector<float>{20, 21, 22, 23, 24})}});
}

TEST(Dataset, RejectsMismatchedShapesAndTypes) {
  EXPECT_THROW(Dataset({{"a", make_column(std::vector<float>{1})},
                        {"b", make_column(std::vector<float>{1, 2})}}),
               std::invalid_argument);
  EXPECT_THROW(Dataset({{"a", make_column(std::vector<float>{1})},
                        {"a", make_column(std::vector<float>{2})}}),
               std::invalid_argument);
  EXPECT_THROW(make_column(std::vector<float>{1, 2}, Validity{1}), std::invalid_argument);
  EXPECT_THROW(make_column(std::vector<float>{1}).get()->float64(), TypeError);
}

TEST(Dataset, NullCellsHoldNaNAndKeepTheirMask) {
  const Dataset d = sample();
  const Column& a = d.column("a");
  EXPECT_EQ(a.null_count(), 1u);
  EXPECT_FALSE(a.is_valid(1));
  EXPECT_TRUE(std::isnan(a.float32()[1]));
  EXPECT_FALSE(d.column("b").has_nulls());
}

TEST(Dataset, SelectKeepsTheGivenOrderAndSharesColumns) {
  const Dataset d = sample();
  const std::vector<std::string> names{"b", "__index__"};
  const Dataset s = d.select(names);
  EXPECT_EQ(s.names(), names);
  EXPECT_EQ(s.column_ptr("b"), d.column_ptr("b"));
  const std::vector<std::string> missing{"zz"};
  EXPECT_THROW(d.select(missing), ColumnNotFound);
}

TEST(Dataset, HeadAndEveryNthTakeTheRightRows) {
  const Dataset d = sample();
  EXPECT_EQ(d.head(2).row_count(), 2u);
  EXPECT_EQ(d.head(300).row_count(), 5u);
  const Dataset every = d.every_nth(2);
  ASSERT_EQ(every.row_count(), 3u);
  EXPECT_EQ(every.column("__index__").float64()[2], 4.0);
  const Dataset odd = d.every_nth(3);
  ASSERT_EQ(odd.row_count(), 2u);
  EXPECT_FALSE(d.every_nth(1).column("a").is_valid(1));
  EXPECT_FALSE(Dataset(d).head(2).column("a").is_valid(1));
  EXPECT_FALSE(d.every_nth(2).column("a").has_nulls());
  EXPECT_THROW(d.every_nth(0), std::invalid_argument);
}

// Nanoseconds past the microsecond are kept only where some value has any, and go with their
// rows when rows are taken.
TEST(Dataset, DateTimesKeepTheirNanosecondsThroughRowsTaken) {
  DatetimeValues whole;
  for (DatetimeMicros micros : {1, 2, 3}) whole.push_back({micros});
  EXPECT_TRUE(whole.nanos.empty());
  DatetimeValues finer;
  for (Instant instant : {Instant{1, 7}, Instant{2, 0}, Instant{3, 999}}) finer.push_back(instant);
  EXPECT_EQ(finer.nanos, (std::vector<std::uint16_t>{7, 0, 999}));
  DatetimeValues late;
  for (Instant instant : {Instant{1, 0}, Instant{2, 5}}) late.push_back(instant);
  EXPECT_EQ(late.nanos, (std::vector<std::uint16_t>{0, 5}));

  const Dataset d({{"t", make_column(finer)}});
  EXPECT_EQ(d.head(1).column("t").datetime_values()[0], (Instant{1, 7}));
  EXPECT_EQ(d.every_nth(2).column("t").datetime_values().nanos,
            (std::vector<std::uint16_t>{7, 999}));
  EXPECT_TRUE(Dataset({{"t", make_column(whole)}})
                  .every_nth(2)
                  .column("t")
                  .datetime_values()
                  .nanos.empty());
  EXPECT_THROW(make_column(DatetimeValues{{1, 2}, {3}}), std::invalid_argument);
}

TEST(Dataset, RenameWithColumnAndDrop) {
  const Dataset d = sample();
  const Dataset r = d.rename({{"a", "volts"}});
  EXPECT_EQ(r.names(), (std::vector<std::string>{"__index__", "volts", "b"}));
  EXPECT_THROW(d.rename({{"nope", "x"}}), ColumnNotFound);
  EXPECT_THROW(d.rename({{"a", "b"}}), std::invalid_argument);

  const auto c = make_column(std::vector<float>{1, 2, 3, 4, 5});
  EXPECT_EQ(d.with_column("c", c).names().back(), "c");
  EXPECT_EQ(d.with_column("a", c).column_ptr("a"), c);
  EXPECT_EQ(d.drop("a").names(), (std::vector<std::string>{"__index__", "b"}));
  EXPECT_EQ(d.names().size(), 3u) << "the original dataset never changes";
}

}  // namespace
}  // namespace trazzo::data
