#include "formats/ventrix/output_set.hpp"

#include <cmath>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "formats/ventrix/output_set_fixture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::formats::ventrix {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using fixtures::out_text;
using fixtures::value;

// A Ventrix set in a folder of its own.
struct SetFixture {
  test::TempFolder folder;
  fs::path inf;
  int channels;
  int rows;

  SetFixture(int channel_count, int row_count)
      : inf(folder.path() / "run.inf"), channels(channel_count), rows(row_count) {
    fixtures::write_output_set(folder.path(), channels, rows);
  }
};

TEST(VentrixNames, SuffixesMakeEveryNameDistinct) {
  EXPECT_EQ(add_suffixes({"A", "B", "A", "A_1", "A"}),
            (std::vector<std::string>{"A", "B", "A_1", "A_1_1", "A_2"}));
  EXPECT_EQ(add_suffixes({"X_1", "X", "X"}), (std::vector<std::string>{"X_1", "X", "X_2"}));
  EXPECT_EQ(add_suffixes({"", ""}), (std::vector<std::string>{"", "_1"}));
}

TEST(VentrixOutText, LinesThatDoNotStartWithANumberAreNoData) {
  const OutTable t = read_out_text(
      "1 9 9\r\n"  // taken by the header skip although it holds numbers
      "  1.5e-3 \t  2   3  \r\n"
      "\r\n  \t \n"
      "Time 1 2\n"
      "-2 4 5\r"
      "+7 6 7\n"
      "NaN 8 9\n"
      "inf 1 1\n"
      ".5 2 2\n"
      "0x10 3 3\n"
      "--2 4 4\n"
      "nan(1) 5 5\n"
      "9 1.0E-03 -inf",
      {"a", "b"}, 1);
  ASSERT_EQ(t.row_count(), 7u);
  EXPECT_DOUBLE_EQ(t.time[0], 1.5e-3);
  EXPECT_DOUBLE_EQ(t.time[1], -2);
  EXPECT_DOUBLE_EQ(t.time[2], 7);
  EXPECT_TRUE(std::isnan(t.time[3]));
  EXPECT_TRUE(std::isinf(t.time[4]));
  EXPECT_FLOAT_EQ(t.channels[0][6], 1e-3f);
  EXPECT_TRUE(std::isinf(t.channels[1][6]));
  EXPECT_THROW(read_out_text("1 x\n", {"a"}, 0), VentrixError);       // a channel must be a number
  EXPECT_THROW(read_out_text("Time a\n\n", {"a"}, 0), VentrixError);  // no data line
  EXPECT_THROW(read_out_text("1 2\n", {"a"}, 5), VentrixError);       // the skip takes everything
}

TEST(VentrixRecognition, FindsTheSetFromEitherFile) {
  test::TempFolder folder;
  const fs::path dir = folder.path();
  for (std::string name :
       {"run.inf", "run_1.out", "run_2.out", "run_10.out", "run_b.out", "run_x_01.out",
        "run_03.OUT", "run.out", "_01.out", "lone_03.out", "run_1_02.out", "run_1.inf", "empty.inf",
        "run[1].inf", "run1_1.out", "run[1]_2.out"}) {
    write(dir / name, "0 1\n");
  }
  EXPECT_TRUE(is_ventrix_file(dir / "run.inf"));
  EXPECT_TRUE(is_ventrix_file(dir / "run_2.out"));
  EXPECT_TRUE(is_ventrix_file(dir / "run_1_02.out"));
  EXPECT_FALSE(is_ventrix_file(dir / "run_03.OUT"));
  EXPECT_FALSE(is_ventrix_file(dir / "run.out"));
  EXPECT_FALSE(is_ventrix_file(dir / "_01.out"));
  EXPECT_FALSE(is_ventrix_file(dir / "lone_03.out"));
  EXPECT_FALSE(is_ventrix_file(dir / "empty.inf"));
  EXPECT_FALSE(is_ventrix_file(dir / "run.txt"));

  EXPECT_EQ(inf_path_for(dir / "run_1_02.out"), dir / "run_1.inf");
  EXPECT_EQ(inf_path_for(dir / "run.inf"), dir / "run.inf");
  EXPECT_THROW(inf_path_for(dir / "run.out"), VentrixError);
  EXPECT_THROW(inf_path_for(dir / "run.csv"), VentrixError);

  std::vector<std::string> names;
  for (const fs::path& p : get_ventrix_out_files(dir / "run.inf"))
    names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"run_1.out", "run_1_02.out", "run_2.out", "run_10.out",
                                             "run_b.out", "run_x_01.out"}));
  // Brackets in a stem are plain characters.
  ASSERT_EQ(get_ventrix_out_files(dir / "run[1].inf").size(), 1u);
  EXPECT_EQ(get_ventrix_out_files(dir / "run[1].inf")[0].filename(), "run[1]_2.out");
}

TEST(VentrixInf, ChannelListGroupsAndHeaderTest) {
  test::TempFolder folder;
  const fs::path inf = folder.path() / "set.inf";
  write(inf, "Desc=\"A\"\nDesc=\"\"\nDesc=\"\"\nDesc=missing\nDesc=\"B\" Desc=\"C\"\n");
  EXPECT_EQ(parse_inf_file(inf), (std::vector<std::string>{"A", "", "_1", "B"}));
  EXPECT_FALSE(validate_first_line(inf));
  write(inf, "  1 2.5 -3\t\n");
  EXPECT_TRUE(validate_first_line(inf));
  write(inf, "1.0E-03\n");  // the exponent mark is a letter
  EXPECT_FALSE(validate_first_line(inf));
  write(inf, "  \n");
  EXPECT_FALSE(validate_first_line(inf));
  EXPECT_THROW(parse_inf(inf), VentrixError);  // no .out files
}

