#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loaders/base.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/excel_loader.hpp"
#include "loaders/parquet_loader.hpp"
#include "loaders/registry.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

using test::LoaderTest;
using test::numbers;
using test::text;

class ProcessDataframe : public LoaderTest {};

TEST_F(ProcessDataframe, NumericTimeStaysUnshiftedAndChannelsBecomeFloat32) {
  const data::Dataset df(
      {{"t", numbers({5, 6, 7})}, {" \" V \" ", text({"1", "x", ""})}, {"n", numbers({1, 2, 3})}});
  const ProcessedDataset out = process_dataframe(df);
  EXPECT_EQ(out.table->names(), (std::vector<std::string>{"__index__", "V", "n"}));
  EXPECT_EQ(out.table->column("__index__").float64()[0], 5.0);
  EXPECT_EQ(out.table->column("V").type(), data::DataType::Float32);
  EXPECT_FALSE(out.table->column("V").is_valid(1));
  EXPECT_EQ(out.metadata.start_time(), 5.0);
  EXPECT_FALSE(out.metadata.is_datetime());
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ProcessDataframe, TextTimeCountsSecondsFromTheFirstRow) {
  const data::Dataset df({{"t", text({"2024-01-01 00:00:00", "2024-01-01 00:00:01", std::nullopt})},
                          {"v", numbers({1, 2, 3})}});
  const ProcessedDataset out = process_dataframe(df);
  const auto index = out.table->column("__index__").float64();
  EXPECT_EQ(index[0], 0.0);
  EXPECT_EQ(index[1], 1.0);
  EXPECT_TRUE(std::isnan(index[2]));
  EXPECT_FALSE(out.table->column("__index__").has_nulls());
  EXPECT_EQ(out.metadata.start_time(), 1704067200.0);
  EXPECT_TRUE(out.metadata.is_datetime());
}

// A time column that the read has already turned into seconds keeps its values, a row without a
// time NaN, and loses its null mask.
TEST_F(ProcessDataframe, SecondsMadeByTheReadKeepTheirValuesWithoutAMask) {
  data::DatasetMetadata read_time;
  read_time.set_start_time(1704067200.0);
  read_time.set_is_datetime(true);
  const data::Dataset df(
      {{"t", data::make_column(std::vector<double>{0, 60, NAN, 180}, data::Validity{1, 1, 0, 1})},
       {"v", numbers({1, 2, 3, 4})}});
  const ProcessedDataset out = process_dataframe(df, std::nullopt, read_time);
  const data::Column& index = out.table->column("__index__");
  EXPECT_FALSE(index.has_nulls());
  EXPECT_EQ(index.float64()[1], 60.0);
  EXPECT_TRUE(std::isnan(index.float64()[2]));
  EXPECT_EQ(index.float64()[3], 180.0);
  EXPECT_EQ(out.metadata.start_time(), 1704067200.0);
}

TEST_F(ProcessDataframe, UnusableColumnsAreReportedAndFailuresRaised) {
  EXPECT_THAT(
      [] {
        process_dataframe(data::Dataset({{"t", numbers({1})}}));
      },
      ::testing::ThrowsMessage<std::invalid_argument>("No valid data columns found"));
  const data::Dataset words({{"t", numbers({1, 2})},
                             {"a", text({"x", "y"})},
                             {"b", text({"x", "y"})},
                             {"c", text({"x", "y"})},
                             {"d", text({"x", "y"})},
                             {"e", text({"x", "y"})}});
  EXPECT_THAT([&] { process_dataframe(words); }, ::testing::ThrowsMessage<std::invalid_argument>(
                                                     "No columns could be processed successfully"));
  EXPECT_THAT(warnings,
              ::testing::ElementsAre("Could not convert 5 column(s) to numeric: a, b, c..."));
  EXPECT_THROW(process_dataframe(data::Dataset({{"t", text({"soon"})}, {"v", numbers({1})}})),
               TimeParseError);
}

TEST_F(ProcessDataframe, EmptyNamesAndAllNullColumnsAreDroppedAndCollidingNamesKept) {
  const data::Dataset df({{"t", numbers({1, 2})},
                          {"\"\"", numbers({1, 2})},
                          {"nul", text({std::nullopt, std::nullopt})},
                          {"a", numbers({1, 2})},
                          {" a", numbers({3, 4})}});
  const ProcessedDataset out = process_dataframe(df);
  EXPECT_EQ(out.table->names(), (std::vector<std::string>{"__index__", "a", "a_1"}));
}

TEST_F(ProcessDataframe, RepeatedTimesBecomeDistinct) {
  const data::Dataset df(
      {{"t", numbers({1, 1, 1, 2, 1, NAN, NAN})}, {"v", numbers({0, 0, 0, 0, 0, 0, 0})}});
  const ProcessedDataset out = process_dataframe(df);
  const auto index = out.table->column("__index__").float64();
  EXPECT_EQ(index[1], 1.0 + 1e-11);
  EXPECT_EQ(index[2], 1.0 + 2e-11);
  EXPECT_EQ(index[4], 1.0 + 3e-11);
  EXPECT_TRUE(std::isnan(index[5]) && std::isnan(index[6]));
}

// A long axis is checked in blocks on every core: a repeat is found wherever it lies, also where
// one block ends and the next begins.
TEST_F(ProcessDataframe, RepeatsAreFoundAnywhereInALongAxis) {
  constexpr std::size_t rows = 300'000;
  for (const std::size_t at :
       {std::size_t{1}, std::size_t{65'536}, std::size_t{65'537}, rows - 1}) {
    SCOPED_TRACE(at);
    std::vector<double> t(rows);
    for (std::size_t i = 0; i < rows; ++i) t[i] = static_cast<double>(i);
    t[at] = t[at - 1];
    const ProcessedDataset out =
        process_dataframe(data::Dataset({{"t", data::make_column(std::move(t))},
                                         {"v", data::make_column(std::vector<float>(rows))}}));
    const auto index = out.table->column("__index__").float64();
    EXPECT_GT(index[at], index[at - 1]);
  }
}