TEST(VentrixSet, ParsesTwentyFiveChannelsIntoThreeGroups) {
  SetFixture fixture(25, 8);
  const OutputSet set = parse_inf(fixture.inf);
  EXPECT_EQ(set.columns.size(), 25u);
  EXPECT_EQ(set.columns[4], "Ch1_1");
  EXPECT_EQ(set.columns[11], "Ch1_2");
  ASSERT_EQ(set.nested_columns.size(), 3u);
  EXPECT_EQ(set.nested_columns[2].size(), 5u);
  EXPECT_EQ(set.out_files.size(), 3u);
  EXPECT_EQ(set.skip_rows, 1);
  const auto size = total_size_mb(fixture.inf);
  ASSERT_TRUE(size);
  std::uintmax_t bytes = 0;
  for (const auto& f : set.out_files) bytes += fs::file_size(f);
  EXPECT_DOUBLE_EQ(*size, bytes / 1048576.0);
}

TEST(VentrixSet, EagerReadJoinsFilesSideBySide) {
  SetFixture fixture(23, 12);
  const SetTable result = read_output_set(parse_inf(fixture.inf));
  const OutTable& t = result.table;
  EXPECT_TRUE(result.skipped.empty());
  ASSERT_EQ(t.channel_names.size(), 23u);
  EXPECT_EQ(t.channel_names[22], "Ch23");
  ASSERT_EQ(t.row_count(), 12u);
  EXPECT_DOUBLE_EQ(t.time[11], 0.011);
  for (int c = 1; c <= 23; ++c) EXPECT_FLOAT_EQ(t.channels[c - 1][7], value(c, 7)) << c;
}

TEST(VentrixSet, AFailingLaterFileIsSkippedAndNamed) {
  SetFixture fixture(25, 6);
  write(fixture.folder.path() / "run_2.out", "title\n0.0 1 2 3 4 5 6 7 8 9 oops\n");
  const SetTable result = read_output_set(parse_inf(fixture.inf));
  EXPECT_EQ(result.table.channel_names.size(), 15u);
  EXPECT_EQ(result.table.channel_names[10], "Ch21");
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_NE(result.skipped[0].find("run_2.out"), std::string::npos);
}

TEST(VentrixSet, FilesBeyondTheChannelGroupsAreNamed) {
  SetFixture fixture(15, 6);
  write(fixture.folder.path() / "run_3.out", out_text(21, 5, 6));
  const SetTable result = read_output_set(parse_inf(fixture.inf));
  EXPECT_EQ(result.table.channel_names.size(), 15u);
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_EQ(result.skipped[0].rfind("run_3.out: ", 0), 0u);
}

TEST(VentrixSet, FailingTimeFileOrUnequalHeightsFailTheRead) {
  SetFixture fixture(15, 6);
  write(fixture.folder.path() / "run_2.out", out_text(11, 5, 5));
  EXPECT_THROW(read_output_set(parse_inf(fixture.inf)), VentrixError);
  write(fixture.folder.path() / "run_1.out", "title only\n");
  try {
    read_output_set(parse_inf(fixture.inf));
    FAIL();
  } catch (const VentrixError& e) {
    EXPECT_NE(std::string(e.what()).find("run_1.out carries the time column"), std::string::npos)
        << e.what();
  }
}

TEST(VentrixSet, ShortLinesLeaveMissingValues) {
  test::TempFolder folder;
  write(folder.path() / "a.out", "0 1 2\n1 3\n");
  const OutTable t = read_out_file(folder.path() / "a.out", {"x", "y"}, 0);
  EXPECT_TRUE(t.validity[0].empty());
  EXPECT_EQ(t.validity[1], (std::vector<std::uint8_t>{1, 0}));
  EXPECT_TRUE(std::isnan(t.channels[1][1]));
  write(folder.path() / "a.out", "0 1 2 3\n");
  EXPECT_THROW(read_out_file(folder.path() / "a.out", {"x", "y"}, 0), VentrixError);
}

TEST(VentrixSet, PreviewCutsToTheShortestFileAndCountsRows) {
  SetFixture fixture(15, 300);
  write(fixture.folder.path() / "run_2.out", out_text(11, 5, 150));
  const OutputSet set = parse_inf(fixture.inf);
  const OutTable preview = OutFileCache(set).preview();
  EXPECT_EQ(preview.row_count(), 150u);
  EXPECT_EQ(preview.channels[14].size(), 150u);
  EXPECT_EQ(OutFileCache(set).preview(20).row_count(), 20u);
  EXPECT_EQ(estimated_row_count(set), 1000);  // small files report the floor
}

TEST(VentrixSet, CacheReadsEachFileOnceAcrossThreads) {
  SetFixture fixture(25, 40);
  OutFileCache cache(parse_inf(fixture.inf));
  EXPECT_EQ(cache.file_of("Ch23"), 2u);
  EXPECT_FALSE(cache.file_of("Time"));
  std::vector<std::shared_ptr<const OutTable>> seen(4);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = cache.file(2); });
  }
  for (const auto& t : seen) EXPECT_EQ(t, seen[0]);
  EXPECT_TRUE(cache.is_cached(2));
  EXPECT_FALSE(cache.is_cached(0));
  EXPECT_EQ(seen[0]->channel_names.front(), "Ch21");
  EXPECT_THROW(cache.file(3), std::out_of_range);
}

}  // namespace
}  // namespace trazzo::formats::ventrix