// Rows without a time are left as they are and do not hide the order of the rows around them,
// also where they fill whole blocks of a long axis: the first row after them is compared with the
// last one before them.
TEST_F(ProcessDataframe, RowsWithoutATimeKeepTheOrderAroundThemInALongAxis) {
  constexpr std::size_t rows = 300'000, gap_begin = 30'000, gap_end = 160'000;
  struct Case {
    const char* name;
    double after_gap;  // the time of the first row after the rows without one
    bool separated;    // the time after the gap is made distinct from the one before it
    const char* note;
  };
  const Case cases[] = {
      {"rising", static_cast<double>(gap_end), false, ""},
      {"repeat across the gap", gap_begin - 1.0, true, ""},
      {"back across the gap", 5.5, false,
       "the time goes back at 1 row(s), the first at data row 160001 (5.5 after 29999.0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> t(rows);
    for (std::size_t i = 0; i < rows; ++i)
      t[i] = i >= gap_begin && i < gap_end ? NAN : static_cast<double>(i);
    t[gap_end] = c.after_gap;
    const ProcessedDataset out =
        process_dataframe(data::Dataset({{"t", data::make_column(std::move(t))},
                                         {"v", data::make_column(std::vector<float>(rows))}}));
    const auto index = out.table->column("__index__").float64();
    EXPECT_TRUE(std::isnan(index[gap_begin]) && std::isnan(index[gap_end - 1]));
    EXPECT_EQ(index[gap_end] > c.after_gap, c.separated);
    EXPECT_EQ(index[rows - 1], static_cast<double>(rows - 1));
    EXPECT_EQ(out.time_note, c.note);
  }
}

struct NameCase {
  const char* mode;
  const char* expected;
};

class DisplayNames : public LoaderTest {};

TEST_F(DisplayNames, ModesPutFolderNamesInFront) {
  const std::filesystem::path path = "/data/run_3/case_a/book.xlsx";
  for (const NameCase& c :
       {NameCase{"stem", "book_Sheet2"}, NameCase{"parent_stem", "case_a/book_Sheet2"},
        NameCase{"grandparent_parent_stem", "run_3/case_a/book_Sheet2"},
        NameCase{"grandparent_stem", "run_3/book_Sheet2"}, NameCase{"parent", "case_a_Sheet2"},
        NameCase{"grandparent", "run_3_Sheet2"}, NameCase{"unknown", "book_Sheet2"}})
    EXPECT_EQ(format_display_name(path, std::string("book_Sheet2"), std::string(c.mode)),
              c.expected)
        << c.mode;
  EXPECT_EQ(format_display_name(path, std::string("other"), std::string("parent")), "case_a");
  for (const auto& mode : file_naming_modes())
    EXPECT_EQ(format_display_name("/book.csv", std::string("book"), mode.id), "book") << mode.id;
  EXPECT_EQ(format_display_name("book.csv", std::nullopt, std::string("grandparent_parent_stem")),
            "book");
  preferences.set("file_naming_mode", "parent_stem");
  EXPECT_EQ(format_display_name(path), "case_a/book");
  EXPECT_EQ(format_display_name(path, std::nullopt, std::string("stem")), "book");
  preferences.set("file_naming_mode", 3);
  EXPECT_EQ(format_display_name(path), "book");
}

class LazyThreshold : public LoaderTest {};

TEST_F(LazyThreshold, StrictlyLargerFilesGoLazy) {
  trazzo::test::TempFolder folder;
  const auto file = folder.path() / "one_mb.csv";
  std::ofstream(file) << std::string(1048576, 'x');
  preferences.set("lazy_load_threshold_mb", 1);
  EXPECT_FALSE(CSVLoader(file).should_use_lazy_loading());
  preferences.set("lazy_load_threshold_mb", "0.5");
  EXPECT_TRUE(CSVLoader(file).should_use_lazy_loading());
  EXPECT_EQ(CSVLoader(folder.path() / "missing.csv").file_size_mb(), 0.0);
}

TEST(Registry, DispatchesByLowerCaseExtension) {
  EXPECT_NE(dynamic_cast<CSVLoader*>(get_loader("/x/DATA.CSV").get()), nullptr);
  EXPECT_NE(dynamic_cast<ParquetLoader*>(get_loader("/x/a.pqt").get()), nullptr);
  EXPECT_NE(dynamic_cast<ExcelLoader*>(get_loader("/x/a.XlSb").get()), nullptr);
  EXPECT_THAT([] { get_loader("/x/notes.txt"); },
              ::testing::ThrowsMessage<std::invalid_argument>("Unsupported file type: .txt"));
  EXPECT_THAT([] { get_loader("/x/README"); },
              ::testing::ThrowsMessage<std::invalid_argument>("Unsupported file type: "));
}

// A pipe named like a data file would block the first read for ever: it is refused at once.
TEST(Registry, RefusesPipesAndDevicesNamedAsDataFiles) {
  const trazzo::test::TempFolder folder;
  for (const char* name : {"feed.csv", "feed.parquet", "feed.xlsx"}) {
    const auto pipe = folder.path() / name;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THAT([&] { get_loader(pipe); }, ::testing::ThrowsMessage<std::invalid_argument>(
                                               ::testing::HasSubstr("is not a regular file")));
  }
}

TEST(Registry, ContentChecksDecideBeforeLoadersWithoutOne) {
  const auto starts_with_v = [](const std::filesystem::path& p) {
    return p.filename().string().starts_with("v");
  };
  const std::vector<LoaderRegistration> loaders = {
      {"Plain", {".csv"}, {}, make_loader<CSVLoader>},
      {"Special", {".csv", ".out"}, starts_with_v, make_loader<ParquetLoader>},
  };
  EXPECT_NE(dynamic_cast<ParquetLoader*>(get_loader("/x/v1.csv", loaders).get()), nullptr);
  EXPECT_NE(dynamic_cast<CSVLoader*>(get_loader("/x/w1.csv", loaders).get()), nullptr);
  EXPECT_THAT(
      [&] { get_loader("/x/w1.out", loaders); },
      ::testing::ThrowsMessage<std::invalid_argument>("Unsupported .out file format: /x/w1.out"));
}

}  // namespace
}  // namespace trazzo::loaders
