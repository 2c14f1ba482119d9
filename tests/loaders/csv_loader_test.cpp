#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/logging.hpp"
#include "core/utf8.hpp"
#include "data/cast.hpp"
#include "formats/csv/epw_file_fixture.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/dump_file.hpp"
#include "loaders/lazy_table.hpp"
#include "loaders/load_with_time_column.hpp"
#include "support/file_changes.hpp"
#include "support/load_outcome.hpp"
#include "support/log_capture.hpp"
#include "support/real_files.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

using ::testing::ElementsAre;
using trazzo::test::asks;
using trazzo::test::datasets;
using trazzo::test::question;

// A file of a given shape and what both paths make of it.
struct ShapeFile {
  std::string what;
  std::string content;
  std::string values;  // in the eager dump
  std::string messages;
};

class CsvLoading : public test::LoaderTest {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& content) {
    const auto path = folder.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static const data::Dataset& eager_table(const data::LoadResult& result) {
    return *std::get<data::EagerDataset>(result.df_list.at(0)).table;
  }
  trazzo::test::TempFolder folder;
};

TEST_F(CsvLoading, CleanFileLoadsEagerlyIntoTheDatasetForm) {
  const auto path = write("clean.csv", "time,a,b\n0.0,1,2\n0.5,3,4\n");
  CSVLoader loader(path);
  const data::LoadResult result = datasets(loader.load());
  ASSERT_EQ(result.df_list.size(), 1u);
  EXPECT_FALSE(result.is_lazy);
  EXPECT_EQ(std::get<data::EagerDataset>(result.df_list[0]).source_path, path.string());
  EXPECT_THAT(result.filename_list, ElementsAre("clean"));
  const data::Dataset& t = eager_table(result);
  EXPECT_EQ(t.names(), (std::vector<std::string>{"__index__", "a", "b"}));
  EXPECT_EQ(t.column("__index__").float64()[1], 0.5);
  EXPECT_EQ(t.column("b").float32()[1], 4.0f);
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(CsvLoading, SeparatorLineIsHonoured) {
  const auto path = write("semi.csv", "sep=;\ntime;a\n0;1,5\n1;2\n");
  const data::LoadResult result = datasets(CSVLoader(path).load());
  ASSERT_EQ(result.df_list.size(), 1u);
  EXPECT_EQ(eager_table(result).names(), (std::vector<std::string>{"__index__", "a"}));
  EXPECT_THAT(warnings, ElementsAre("semi.csv: decimal commas are not read ('1,5' in 'a'): save "
                                    "the file with a dot as the decimal separator",
                                    "semi.csv: blanked 1 non-numeric value(s)"));
}

TEST_F(CsvLoading, BadCellsAreBlankedAndTheWarningCountsWhatHappened) {
  // The unreadable time lies past the sample, so that the time column is clear.
  std::string content = "time,a,b\n0,1,2\n1,n/a,3\n2,5,6,7\n";
  for (int i = 3; i < 210; ++i) content += std::to_string(i) + ",1,1\n";
  content += "x,4,oops\n";
  const auto path = write("data.csv", content);
  const data::LoadResult result = datasets(CSVLoader(path).load());
  ASSERT_EQ(result.df_list.size(), 1u);
  const data::Dataset& t = eager_table(result);
  EXPECT_EQ(t.row_count(), 210u);
  EXPECT_FALSE(t.column("a").is_valid(1));
  EXPECT_EQ(t.column("b").float32()[1], 3.0f);
  EXPECT_THAT(
      warnings,
      ElementsAre("data.csv: blanked 2 non-numeric value(s), dropped 1 row(s) with an unreadable "
                  "time value, cut 1 line(s) with more fields than the header"));
}

TEST_F(CsvLoading, TimeColumnIsAskedForAndAnswersAreKept) {
  const auto path = write("ask.csv", "value,Stamp\n1,2024-01-01 00:00:00\n2,2024-01-01 00:00:02\n");
  CSVLoader loader(path);
  EXPECT_TRUE(asks(loader.load()));
  loader.time.choices[std::nullopt] = TimeChoice("Stamp");
  const data::LoadResult result = datasets(loader.load());
  ASSERT_EQ(result.df_list.size(), 1u);
  EXPECT_EQ(eager_table(result).column("__index__").float64()[1], 2.0);
  EXPECT_TRUE(result.metadata_list->at(0)->is_datetime());

  loader.time.choices[std::nullopt] = SKIP;
  const data::LoadResult skipped = datasets(loader.load());
  EXPECT_TRUE(skipped.df_list.empty() && skipped.filename_list.empty());
  EXPECT_TRUE(errors.empty() && warnings.empty());

  loader.time.choices[std::nullopt] = TimeChoice();
  EXPECT_EQ(eager_table(datasets(loader.load())).column("value").float32()[1], 2.0f);
}

// The debug log tells of a read of the time column as text only where a read of it as
// date-times was tried and failed: not for a time of numbers, nor for stamps that read.
// Units found in the first rows of Windows-1252 text are named as those rows named their
// columns: the text converted whole and read anew, a carriage return among its bytes, splits its
// lines otherwise, into fewer names than the columns the units were found in.
TEST_F(CsvLoading, UnitsAreNamedAsTheRowsTheyWereFoundInNamedTheirColumns) {
  const auto path = write(
      "units.csv",
      "ycle ID,Cap_C\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xff\xff\xff\x0d\xb5g\xb5"
      "\xb5h\xb5(mAh)Namey,Step Time,Captcy*maAih)\n,,Rfco.\xcd\xf5\xd7\x97"
      "Ah)\n,,Record ID,Tim4,96 ID,Cap_C\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5\xb5"
      "\xb5\xb5,\xb5\xb5\xb5\xb5hg(0:30,1.2\n,,1,0,3.2\x11,06,100,25\n");
  const Dump eager = dump(path, false);
  expect_paths_agree(eager, dump(path, true));
  EXPECT_THAT(eager.messages, ::testing::HasSubstr("the values of '96 ID' (\x11) are written "
                                                   "with their units, read as the numbers"));
}

TEST_F(CsvLoading, TheLogTellsOfATextTimeReadOnlyWhereStampsFailed) {
  const std::string failed =
      "debug CSV read with the time column as date-times failed, reading it as text";
  const std::vector<std::pair<std::string, std::string>> files{
      {"numbers.csv", "t,v\n0,1\n0.5,2\n1,3\n"},
      {"stamps.csv", "t,v\n2024-01-01 00:00:00,1\n2024-01-01 00:00:01,2\n"}};
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    CSVLoader loader(write(name, text));
    const trazzo::test::LogCapture log("PERFORMANCE");
    ASSERT_EQ(datasets(loader.load()).df_list.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_THAT(log.lines(), ::testing::Not(::testing::Contains(failed)));
  }
}

// The load after the answer reads the file the question was asked of, as it was shaped then
// (here unwrapped from its quotes), even when it has gone from the disk meanwhile, and the read
// of the whole file starts once; a load that ended reads the file anew the next time.
TEST_F(CsvLoading, TheLoadAfterTheAnswerReadsTheFileTheQuestionWasAskedOf) {
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "on demand" : "eager");
    preferences.set("lazy_load_threshold_mb", lazy ? -1 : 1024);
    const auto path =
        write("ask.csv", "\"value,Stamp\"\n\"1,2024-01-01 00:00:00\"\n\"2,2024-01-01 00:00:02\"\n");
    CSVLoader loader(path);
    const trazzo::test::LogCapture log("PERFORMANCE");
    EXPECT_TRUE(asks(loader.load()));
    std::filesystem::remove(path);
    loader.time.choices[std::nullopt] = TimeChoice("Stamp");
    {
      const data::LoadResult result = datasets(loader.load());
      ASSERT_EQ(result.df_list.size(), 1u) << ::testing::PrintToString(errors);
      const std::vector<std::string> logged = log.lines();
      EXPECT_EQ(
          std::count(logged.begin(), logged.end(), "debug Starting normal CSV read for ask.csv"),
          lazy ? 0 : 1);
      EXPECT_TRUE(result.metadata_list->at(0)->is_datetime());
      EXPECT_THAT(warnings, ::testing::Contains(::testing::HasSubstr("wrapped whole")));
    }
    // Windows keeps the name of a removed file while a mapping of it is open: the result read on
    // demand goes first.
    write("ask.csv", "value,Stamp\n1,2024-01-01 00:00:00\n");
    warnings.clear();
    ASSERT_EQ(datasets(loader.load()).df_list.size(), 1u);
    EXPECT_THAT(warnings, ::testing::Not(::testing::Contains(::testing::HasSubstr("wrapped"))));
  }
}

TEST_F(CsvLoading, RowNumberPlanAvoidsAnExistingRowColumn) {
  const auto path = write("rows.csv", "Row,v\n5,1\n3,2\n");
  CSVLoader loader(path);
  loader.time.choices[std::nullopt] = TimeChoice();
  const data::LoadResult result = datasets(loader.load());
  const data::Dataset& t = eager_table(result);
  EXPECT_EQ(t.names(), (std::vector<std::string>{"__index__", "Row", "v"}));
  EXPECT_EQ(t.column("__index__").float64()[1], 1.0);
}

// A time stamp past the sample that does not read costs its row on both paths, told, also
// beside a bad number, whichever of the two comes first in the file (the number sends the read
// to the cleaning read); more such stamps than one in five ask for the time column again.
TEST_F(CsvLoading, TimeTextThatFailsPastTheSampleCostsItsRowOrAsksAgain) {
  std::string many_later;
  for (int i = 0; i < 60; ++i) many_later += "later,2\n";
  const struct {
    const char* what;
    std::string tail;
    int told_row;  // of the stamp told; 0: the question is asked
  } files[] = {
      {"the stamp alone", "later,2\n", 201},
      {"a bad number first", "2024-01-01 00:03:20,zz\nlater,2\n", 202},
      {"the stamp first", "later,2\n2024-01-01 00:03:20,zz\n", 201},
      {"many such stamps", many_later, 0},
  };
  for (const bool lazy : {false, true}) {
    preferences.set("lazy_load_threshold_mb", lazy ? 0 : 200);
    for (const auto& file : files) {
      SCOPED_TRACE(std::string(file.what) + (lazy ? ", lazy" : ", eager"));
      warnings.clear();
      std::string content = "t,v\n";
      for (int i = 0; i < 200; ++i)
        content += "2024-01-01 00:00:" + std::string(i % 60 < 10 ? "0" : "") +
                   std::to_string(i % 60) + ",1\n";
      CSVLoader loader(write("late.csv", content + file.tail));
      const LoadOutcome outcome = loader.load();
      if (const auto* result = std::get_if<data::LoadResult>(&outcome)) {
        EXPECT_NE(file.told_row, 0) << "expected a time-column question";
        EXPECT_EQ(result->df_list.size(), 1u);
        EXPECT_THAT(warnings, ::testing::Contains(::testing::StartsWith(fmt::format(
                                  "late.csv: 1 row(s) whose time no format reads have no time "
                                  "stamp, the first at data row {} ('later')",
                                  file.told_row))));
      } else {
        const auto& q = std::get<TimeColumnRequired>(outcome);
        EXPECT_EQ(file.told_row, 0) << q.reason;
        EXPECT_TRUE(q.retry);
        EXPECT_EQ(q.reason,
                  "The time column couldn't be read: Could not parse datetime column. Tried 14 "
                  "formats; 'later' does not read as %Y-%m-%d %H:%M:%S%.f");
        EXPECT_TRUE(warnings.empty());
      }
    }
  }
  EXPECT_TRUE(errors.empty());
}

// A time column that changes form part way (numbers and date-time stamps, or one format of
// stamps and another) loads the same on both paths: the format that reads every stamp of the
// whole file, else one that reads all but a few (their rows without a time), else the question
// again and then the row number, which the unattended answers of dump_file give. Each file's
// eager start is given, and the lazy dump must be the eager one.
TEST_F(CsvLoading, ATimeColumnThatChangesFormLoadsTheSameLazilyAsEagerly) {
  // Lines "<time>,<i>" for i in [from, to), the time written by `time_of`.
  const auto lines = [](int from, int to, const auto& time_of) {
    std::string text;
    for (int i = from; i < to; ++i) text += fmt::format("{},{}\n", time_of(i), i);
    return text;
  };
  const auto seconds = [](int i) { return std::to_string(i); };
  const auto iso = [](int i) { return fmt::format("2024-01-02 00:{:02}:{:02}", i / 60, i % 60); };
  const auto day_first = [](int i) {
    return fmt::format("02/01/2024 00:{:02}:{:02}", i / 60, i % 60);
  };
  const auto month_first_early = [](int i) {
    return fmt::format("01/02/2024 00:{:02}:{:02},2024-01-02 00:00:{:02}", i / 60, i % 60, i % 60);
  };
  const auto month_first_late = [](int i) {
    return fmt::format("01/13/2024 00:00:{:02},2024-01-02 00:00:{:02}", i % 60, i % 60);
  };
  // Six-digit fractions after a colon, which the reading of the whole column gives a dot.
  const auto colon_fraction = [](const char* date) {
    return
        [date](int i) { return fmt::format("{} 02:{:02}:{:02}:123456PM", date, i / 60, i % 60); };
  };
  // Row numbers, or seconds from 0.
  const std::string from_zero = "start_time=0\tis_datetime=false";
  const std::string jan_2 = "start_time=1704153600\tis_datetime=true";
  const struct {
    const char* what;
    std::string content;
    std::string start;  // of the eager dump
  } files[] = {
      {"time_change_stamps_then_numbers",
       "Time,U\n" + lines(0, 210, iso) + lines(210, 215, seconds), jan_2},
      {"time_change_stamps_then_many_numbers",
       "Time,U\n" + lines(0, 210, iso) + lines(210, 300, seconds), from_zero},
      {"time_change_numbers_then_stamps",
       "Time,U\n" + lines(0, 210, seconds) + lines(210, 215, iso), from_zero},
      {"time_change_in_the_first_rows", "Time,U\n" + lines(0, 5, iso) + lines(5, 10, seconds),
       from_zero},
      {"time_change_of_format", "Time,U\n" + lines(0, 210, iso) + lines(210, 215, day_first),
       jan_2},
      {"time_change_of_format_beside_a_bad_number",
       "Time,U\n" + lines(0, 210, iso) + lines(210, 212, day_first) + iso(212) + ",zz\n", jan_2},
      // The first rows read with a row without a time, rows past them without their seconds:
      // those read in their own form, a bad number elsewhere or not.
      {"time_change_of_form_past_a_gap_beside_a_bad_number",
       "Time,U\n" + lines(0, 2, iso) + "n/a,2\n" + lines(3, 240, iso) + "2024-01-02 00:04,240\n" +
           lines(241, 300, iso) + "2024-01-02 00:05,300\n" + lines(301, 310, iso) + iso(310) +
           ",zz\n",
       jan_2},
      // Every stamp of the first rows reads day first too, which the sample alone would take:
      // the time axis and the date-time data column count from 2 January, not 1 February.
      {"time_change_day_first_sample_of_a_month_first_file",
       "Time,Stamp,U\n" + lines(0, 210, month_first_early) + lines(210, 215, month_first_late),
       "start_time=1704153600\tis_datetime=true"},
      {"time_change_day_first_sample_of_a_month_first_file_with_colon_fractions",
       "Time,U\n" + lines(0, 210, colon_fraction("01/02/2024")) +
           lines(210, 215, colon_fraction("01/13/2024")),
       "start_time=1704204000.123456\tis_datetime=true"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const auto path = write(std::string(file.what) + ".csv", file.content);
    test::keep_fixture_copy(path);
    const Dump eager = dump(path, false);
    const std::string name = std::string("dataset\t") + file.what + "\t";
    EXPECT_THAT(eager.text, ::testing::StartsWith(name + "eager\t" + file.start + "\n"));
    expect_paths_agree(eager, dump(path, true));
  }
}

// A file of one column of numbers (a cumulative meter's export) is the data against the row
// number, said where its values rise as a time would; on both paths.
TEST_F(CsvLoading, LoneColumnsAreTheDataAgainstTheRowNumberOnBothPaths) {
  const std::string rises =
      " the only column, rises as a time would, but it was read as the data, against the row "
      "number\n";
  const struct {
    const char* what;
    std::string content;
    std::string values;  // in the eager dump
    std::string messages;
  } files[] = {
      {"a meter's count", "Energy (kWh)\n10.5\n12\n15\n",
       "__index__,Energy (kWh)\n0,10.5\n1,12\n2,15\n",
       "warning: lone.csv: 'Energy (kWh)'," + rises},
      {"a time-named column", "Time\n0\n1\n", "__index__,Time\n0,0\n1,1\n",
       "warning: lone.csv: 'Time'," + rises},
      {"values that go down", "Level\n5\n3\n", "__index__,Level\n0,5\n1,3\n", ""},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(write("lone.csv", file.content), file.values, file.messages);
  }
}

TEST_F(CsvLoading, UnreadableFilesGiveAnErrorToastAndNoDataset) {
  const auto path = write("empty.csv", "");
  EXPECT_TRUE(datasets(CSVLoader(path).load()).df_list.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("Failed to load CSV file: "));
}

// Both paths refuse a file without a usable data column, and name the separator that a file
// from a spreadsheet with another list separator seems to use.
TEST_F(CsvLoading, FilesWithoutDataColumnsFailOnBothPathsNamingTheApparentSeparator) {
  const std::string none = "No valid data columns found";
  const std::string semicolon =
      none + "; the file seems to be separated by ';': add a first line sep=;";
  // A potentiostat's export: a table of semicolons from its first line, more lines than the
  // start of a file that is looked at; nothing stands above the table.
  std::string long_semicolons = "time/s;Ecell/V;I/mA\n", long_tabs = "time/s\tEcell/V\tI/mA\n";
  for (int row = 0; row < 250; ++row) {
    long_semicolons += fmt::format("{};3.{};0.5\n", row, row % 10);
    long_tabs += fmt::format("{}\t3.{}\t0.5\n", row, row % 10);
  }
  const struct {
    const char* what;
    std::string content;
    std::string message;
  } cases[] = {
      {"semicolons from line 1, more lines than are looked at", long_semicolons, semicolon},
      {"tabs from line 1, more lines than are looked at", long_tabs,
       none + "; the file seems to be separated by tabs: add a first line sep= followed by a tab"},
      {"semicolons",
       "Time;Voltage [kV];Current\n2024-01-01 00:00:00;1.5;2\n2024-01-01 00:00:01;1.6;2\n",
       semicolon},
      {"semicolons and decimal commas", "Time;U\n0;1,5\n1;1,6\n", semicolon},
      {"tabs", "Time\tU\n0\t1.5\n1\t1.6\n",
       none + "; the file seems to be separated by tabs: add a first line sep= followed by a tab"},
      {"bars", "Time|U\n0|1.5\n1|1.6\n",
       none + "; the file seems to be separated by '|': add a first line sep=|"},
      {"tabs and every field quoted", "\"Time\"\t\"U\"\n\"0\"\t\"1.5\"\n\"1\"\t\"1.6\"\n",
       none + "; the file seems to be separated by tabs: add a first line sep= followed by a tab"},
      {"comment lines above a table of semicolons and decimal commas",
       "# logger v2\nTime;U\n0;1,5\n1;1,6\n",
       none + "; line 1 above the table was passed over; decimal commas are not read ('1,5' in "
              "'U'): save the file with a dot as the decimal separator"},
      // Stamps that hold the file's separator unquoted split in two.
      {"stamps split at their decimal comma",
       "Time,U\n2024-03-04 00:30:00,250,1.5\n2024-03-04 00:30:00,500,1.6\n",
       "the stamps of its first column, 'Time', hold the separator ',' ('2024-03-04 "
       "00:30:00,250' on line 2), which splits each of them in two, so that its rows have more "
       "fields than its line of names: put each stamp in double quotes, or save the file with "
       "another separator"},
      {"commas with an empty data column", "Time,U\n0,\n1,\n",
       none + "; its value columns hold no values"},
      {"value columns all empty", "Time,U,I,P\n0,,,\n1,,,\n2, ,,\n",
       none + "; its value columns hold no values"},
      {"one column of text", "Name\nfeeder\nbus\n",
       none + "; none of its columns holds numbers ('Name')"},
      {"a time and columns of text", "Time,Site,Note\n0,north,ok\n1,south,trip\n",
       none + "; none of its columns besides the time, 'Time', holds numbers ('Site', 'Note')"},
      // Its stamps hold a blank between date and time: no columns lined up with spaces.
      {"a lone time column", "Time\n2024-01-01 00:00\n2024-01-01 00:01\n2024-01-01 00:02\n",
       none + "; its only column, 'Time', is the time"},
  };
  for (const bool lazy : {false, true}) {
    preferences.set("lazy_load_threshold_mb", lazy ? 0 : 200);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (lazy ? ", lazy" : ", eager"));
      errors.clear();
      CSVLoader loader(write("table.csv", c.content));
      EXPECT_TRUE(load_with_time_column(loader).df_list.empty());
      const std::string prefix =
          lazy ? "Failed to load CSV with lazy loading: " : "Failed to load CSV file: ";
      EXPECT_THAT(errors, ElementsAre(prefix + c.message));
      EXPECT_TRUE(warnings.empty()) << "a failed load tells only why";
      warnings.clear();
    }
  }
}

// A table the refusal found separated by another character reads as so separated once the user
// chose it, on both paths, the file left as it is; the choice is told.
TEST_F(CsvLoading, ATableReadsAsSeparatedByTheCharacterChosenOnBothPaths) {
  const struct {
    const char* what;
    char separator;
    std::string content;
    std::string values;
    std::string messages;
  } cases[] = {
      {"semicolons and a units row", ';', "Time;U;I\n;V;A\n0;1.5;2\n1;1.75;3\n",
       "__index__,U,I\n0,1.5,2\n1,1.75,3\n",
       "warning: chosen.csv: it was read as separated by ';', as chosen; line 2 (, V, A) was "
       "taken for units under the names and left out\n"},
      {"tabs", '\t', "Time\tU\n0\t1.5\n1\t1.75\n", "__index__,U\n0,1.5\n1,1.75\n",
       "warning: chosen.csv: it was read as separated by tabs, as chosen\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = c.content;
    const auto path = write("chosen.csv", content);
    read_as_separated_by(folder.path() / "." / "chosen.csv", c.separator);
    expect_on_both_paths(path, c.values, c.messages);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  }
}

// Offsets of hours only, as PostgreSQL and DuckDB write time stamps with a zone, on both paths,
// seen through the dump that scripts/dump-file prints.
TEST_F(CsvLoading, TimesWithHourOffsetsLoadOnBothPaths) {
  const auto path = write(
      "offsets.csv",
      "Time,U\n2024-01-01 00:00:00+00,1.5\n2024-01-01 02:00:01+02,2\n2023-12-31 22:00:02-04,\n");
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    std::FILE* out = std::tmpfile();
    std::FILE* messages = std::tmpfile();
    ASSERT_EQ(dump_file(path, lazy, out, messages), 1u);
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    std::fclose(messages);
    EXPECT_EQ(text, std::string("dataset\toffsets\t") + (lazy ? "lazy" : "eager") +
                        "\tstart_time=1704067200\tis_datetime=true\n"
                        "column\t__index__\tFloat64\t3\ncolumn\tU\tFloat32\t3\n"
                        "__index__,U\n0,1.5\n1,2\n7202,\n\n");
  }
}

// Date-time text with nine fractional digits keeps its nanoseconds in the time axis, the same on
// the eager path, on the lazy one (the first preview, and the whole file measured from the
// preview's start as the sidebar reads it) and with a custom format (converted as it is read).
TEST_F(CsvLoading, NanosecondTextGivesTheSameTimesOnEveryPath) {
  const struct {
    const char* what;
    const char* rows;
  } files[] = {
      {"2024",
       "2024-01-01 00:00:00.000000007,1\n2024-01-01 00:00:00.100000008,2\n2024-01-01 "
       "00:00:00.200000009,3\n"},
      {"across 1970",
       "1969-12-31 23:59:59.999999999,1\n1970-01-01 00:00:00.100000000,2\n1970-01-01 "
       "00:00:00.200000001,3\n"},
  };
  const std::vector<double> expected{0.0, 0.100000001, 0.200000002};
  const auto values = [](const data::Dataset& table, const std::string& name) {
    const auto column = table.column(name).float64();
    return std::vector<double>(column.begin(), column.end());
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const auto path = write("ns.csv", std::string("Time,U\n") + file.rows);
    preferences.set("lazy_load_threshold_mb", 200);
    const data::LoadResult eager = datasets(CSVLoader(path).load());
    ASSERT_EQ(eager.df_list.size(), 1u);
    EXPECT_EQ(values(eager_table(eager), "__index__"), expected);

    preferences.set("lazy_load_threshold_mb", 0);
    const data::LoadResult lazy = datasets(CSVLoader(path).load());
    ASSERT_EQ(lazy.df_list.size(), 1u);
    const auto& item = std::get<data::LazyDatasetItem>(lazy.df_list[0]);
    EXPECT_EQ(values(*item.preview_df, "__index__"), expected);
    const std::optional<double> start = lazy.metadata_list->at(0)->start_time();
    EXPECT_EQ(start, eager.metadata_list->at(0)->start_time());
    EXPECT_EQ(values(*process_preview_df(item.lazy_df->collect(), start, std::nullopt).table,
                     "__index__"),
              expected);

    CSVLoader custom(path);
    custom.time.choices[std::nullopt] = TimeChoice("Time", "%Y-%m-%d %H:%M:%S%.f");
    const data::LoadResult converted = datasets(custom.load());
    ASSERT_EQ(converted.df_list.size(), 1u);
    EXPECT_EQ(
        values(std::get<data::LazyDatasetItem>(converted.df_list[0]).lazy_df->collect(), "Time"),
        expected);
    EXPECT_EQ(converted.metadata_list->at(0)->start_time(), start);
  }
}

// An eager read takes date-time stamps as they come; the times are those of their text, also
// where the format that reads the first rows fails further down and another reads them all.
TEST_F(CsvLoading, EagerDateTimeStampsGiveTheTimesOfTheirText) {
  std::string month_first_later = "Time,V\n";
  for (int i = 0; i < 200; ++i)
    month_first_later += fmt::format("01/02/2024 00:{:02}:{:02},1\n", i / 60, i % 60);
  month_first_later += "12/13/2024 00:00:00,2\n";
  const struct {
    const char* what;
    std::string content;
    double start;               // Unix seconds of the first stamp
    std::vector<double> times;  // the first ones and the last
  } files[] = {
      {"tenths of a millisecond",
       "Time,V\n2024-03-01 12:00:00.0000,1\n2024-03-01 12:00:00.0001,2\n"
       "2024-03-01 12:00:01.5000,3\n",
       1'709'294'400.0,
       {0.0, 0.0001, 1.5}},
      {"quoted with CRLF",
       "\"Time\",\"V\"\r\n\"2024-01-01 00:00:00\",1\r\n\"2024-01-01 00:00:02\",2\r\n",
       1'704'067'200.0,
       {0.0, 2.0}},
      {"day first on a 12-hour clock",
       "Time,V\n13/02/2024 11:59:59 PM,1\n14/02/2024 12:00:01 AM,2\n",
       1'707'868'799.0,
       {0.0, 2.0}},
      {"day first in the sample, month first past it",
       month_first_later,
       1'704'153'600.0,
       {0.0, 1.0, 2.0, 346 * 86'400.0}},
      {"a blank stamp",
       "Time,V\n2024-01-01 00:00:00,1\n,2\n2024-01-01 00:00:04,3\n",
       1'704'067'200.0,
       {0.0, NAN, 4.0}},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const auto path = write("stamps.csv", file.content);
    const data::LoadResult result = datasets(CSVLoader(path).load());
    ASSERT_EQ(result.df_list.size(), 1u);
    EXPECT_TRUE(result.metadata_list->at(0)->is_datetime());
    EXPECT_EQ(result.metadata_list->at(0)->start_time(), file.start);
    const auto times = eager_table(result).column("__index__").float64();
    ASSERT_GE(times.size(), file.times.size());
    for (std::size_t i = 0; i < file.times.size(); ++i) {
      const double got = i + 1 == file.times.size() ? times.back() : times[i];
      if (std::isnan(file.times[i]))
        EXPECT_TRUE(std::isnan(got)) << i;
      else
        EXPECT_EQ(got, file.times[i]) << i;
    }
  }
  EXPECT_THAT(warnings, ElementsAre("stamps.csv: the dates of 'Time' were read month first "
                                    "(%m/%d/%Y %H:%M:%S%.f): read day first, '12/13/2024 "
                                    "00:00:00' is no date"));
  EXPECT_TRUE(errors.empty());
}

// A log of twelve days every 10 s (more stamps than one worker looks at in one go), its days
// all 12 or less: written month first it reads day first too, jumping a month at each midnight,
// and is read month first, told; written day first it stays so, untold.
TEST_F(CsvLoading, TheOrderOfALongLogsDatesIsTakenFromAllItsStamps) {
  const auto log = [](bool month_first) {
    std::string content = "Time,V\n";
    for (int i = 0; i < 12 * 8640; ++i) {
      const int day = 1 + i / 8640, second = (i % 8640) * 10;
      const std::string date =
          month_first ? fmt::format("01/{:02}/2024", day) : fmt::format("{:02}/01/2024", day);
      content += fmt::format("{} {:02}:{:02}:{:02},1\n", date, second / 3600, second / 60 % 60,
                             second % 60);
    }
    return content;
  };
  for (const bool month_first : {true, false}) {
    SCOPED_TRACE(month_first ? "month first" : "day first");
    warnings.clear();
    const data::LoadResult result = datasets(CSVLoader(write("log.csv", log(month_first))).load());
    ASSERT_EQ(result.df_list.size(), 1u);
    const auto times = eager_table(result).column("__index__").float64();
    ASSERT_EQ(times.size(), 12u * 8640u);
    EXPECT_EQ(times.back(), (12 * 8640 - 1) * 10.0) << "every step is 10 s";
    if (month_first)
      EXPECT_THAT(warnings,
                  ElementsAre("log.csv: the dates of 'Time' were read month first (%m/%d/%Y "
                              "%H:%M:%S%.f): read day first, the time jumps by up to 30 days at "
                              "once, month first by 10 s"));
    else
      EXPECT_TRUE(warnings.empty());
  }
  EXPECT_TRUE(errors.empty());
}

// `head`, rows "<time>,,1" up to row 205, then `tail`: rows past the sample of 200, where a
// reading taken from the sample alone could go wrong. The filler's times are seconds, or with
// `stamps` date-times a second apart from 2024-01-01 00:00:00 written day (or month) first.
std::string past_the_sample(const std::string& head, const std::string& tail, bool stamps) {
  std::string content = head;
  for (auto row = static_cast<int>(std::count(head.begin(), head.end(), '\n')) - 1; row < 205;
       ++row) {
    content += stamps ? fmt::format("01/01/2024 00:{:02}:{:02},,1\n", row / 60, row % 60)
                      : fmt::format("{},,1\n", row);
  }
  return content + tail;
}

// A data column of date-time text keeps its seconds on both paths: counted from the file's
// first time stamp beside a date-time time column, from 1970 beside a numeric one. Its cells
// are read without the white space around them, and one that does not read in the format of
// the first rows is a gap, told as a cell in no format and not as a bad value, and whichever read
// of the file
// serves (a time column that reads in another format past the sample, a bad number) gives the
// same seconds.
TEST_F(CsvLoading, DateTimeTextDataColumnsKeepTheirSecondsOnBothPaths) {
  const double at_8 = 1'766'131'200.0;  // 2025-12-19 08:00:00 in Unix seconds
  const struct {
    const char* what;
    std::string content;
    // Of each column, its seconds at some rows.
    std::map<std::string, std::vector<std::pair<std::size_t, double>>> expected;
    std::vector<std::string> warnings;
  } files[] = {
      {"switched_beside_datetimes",
       "Time,Switched,V\n2025-12-19 08:00:00,2025-12-19 08:00:00.001,1\n"
       "2025-12-19 08:00:01,2025-12-19 08:00:01.002,2\n"
       "2025-12-19 08:00:02,2025-12-20 08:00:00,3\n",
       {{"Switched", {{0, 0.001}, {1, 1.002}, {2, 86'400.0}}}},
       {}},
      {"switched_beside_numbers",
       "t,Switched,V\n0,2025-12-19 08:00:00,1\n1,2025-12-19 08:00:01,2\n2,,3\n",
       {{"Switched", {{0, at_8}, {1, at_8 + 1}, {2, NAN}}}},
       {}},
      {"blanks_padding_quotes_and_stray_text",
       past_the_sample("t,Switched,V\n0,2025-12-19 08:00:00.5,1\n1,,2\n"
                       "2,  2025-12-19 08:00:03 ,3\n3,\"2025-12-19 08:00:04\",4\n4,   ,5\n"
                       "5,\"\",6\n",
                       "205,n/a,1\n206,19/12/2025 08:00:09,1\n207,\" 2025-12-19 08:00:10\",1\n"
                       "208,2025-12-19 08:00:11\n",
                       false),
       {{"Switched",
         {{0, at_8 + 0.5},
          {1, NAN},
          {2, at_8 + 3},
          {3, at_8 + 4},
          {4, NAN},
          {5, NAN},
          {205, NAN},
          {206, NAN},
          {207, at_8 + 10},
          {208, at_8 + 11}}}},
       {"blanks_padding_quotes_and_stray_text.csv: 2 cell(s) of 'Switched' that hold no date and "
        "time left blank, the first 'n/a' at data row 206"}},
      {"nine_digit_fractions",
       "Time,Switched,V\n2025-12-19 08:00:00.000000001,2025-12-19 08:00:00.123456789,1\n"
       "2025-12-19 08:00:00.000000002,2025-12-19 08:00:01.999999999,2\n",
       {{"Switched", {{0, 0.123456788}, {1, 1.999999998}}}},
       {}},
      {"three_columns_of_their_own_formats",
       "Time,On,Off,Seen,V\n2025-12-19 08:00:00,19/12/2025 08:00:01,2025/12/19 08:00:02,"
       "12/19/2025 08:00:03 PM,1\n2025-12-19 08:00:01,20/12/2025 08:00:01,,"
       "12/20/2025 08:00:03 AM,2\n",
       {{"On", {{0, 1.0}, {1, 86'401.0}}},
        {"Off", {{0, 2.0}, {1, NAN}}},
        {"Seen", {{0, 43'203.0}, {1, 86'403.0}}}},
       {}},
      {"beside_a_time_column_read_in_another_format_past_the_sample",
       past_the_sample("Time,Switched,V\n01/01/2024 00:00:00,01/01/2024 00:00:00.25,1\n",
                       "12/13/2024 00:00:00,13/12/2024 00:00:00,1\n", true),
       {{"Switched", {{0, 0.25}, {1, NAN}, {205, 347 * 86'400.0}}}},
       {"beside_a_time_column_read_in_another_format_past_the_sample.csv: the dates of 'Time' "
        "were read month first (%m/%d/%Y %H:%M:%S%.f): read day first, '12/13/2024 00:00:00' is "
        "no date"}},
      {"beside_a_bad_number",
       past_the_sample("t,Switched,V\n0,2025-12-19 08:00:00,1\n",
                       "205,2025-12-19 08:00:01,zz\n206,n/a,1\n", false),
       {{"Switched", {{0, at_8}, {205, at_8 + 1}, {206, NAN}}}, {"V", {{0, 1.0}, {205, NAN}}}},
       {"beside_a_bad_number.csv: 1 cell(s) of 'Switched' that hold no date and time left "
        "blank, the first 'n/a' at data row 207",
        "beside_a_bad_number.csv: blanked 1 non-numeric value(s)"}},
      {"beside_a_bad_number_and_date_time_stamps",
       past_the_sample("Time,Switched,V\n01/01/2024 00:00:00,01/01/2024 00:00:01,1\n",
                       "01/01/2024 00:03:25,01/01/2024 00:03:26,zz\n", true),
       {{"Switched", {{0, 1.0}, {205, 206.0}}}, {"V", {{0, 1.0}, {204, 1.0}, {205, NAN}}}},
       {"beside_a_bad_number_and_date_time_stamps.csv: blanked 1 non-numeric value(s)"}},
      {"beside_a_long_line_and_date_time_stamps",
       past_the_sample("Time,Switched,V\n01/01/2024 00:00:00,01/01/2024 00:00:01,1\n"
                       "01/01/2024 00:00:01,,2,3\n",
                       "01/01/2024 00:03:25,01/01/2024 00:03:26,zz\n", true),
       {{"Switched", {{0, 1.0}, {205, 206.0}}}, {"V", {{1, 2.0}, {205, NAN}}}},
       {"beside_a_long_line_and_date_time_stamps.csv: blanked 1 non-numeric value(s), cut 1 "
        "line(s) with more fields than the header"}},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const auto path = write(std::string(file.what) + ".csv", file.content);
    test::keep_fixture_copy(path);
    for (bool lazy : {false, true}) {
      SCOPED_TRACE(lazy ? "lazy" : "eager");
      warnings.clear();
      preferences.set("lazy_load_threshold_mb", lazy ? 0 : 200);
      const data::LoadResult result = datasets(CSVLoader(path).load());
      ASSERT_EQ(result.df_list.size(), 1u);
      const data::Dataset table =
          lazy ? std::get<data::LazyDatasetItem>(result.df_list[0]).lazy_df->collect()
               : eager_table(result);
      for (const auto& [name, expected] : file.expected) {
        SCOPED_TRACE(name);
        const data::ColumnPtr column =
            data::cast(table.column_ptr(name), data::DataType::Float64, data::CastMode::Strict)
                .column;
        const auto got = column->float64();
        for (const auto& [row, seconds] : expected) {
          ASSERT_LT(row, got.size());
          if (std::isnan(seconds))
            EXPECT_TRUE(std::isnan(got[row])) << row;
          else
            EXPECT_EQ(got[row], seconds) << row;
        }
      }
      EXPECT_EQ(warnings, file.warnings);
    }
  }
  EXPECT_TRUE(errors.empty());
}

// A frame reads its date-time columns straight into instants in every read, strict or lenient,
// each cell without the white space around it: in a time column, each one that does not read a
// bad cell; in a data column, a gap.
TEST(CsvFrameInstants, DateTimeColumnsAreReadAsInstantsThroughEveryReadOfTheFrame) {
  const data::Instant start = *parse_datetime("2024-01-01 00:00:00", "%Y-%m-%d %H:%M:%S");
  const struct {
    const char* what;
    bool data_column;  // unreadable cells are gaps
    formats::csv::ParseMode mode;
    std::vector<std::optional<double>> seconds;  // none: null; empty: the read fails
    std::size_t nulled = 0;
  } cases[] = {
      {"a data column, strict", true, formats::csv::ParseMode::Strict, {0.5, 1.0, {}, {}}, 0},
      {"a data column, lenient", true, formats::csv::ParseMode::Lenient, {0.5, 1.0, {}, {}}, 0},
      {"a time column, strict", false, formats::csv::ParseMode::Strict, {}, 0},
      {"a time column, lenient", false, formats::csv::ParseMode::Lenient, {0.5, 1.0, {}, {}}, 1},
  };
  const auto file = formats::csv::CsvFile::from_bytes(
      "t,when,v\n0,2024-01-01 00:00:00.5,1\n1, 2024-01-01 00:00:01 ,2\n2,n/a,3\n3,,4\n");
  CsvFrame::Options strict;
  strict.types = {{"t", formats::csv::CellType::Float64}, {"v", formats::csv::CellType::Float32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CsvFrame::Options options = strict;
    options.mode = c.mode;
    // Taken from a strict frame, as the loader's cleaning read is.
    const auto frame = std::make_shared<const CsvFrame>(file, strict)
                           ->with_instant_columns(
                               {{"when", {"%Y-%m-%d %H:%M:%S%.f", c.data_column, false, {}, {}}}})
                           ->with_options(options);
    EXPECT_EQ(frame->collect_schema().type_of("when"), data::DataType::Datetime);
    formats::csv::ReadReport report;
    if (c.seconds.empty()) {
      EXPECT_THROW(frame->read({}, &report), formats::csv::CsvError);
      continue;
    }
    const data::Dataset table = frame->read({}, &report);
    const data::Column& when = table.column("when");
    ASSERT_EQ(when.type(), data::DataType::Datetime);
    ASSERT_EQ(when.size(), c.seconds.size());
    for (std::size_t i = 0; i < c.seconds.size(); ++i) {
      ASSERT_EQ(when.is_valid(i), c.seconds[i].has_value()) << i;
      if (c.seconds[i]) {
        EXPECT_EQ(data::seconds_between(start, when.datetime_values()[i]), *c.seconds[i]) << i;
      }
    }
    EXPECT_EQ(report.nulled_cells, c.nulled);
  }
}

TEST_F(CsvLoading, LargeFilesOpenLazilyWithAPreviewAndAPreviewBuilder) {
  preferences.set("lazy_load_threshold_mb", 0);
  std::string content = "time,\" v \",w\n";
  for (int i = 0; i < 1000; ++i)
    content += std::to_string(i) + "," + std::to_string(i * 2) + ",1\n";
  const auto path = write("big.csv", content);
  const data::LoadResult result = datasets(CSVLoader(path).load());
  ASSERT_EQ(result.df_list.size(), 1u);
  EXPECT_TRUE(result.is_lazy);
  const auto& item = std::get<data::LazyDatasetItem>(result.df_list[0]);
  EXPECT_EQ(item.total_rows, 1000);
  EXPECT_EQ(item.preview_df->row_count(), 200u);
  EXPECT_EQ(item.preview_df->names(), (std::vector<std::string>{"__index__", "v", "w"}));
  EXPECT_EQ(item.lazy_df->collect_schema().names(), (std::vector<std::string>{"time", "v", "w"}));
  const data::DatasetMetadata& metadata = *result.metadata_list->at(0);
  EXPECT_EQ(metadata.start_time(), 0.0);
  ASSERT_TRUE(metadata.preview_builder());
  const data::PreviewSample sample = metadata.preview_builder()(300);
  EXPECT_EQ(sample.table->row_count(), 300u);
  EXPECT_EQ(sample.table->column("__index__").float64()[1], 3.0) << "stride 1000 / 300 = 3";
  EXPECT_EQ(sample.metadata.get("column_stats")["v"]["max"], 1998.0);
  EXPECT_EQ(sample.metadata.get("column_stats")["v"]["count"], 1000) << "every row counted";
}

TEST_F(CsvLoading, LazyDateTimeTextWithACustomFormatBecomesSecondsFromTheFirstRow) {
  preferences.set("lazy_load_threshold_mb", 0);
  const auto path = write("dotted.csv", "when,v\n05.01.2024 13:45:00,1\n05.01.2024 13:45:02,2\n");
  CSVLoader loader(path);
  loader.time.choices[std::nullopt] = TimeChoice("when", "%d.%m.%Y %H:%M:%S");
  const data::LoadResult result = datasets(loader.load());
  ASSERT_EQ(result.df_list.size(), 1u);
  const auto& item = std::get<data::LazyDatasetItem>(result.df_list[0]);
  const auto index = item.preview_df->column("__index__").float64();
  EXPECT_EQ(index[1], 2.0);
  EXPECT_TRUE(result.metadata_list->at(0)->is_datetime());
  EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1704462300.0);
}

// A blank first time cell leaves the time column as text on the lazy path; its numbers are read
// when the preview is made (found by the loader fuzz target: the numbers were read from freed
// memory).
TEST_F(CsvLoading, LazyTimeColumnWithABlankFirstCellReadsItsNumbers) {
  preferences.set("lazy_load_threshold_mb", 0);
  const data::LoadResult result =
      datasets(CSVLoader(write("blank_first.csv", "time,a\n,1\n1.5,2\n2.5,3\n")).load());
  ASSERT_EQ(result.df_list.size(), 1u);
  const auto index =
      std::get<data::LazyDatasetItem>(result.df_list[0]).preview_df->column("__index__").float64();
  ASSERT_EQ(index.size(), 3u);
  EXPECT_TRUE(std::isnan(index[0]));
  EXPECT_EQ(index[1], 1.5);
  EXPECT_EQ(index[2], 2.5);
}

TEST_F(CsvLoading, LazyScanFallsBackToCleaningWithAWarning) {
  preferences.set("lazy_load_threshold_mb", 0);
  std::string content = "time,a\n0,1\n1,zz\n";
  for (int i = 2; i < 205; ++i) content += std::to_string(i) + ",1\n";
  content += "q,3\n";
  const auto path = write("lazybad.csv", content);
  const data::LoadResult result = datasets(CSVLoader(path).load());
  ASSERT_EQ(result.df_list.size(), 1u);
  const auto& item = std::get<data::LazyDatasetItem>(result.df_list[0]);
  EXPECT_FALSE(item.preview_df->column("a").is_valid(1));
  EXPECT_EQ(item.lazy_df->collect().row_count(), 205u);
  EXPECT_THAT(warnings, ElementsAre("lazybad.csv: blanked 1 non-numeric value(s), dropped 1 row(s) "
                                    "with an unreadable time value"));
}

TEST_F(CsvLoading, AHeaderOfNumbersIsReadAsTheFirstRowWithOneWarning) {
  // As numpy's savetxt writes a table without a header, and a peer's corpus a table of numbers.
  const struct {
    std::string content;
    int lazy_threshold_mb;
    std::size_t rows;
    std::string warned;  // none: no warning
  } cases[] = {
      {"55.0949,1.0,-2e-3\n55.1,2.0,3\n55.2,3.0,4\n", 200, 3, "column_1 to column_3"},
      {"55.0949,1.0,-2e-3\n55.1,2.0,3\n55.2,3.0,4\n", 0, 3, "column_1 to column_3"},
      {"0,1\n1,2\n", 200, 2, "column_1 to column_2"},
      {"time,1\n0,2\n1,3\n", 200, 2, ""},
      {"time,a\n0,2\n1,3\n", 0, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content + " lazy threshold " + std::to_string(c.lazy_threshold_mb));
    warnings.clear();
    preferences.set("lazy_load_threshold_mb", c.lazy_threshold_mb);
    const auto path = write("numbers.csv", c.content);
    const data::LoadResult result = datasets(CSVLoader(path).load());
    ASSERT_EQ(result.df_list.size(), 1u);
    if (c.lazy_threshold_mb > 0) EXPECT_EQ(eager_table(result).row_count(), c.rows);
    if (!c.warned.empty()) {
      EXPECT_THAT(warnings, ElementsAre("numbers.csv: its first line holds numbers alone and was "
                                        "read as a row: its columns are named " +
                                        c.warned));
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

// A logger's file whose last line was cut while it was written loses that row, told as a line
// shorter than those above it where it has no line end, else as any unreadable time value is,
// and its stamp is never completed (…09:46:4 is not 09:46:04); a column that switches between
// the ISO 8601 forms of a stamp reads throughout.
TEST_F(CsvLoading, ACutLastStampDropsItsRowAndIsoFormsMixOnBothPaths) {
  const auto stamps = [](int rows) {
    std::string text = "Time,U\n";
    for (int i = 0; i < rows; ++i)
      text += fmt::format("2024-03-15 09:{:02}:{:02},{}\n", 30 + i / 60, i % 60, i);
    return text;
  };
  const std::string dropped = "warning: cut.csv: dropped 1 row(s) with an unreadable time value\n";
  const std::string cut =
      "warning: cut.csv: its last line, without its line end, is shorter than the lines above it, "
      "and was left out as a line still being written\n";
  const struct {
    const char* what;
    std::string content;
    std::string values;  // the eager dump's last rows
    std::string messages;
  } files[] = {
      {"a split second", stamps(3) + "2024-03-15 09:46:4", "\n1,1\n2,2\n", cut},
      {"a split minute", stamps(3) + "2024-03-15 09:4", "\n1,1\n2,2\n", cut},
      {"a split date", stamps(3) + "2024-0", "\n1,1\n2,2\n", cut},
      {"a date without its time", stamps(3) + "2024-03-15", "\n1,1\n2,2\n", cut},
      {"a split second with a line end", stamps(3) + "2024-03-15 09:46:4\n", "\n1,1\n2,2\n",
       dropped},
      {"past the first rows", stamps(300) + "2024-03-15 09:4", "\n299,299\n", cut},
      {"under a date alone in the first row",
       "Time,U\n2024-03-15,0\n" + stamps(3).substr(7) + "2024-03-15 09:46:4", "\n34202,2\n", cut},
      {"a stamp without its fraction is whole", stamps(2) + "2024-03-15 09:30:02,2", "\n1,1\n2,2\n",
       ""},
      {"blank and T between date and time",
       "Time,U\n2024-03-15 09:30:00,0\n2024-03-15T09:30:01,1\n2024-03-15 09:30:02,2\n",
       "__index__,U\n0,0\n1,1\n2,2\n", ""},
      {"Z and an offset",
       "Time,U\n2024-03-15T09:30:00Z,0\n2024-03-15T10:30:01+01:00,1\n2024-03-15T09:30:02Z,2\n",
       "__index__,U\n0,0\n1,1\n2,2\n", ""},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const auto path = write("cut.csv", file.content);
    expect_on_both_paths(path, file.values, file.messages);
    EXPECT_THAT(dump(path, false).text, ::testing::Not(::testing::HasSubstr(",\n")))
        << "the cut row left no row behind";
  }
}

// Files as loggers, portals and testers write them: each layout gives the values or the message
// a user sees, the same on both paths (the unattended answers of dump_file take the suggested
// time column and format).
TEST_F(CsvLoading, LayoutsOfEngineersToolsGiveOneAnswerOnBothPaths) {
  // Rows every 15 minutes from 1 January 2024, the date written by `date`.
  const auto quarter_hours = [](int rows, const auto& date) {
    std::string text = "Time,P\n";
    for (int i = 0; i < rows; ++i)
      text += fmt::format("{} {},{}\n", date(1 + i / 96),
                          fmt::format("{:02}:{:02}", i % 96 / 4, i % 4 * 15), i);
    return text;
  };
  const auto month_first = [](int day) { return fmt::format("01/{:02}/2024", day); };
  const auto unpadded = [](int day) { return fmt::format("1/{}/2024", day); };
  const auto month_first_told = [](const std::string& no_date) {
    return "warning: layout.csv: the dates of 'Time' were read month first (%m/%d/%Y %H:%M): "
           "read day first, '" +
           no_date + "' is no date\n";
  };
  const ShapeFile files[] = {
      // A day over 12 only past the first rows: the month-first form reads the whole column,
      // told with the first stamp that day first does not read of those looked at over the
      // file before it is read.
      {"month-first dates", quarter_hours(1300, month_first),
       "start_time=1704067200\tis_datetime=true\n", month_first_told("01/13/2024 02:30")},
      {"month-first dates, month-first values", quarter_hours(1300, month_first), "\n0,0\n900,1\n",
       month_first_told("01/13/2024 02:30")},
      {"month-first dates, a day over 12", quarter_hours(1300, month_first), "\n1169100,1299\n",
       month_first_told("01/13/2024 02:30")},
      {"unpadded month-first dates", quarter_hours(1300, unpadded), "\n1169100,1299\n",
       month_first_told("1/13/2024 03:45")},
      // Both orders read every value in time order: month first steps 15 minutes, day first
      // jumps a month at each midnight.
      {"a regular file both orders read", quarter_hours(12 * 96, month_first), "\n86400,96\n",
       "warning: layout.csv: the dates of 'Time' were read month first (%m/%d/%Y %H:%M): read day "
       "first, the time jumps by up to 30 days at once, month first by 15 min\n"},
      // Read day first the time goes back (1 May, 2 March); month first it keeps in order.
      {"day first goes back",
       "Time,P\n01/05/2024 10:00:00,1\n02/03/2024 10:00:00,2\n03/01/2024 10:00:00,3\n",
       "__index__,P\n0,1\n2505600,2\n4838400,3\n",
       "warning: layout.csv: the dates of 'Time' were read month first (%m/%d/%Y %H:%M:%S%.f): "
       "read day first, time goes back\n"},
      // The first line is no header: the table below the lines above it is read, told.
      {"a title block", "Battery test report\nCell: A1\nTime,V,I\n0,3.7,1\n1,3.8,1\n",
       "__index__,V,I\n0,3.7000000476837158,1\n1,3.7999999523162842,1\n",
       "warning: layout.csv: lines 1 to 2 above the table were passed over\n"},
      {"comment lines", "# logger v2\n# site: X\nTime,V\n0,1\n1,2\n", "__index__,V\n0,1\n1,2\n",
       "warning: layout.csv: lines 1 to 2 above the table were passed over\n"},
      {"comment lines above a table of semicolons", "# logger v2\n# site: X\nTime;V\n0;1\n1;2\n",
       "__index__,V\n0,1\n1,2\n",
       "warning: layout.csv: lines 1 to 2 above the table were passed over\n"},
      // A column without a name beside the stamps is no fraction of theirs.
      {"stamps beside a column without a name",
       "Time,V\n2024-03-04 00:30:00,1,5\n2024-03-04 00:30:01,2,6\n", "__index__,V\n0,1\n1,2\n",
       "warning: layout.csv: cut 2 line(s) with more fields than the header\n"},
      // Stamps in rows that end in a separator are no stamps split in two.
      {"stamps in rows with a trailing separator",
       "Time,V\n2024-03-04 00:30:00,1,\n2024-03-04 00:30:01,2,\n", "__index__,V\n0,1\n1,2\n",
       "warning: layout.csv: cut 2 line(s) with more fields than the header\n"},
      {"a summary block", "[Summary]\nName,Test1\nDate,2024-01-01\n\n[Data]\nTime,V\n0,1\n1,2\n",
       "__index__,V\n0,1\n1,2\n",
       "warning: layout.csv: lines 1 to 5 above the table were passed over\n"},
      // Durations and times of day as text are read as seconds, the durations said so.
      {"text durations",
       "Time,V,Dur,Tod\n0,1,00:01:00,13:05:00\n1,2,0 days 00:00:00.250000,13:06:00\n",
       "__index__,V,Dur,Tod\n0,1,60,47100\n1,2,0.25,47160\n",
       "warning: layout.csv: column(s) 'Dur' of durations read as seconds\n"},
      {"text durations first", "Dur,V\n00:01:00,1\n00:02:00,2\n", "__index__,Dur\n1,60\n2,120\n",
       "warning: layout.csv: 'V' is offered only because its values rise from row to row; its "
       "name doesn't say time. It was taken as the time.\nwarning: layout.csv: column(s) 'Dur' of "
       "durations read as seconds\n"},
      // Decimal commas after a separator line: not read, and how to save the file is said.
      {"decimal commas", "sep=;\nTime;V;P\n0;1,5;3\n1;2,5;4\n2;3,25;5\n",
       "__index__,P\n0,3\n1,4\n2,5\n",
       "warning: layout.csv: decimal commas are not read ('1,5' in 'V'): save the file with a dot "
       "as the decimal separator\nwarning: layout.csv: blanked 3 non-numeric value(s)"
       ", left out 1 column(s) that hold no number ('V')\n"},
      // Rows wider than their header of names (a trailing separator) are no title block.
      {"rows with a trailing separator", "Time,V\n0,1,\n1,2,\n", "__index__,V\n0,1\n1,2\n",
       "warning: layout.csv: cut 2 line(s) with more fields than the header\n"},
      // A column without a value is left out on both paths.
      {"an all-empty column", "Time,V,E\n0,1,\n1,2,\n", "__index__,V\n0,1\n1,2\n", ""},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(write("layout.csv", file.content), file.values, file.messages);
  }
}

// Title blocks, units rows and names the table does not use, as testers, simulators and
// portals write them: names come from the names line, units rows are left out, and a load never
// makes channels of a title without saying where the table seems to start; one answer on both
// paths.
TEST_F(CsvLoading, TitleBlocksAndUnitsRowsAreSaidAndReadTheSameOnBothPaths) {
  const std::string warning = "warning: layout.csv: ";
  const std::string refusal = "error: Failed to load CSV file: ";
  const ShapeFile files[] = {
      // A units row under the names: left out, the time column read as time.
      {"a units row", "Time,Voltage,Current\ns,V,A\n0,1,2\n0.5,3,4\n",
       "__index__,Voltage,Current\n0,1,2\n0.5,3,4\n",
       warning + "line 2 (s, V, A) was taken for units under the names and left out\n"},
      {"a units row over date-times",
       "Time,V\n[s],[V]\n2024-01-01 00:00:00,1\n2024-01-01 00:00:01,2\n", "__index__,V\n0,1\n1,2\n",
       warning + "line 2 ([s], [V]) was taken for units under the names and left out\n"},
      {"a units row with a blank under the time",
       "Time,V\n,kV\n2024-01-01 00:00:00,1\n2024-01-01 00:00:01,2\n", "__index__,V\n0,1\n1,2\n",
       warning + "line 2 (, kV) was taken for units under the names and left out\n"},
      {"three header rows", "Time,V,I\nTime,Voltage,Current\ns,kV,A\n0,1,2\n1,2,3\n",
       "__index__,V,I\n0,1,2\n1,2,3\n",
       warning + "lines 2 to 3 were taken for units under the names and left out\n"},
      // A unitless column's dash in a units row is no value.
      {"a units row with a dash", "Time,V,PF\ns,kV,-\n0,1,0.5\n1,2,0.25\n",
       "__index__,V,PF\n0,1,0.5\n1,2,0.25\n",
       warning + "line 2 (s, kV, -) was taken for units under the names and left out\n"},
      {"a units row of nanoamperes", "Time,I1,I2\nms,nA,nA\n0,1,2\n1,3,4\n",
       "__index__,I1,I2\n0,1,2\n1,3,4\n",
       warning + "line 2 (ms, nA, nA) was taken for units under the names and left out\n"},
      // Values a logger did not have are no units: the row is data, read as before units rows
      // were (its time is no number, so the unattended answer is the row number).
      {"a first row of missing values", "Time,V,I\nN/A,N/A,N/A\n0,1,2\n1,3,4\n",
       "__index__,Time,V,I\n0,,,\n1,0,1,2\n2,1,3,4\n",
       warning + "blanked 3 non-numeric value(s)\n"},
      {"a first row of dashes", "Index,V,I\n-,-,-\n0,1,2\n1,3,4\n",
       "__index__,Index,V,I\n0,,,\n1,0,1,2\n2,1,3,4\n",
       warning + "blanked 3 non-numeric value(s)\n"},
      // Descriptions too long for units: the table read as it stands, said.
      {"three header rows, one of long descriptions",
       "Time,V,I\nTime of the sample since the start,Voltage at the busbar in kV,Current\n"
       "s,kV,A\n0,1,2\n1,2,3\n",
       "",
       warning + "the table seems to start at line 2; remove the lines above it\n" + warning +
           "blanked 6 non-numeric value(s)\n"},
      // A title line over a table of numbers only: read below it, as a file without names.
      {"a title over numbers", "Flow calibration log\n0,1.5,2\n1,1.6,3\n",
       "__index__,column_2,column_3\n0,1.5,2\n1,1.6000000238418579,3\n",
       warning +
           "its first line holds numbers alone and was read as a row: its columns are named "
           "column_1 to column_3\n" +
           warning + "line 1 above the table was passed over\n"},
      // A title over numbered names: the table below it read.
      {"a title over numbered names", "Test report\nTime,1,2\n0,5,6\n1,7,8\n",
       "__index__,1,2\n0,5,6\n1,7,8\n", warning + "line 1 above the table was passed over\n"},
      // A metadata block whose lines end in commas, as wide as the table.
      {"a padded metadata block",
       "PVWatts: Hourly PV Performance Data,,\nLat (deg N):,39.74,\nMonth,Hour,AC\n1,0,0\n1,1,5\n",
       "__index__,Hour,AC\n1,0,0\n",
       warning + "lines 1 to 2 above the table were passed over\n" + warning +
           "the time is spread over the columns 'Month', 'Hour', which are not read together: the "
           "time axis is 'Month' alone\n"},
      // Blocks over a table of another separator: read with that separator.
      {"a # block over a ; table",
       "# Radiation service\n# lat 45.0\nTime;GHI;DNI\n2024-01-01 00:00;0;0\n2024-01-01 "
       "01:00;5;3\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tGHI\t"
       "Float32\t2\ncolumn\tDNI\tFloat32\t2\n__index__,GHI,DNI\n0,0,0\n3600,5,3\n",
       warning + "lines 1 to 2 above the table were passed over\n"},
      {"a [Summary] block over a ; table",
       "[Summary]\nCell;A1\nChannel;3\n\n[Data]\nTime;U;I\n0;3.7;1\n1;3.8;1\n",
       "__index__,U,I\n0,3.7000000476837158,1\n1,3.7999999523162842,1\n",
       warning + "lines 1 to 5 above the table were passed over\n"},
      // A recorder's names line, commented and ended by a separator.
      {"a names line ending in a separator",
       "# file recorder.csv\n# interval: 60\n# timestamp,V,I,\n2000-01-01 00:00:00,1,2\n"
       "2000-01-01 00:01:00,1,3\n",
       "__index__,V,I\n0,1,2\n60,1,3\n",
       warning + "lines 1 to 2 above the table were passed over\n"},
      // A column without a name is left out on both paths.
      {"an empty-named column", "Time,,V\n0,9,1\n1,9,2\n", "__index__,V\n0,1\n1,2\n", ""},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(write("layout.csv", file.content), file.values, file.messages);
  }
}

// What engineers' tools write around a table, one shape a row: each is read as its writer meant
// (or refused with what to do), the same on both paths.
TEST_F(CsvLoading, ShapesAroundATableAreReadAsTheirWritersMeantOnBothPaths) {
  const std::string warning = "warning: shape.csv: ";
  const std::string refusal = "error: Failed to load CSV file: ";
  // A utility's interval download: per day a table of what it delivered and one of what it
  // received, each under a line that names its day, every interval a row, a quality flag left
  // empty.
  std::string download = "\"Utility interval data\"\n\"Account:\",\"123\"\n\n";
  // The same tables of two kinds with numbered rows, which do not say which rows go together.
  std::string numbered;
  // A logger that writes its names again above each day's rows.
  std::string daily;
  // A charger's log of meter values and sessions under two comments: records, no table.
  std::string charger = "# log of charger 12\n# firmware 1.4\n";
  for (const int day : {17, 18}) {
    for (const char* table : {"Delivered", "Received"}) {
      download += fmt::format(
          "\"Data for period starting: 2021-10-{0} 00:00:00  for 24 hours\"\nEnergy  {1} time "
          "period,Usage {1}(kilowatt-hours),Reading quality\n",
          day, table);
      numbered += fmt::format("Row,{} kWh\n", table);
      for (int q = 0; q < 2; ++q) {
        download += fmt::format(
            "\"2021-10-{0} 00:{1:02}:00 to 2021-10-{0} 00:{2:02}:00\",\"0.{3}{4}\",\"\"\n", day,
            15 * q, 15 * q + 15, *table == 'D' ? 1 : 5, q + day % 2);
        numbered += fmt::format("{},0.{}\n", q + 1, q + 1);
      }
      download += "\n";
    }
    daily += fmt::format("Day {}\nTime,V\n", day);
    charger += fmt::format("mv: socket 1, 2026-01-{} 06:30:59 2593.341 N\n", day);
    charger += fmt::format("txstart2: socket 1, 2026-01-{} 06:31:00, id 7, 2593.341\n", day);
    charger += fmt::format("mv: socket 1, 2026-01-{} 06:35:59 2594.5 N\n", day);
    charger += fmt::format("txstop2: socket 1, 2026-01-{} 07:31:00, id 7, 2596, EV\n", day);
    for (int h = 0; h < 2; ++h) daily += fmt::format("2021-10-{} 0{}:00:00,{}\n", day, h, day + h);
  }
  // The utility's own download writes a no-break space before " to ", in its day lines and in
  // its names, which keep it.
  const auto no_break = [](std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{" to ", "\u00a0to "},
                                   {"Usage ", "Usage\u00a0"},
                                   {":00  for", ":00\u00a0 for"}})
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
  };
  // A clean table of 26 columns, most of them texts, whose header reads as no names: a row
  // with its last fields empty, a row that repeats the first, and a last row with a field left
  // empty are rows of it.
  std::string wide = "x1";
  for (int c = 2; c <= 26; ++c) wide += fmt::format(",x{}", c);
  wide += '\n';
  const auto wide_row = [](int r) {
    std::vector<std::string> fields;
    for (int c = 0; c < 26; ++c)
      fields.push_back(c % 3 == 0 ? std::to_string((r * 7 + c) % 10)
                                  : ((r + c) % 2 ? "alice" : "bob"));
    if (r == 125) fields[23] = fields[24] = fields[25] = "";
    if (r == 198) fields[3] = "";
    return fmt::format("{}\n", fmt::join(fields, ","));
  };
  for (int r = 0; r < 210; ++r) wide += wide_row(r == 126 ? 0 : r);
  // The same as a peer's test corpus writes it: the last name empty, a first row whose first
  // field is empty repeated every 21 rows, and rows whose last 13 fields are empty.
  std::string repeated = "cola";
  for (char c = 'b'; c <= 'y'; ++c) repeated += fmt::format(",col{}", c);
  repeated += ",\n";
  for (int r = 0; r < 210; ++r) {
    std::string row = wide_row(r % 21 == 0 ? 0 : r);
    if (r % 21 == 0) row.erase(0, row.find(','));
    if (r % 21 == 20) {
      std::size_t at = 0;
      for (int c = 0; c < 13; ++c) at = row.find(',', at) + 1;
      row = row.substr(0, at) + std::string(12, ',') + "\n";
    }
    repeated += row;
  }
  std::string long_block;
  for (int line = 0; line < 2600; ++line)
    long_block += fmt::format("note of a report of the site {:04}\n", line);
  long_block += "Date,Time,V\n2024-01-01,00:00:00,1\n2024-01-01,00:01:00,2\n";
  // A solar-resource service's hourly export: `#` comments over more rows of semicolons, or of
  // tabs, than the start of a file that is looked at holds lines.
  std::string comments_over_semicolons = "#HOURLY VALUES\n#\n#Data:\nHour;GHI;DNI\n";
  std::string comments_over_tabs = "#HOURLY VALUES\n#\n#Data:\nHour\tGHI\tDNI\n";
  for (int hour = 0; hour < 200; ++hour) {
    comments_over_semicolons += fmt::format("{};{};{}\n", hour, hour % 24 * 10, hour % 7);
    comments_over_tabs += fmt::format("{}\t{}\t{}\n", hour, hour % 24 * 10, hour % 7);
  }
  // A block of `key,value` lines over a wider table, of about as many lines as the start of a
  // file that is looked at holds, and of many more.
  const auto key_value_block = [](int lines) {
    std::string text;
    for (int line = 0; line < lines; ++line) text += fmt::format("key{},value {}\n", line, line);
    return text + "Time,V,W\n2024-01-01 00:00:00,1,2\n2024-01-01 00:00:01,3,4\n";
  };
  const std::string key_value_values =
      "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tV\t"
      "Float32\t2\ncolumn\tW\tFloat32\t2\n__index__,V,W\n0,1,2\n1,3,4\n";
  // A PV simulation tool's hourly output in its Windows code page: a project block, the names,
  // a line of units (one left empty) and a blank line over the rows; re-saved by a spreadsheet,
  // the blank line is separators alone.
  const std::string project_block =
      "PVSYST V6.70\r\n\r\nSimulation date: 10/02/18 16h03\r\n\r\nProject : Demo\r\n"
      "Simulation variant : New\r\n\r\nMeteo data: Geneva\r\nSimulation: Hourly values\r\n\r\n";
  const auto hourly_output = [&](const std::string& blank) {
    return project_block + "date,GlobInc,T Amb,FShdBm,E_Grid\r\n    ,W/m\xb2,\xb0" + "C,,W\r\n" +
           blank + "\r\n1990-01-01 00:00,0,5.1,1,0\r\n1990-01-01 01:00,10,5.2,0.5,100\r\n";
  };
  const std::string hourly_values =
      "__index__,GlobInc,T Amb,FShdBm,E_Grid\n0,0,5.0999999046325684,1,0\n"
      "3600,10,5.1999998092651367,0.5,100\n";
  const std::string windows_1252 =
      warning + "it is not UTF-8 text, and was read as Windows-1252 (Western European) text; ";
  std::vector<ShapeFile> files = {
      {"a project block over names, units and a blank line", hourly_output(""), hourly_values,
       windows_1252 + "lines 1 to 10 above the table were passed over; line 12 (    , W/m\u00b2, "
                      "\u00b0C, , W) was taken for units under the names and left out\n"},
      {"the same re-saved, its blank line separators alone", hourly_output(",,,,"), hourly_values,
       windows_1252 + "lines 1 to 10 above the table were passed over; lines 12 to 13 were taken "
                      "for units under the names and left out\n"},
      {"comments over 200 rows of semicolons", comments_over_semicolons,
       "column\t__index__\tFloat64\t200\ncolumn\tGHI\tFloat32\t200\ncolumn\tDNI\tFloat32\t200\n"
       "__index__,GHI,DNI\n0,0,0\n1,10,1\n",
       warning + "lines 1 to 3 above the table were passed over\n"},
      {"comments over 200 rows of tabs", comments_over_tabs,
       "column\t__index__\tFloat64\t200\ncolumn\tGHI\tFloat32\t200\ncolumn\tDNI\tFloat32\t200\n"
       "__index__,GHI,DNI\n0,0,0\n1,10,1\n",
       warning + "lines 1 to 3 above the table were passed over\n"},
      // A battery gauge's log: a blank after each comma.
      {"blanks after the commas",
       "Tcnt,Time,V1\n1, 06/30/2014 04:17:19 PM, 4.106\n2, 06/30/2014 04:17:20 PM, 4.107\n"
       "3, 06/30/2014 04:17:21 PM, 4.108\n",
       "start_time=1404145039\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tTcnt\t"
       "Float32\t3\ncolumn\tV1\tFloat32\t3\n__index__,Tcnt,V1\n0,1,4.1059999465942383\n"
       "1,2,4.1069998741149902\n",
       ""},
      {"a table of 26 columns with a repeated row", wide,
       "column\tx1\tFloat32\t210\ncolumn\tx4\tFloat32\t210\n",
       warning + "blanked 3568 non-numeric value(s), left out 17 column(s) that "
                 "hold no number ('x2', 'x3', 'x5'...)\n"},
      {"a table of 26 columns with a repeated row that opens with an empty field", repeated,
       "column\t__index__\tFloat64\t210\ncolumn\tcola\tFloat32\t210\ncolumn\tcold\tFloat32\t210\n",
       warning + "blanked 3480 non-numeric value(s), left out 16 column(s) that "
                 "hold no number ('colb', 'colc', 'cole'...)\n"},
      // An event log's notes: a semicolon inside a text field of a comma table splits nothing.
      {"notes holding a semicolon",
       "Time,Note,V\n2024-01-01 00:00,relay 21; trip,0.5\n2024-01-01 00:01,ok | checked,0.25\n"
       "2024-01-01 00:02,ok; checked,0.75\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tV\t"
       "Float32\t3\n__index__,V\n0,0.5\n60,0.25\n120,0.75\n",
       warning + "blanked 3 non-numeric value(s), left out 1 column(s) that hold no "
                 "number ('Note')\n"},
      {"texts among numbers", "h1,h2\n0,1\n1,2\nhi,world\n2,3\n3,4\nhi,world\n4,5\n",
       "__index__,h1,h2\n0,0,1\n1,1,2\n2,,\n3,2,3\n4,3,4\n5,,\n6,4,5\n",
       warning + "blanked 4 non-numeric value(s)\n"},
      {"texts among numbers under names",
       "Time,V\n0,1\n1,2\nhi,world\n2,3\n3,4\nhi,world\n4,5\n5,6\n",
       "__index__,Time,V\n0,0,1\n1,1,2\n2,,\n3,2,3\n4,3,4\n5,,\n6,4,5\n7,5,6\n",
       warning + "blanked 4 non-numeric value(s)\n"},
      {"repeated rows that start with a word",
       "name,Date,height\nbob,2024/12/12,163\nbob,2024/12/12,163\nbob,2024/12/12,163\n1,1,1\n",
       "__index__,name,Date,height\n0,,,163\n1,,,163\n2,,,163\n3,1,1,1\n",
       warning + "blanked 6 non-numeric value(s)\n"},
      {"a faulty row and a last line without its line end", "sep=;\na;b;c\n1;2;3\n;;;;;d\n1;2;3",
       "__index__,b,c\n1,2,3\n1.00000000001,2,3\n",
       warning + "passed over 1 line(s) among the rows that are no rows of the table, the first "
                 "line 4: ';;;;;d'\n"},
      {"comments among the rows", "Time,V\n0,1\n# pump off\n1,2\n# pump on\n2,3\n",
       "__index__,V\n0,1\n1,2\n2,3\n",
       warning + "passed over 2 line(s) among the rows that are no rows of the table, the first "
                 "line 3: '# pump off'\n"},
      {"a title block longer than the start of the file looked at", long_block, "",
       refusal + "No valid data columns found; its first 1927 lines (64 KiB) hold no table, more "
                 "than a title block passed over may hold: remove the lines above the table to "
                 "read it\n"},
      {"a logger's plot title",
       "\"Plot Title: Pump 3\"\n\"#\",\"Date Time, GMT-05:00\",\"Temp, F\"\n"
       "1,2024-07-20 09:00:00,70.5\n2,2024-07-20 09:01:00,70.25\n",
       "start_time=1721466000\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\t#\tFloat32"
       "\t2\ncolumn\tTemp, F\tFloat32\t2\n__index__,#,\"Temp, F\"\n0,1,70.5\n60,2,70.25\n",
       warning + "line 1 above the table was passed over\n"},
      {"a service's header block",
       "-BEGIN HEADER-\nHourly Data\nLocation: Latitude 40 Longitude -105\nParameter(s):\n"
       "T2M  Temperature at 2 Meters (C)\n-END HEADER-\nTIME,T2M\n2020-01-01 00:00,-5.5\n"
       "2020-01-01 01:00,-5.25\n",
       "start_time=1577836800\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tT2M\t"
       "Float32\t2\n__index__,T2M\n0,-5.5\n3600,-5.25\n",
       warning + "lines 1 to 6 above the table were passed over\n"},
      {"a utility's account lines",
       "Name,JOHN DOE\nAddress,\"1 MAIN ST, TOWN\"\nAccount Number,12345\n\n"
       "TYPE,DATE,START TIME,USAGE\nElectric usage,2023-01-01,00:00,0.5\n"
       "Electric usage,2023-01-01,00:15,0.25\n",
       "start_time=1672531200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tUSAGE\t"
       "Float32\t2\n__index__,USAGE\n0,0.5\n900,0.25\n",
       warning + "lines 1 to 4 above the table were passed over\n" + warning +
           "the dates of 'DATE' and the times of day of 'START TIME' beside them were read "
           "together as the time\n" +
           warning +
           "blanked 2 non-numeric value(s), left out 1 column(s) that hold no "
           "number ('TYPE')\n"},
      {"a tester's [Summary] and [Data] blocks over a table",
       "[Summary]\nCell,A1\nCycles,3\n\n[Data]\nTest Time (s),Voltage (V)\n0,3.5\n1,3.75\n",
       "__index__,Voltage (V)\n0,3.5\n1,3.75\n",
       warning + "lines 1 to 5 above the table were passed over\n"},
      // A logger's table file renamed .csv: its line of file information is no names line.
      {"a logger's TOA5 file",
       "\"TOA5\",\"Station\",\"CR1000\",\"1234\",\"CR1000.Std.32\",\"CPU:prog.CR1\",\"5678\","
       "\"Table1\"\n\"TIMESTAMP\",\"RECORD\",\"BattV_Min\"\n\"TS\",\"RN\",\"Volts\"\n\"\",\"\","
       "\"Min\"\n"
       "\"2024-01-01 00:00:00\",0,12.5\n\"2024-01-01 00:10:00\",1,12.25\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tRECORD\t"
       "Float32\t2\ncolumn\tBattV_Min\tFloat32\t2\n__index__,RECORD,BattV_Min\n0,0,12.5\n600,1,12."
       "25\n",
       warning + "line 1 above the table was passed over; lines 3 to 4 were taken for units "
                 "under the names and left out\n"},
      // pandas' two levels of columns without names: the second level joins the first.
      {"a frame's unnamed levels of columns",
       ",pressure,temperature\n,0,2\n2024-01-01 00:00:00,1.5,3\n2024-01-01 00:01:00,1.75,4\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tpressure "
       "0\tFloat32\t2\ncolumn\ttemperature 2\tFloat32\t2\n__index__,pressure 0,temperature "
       "2\n0,1.5,3\n60,1.75,4\n",
       warning +
           "line 2 was read as a second line of names, its fields joined to the names above\n"},
      // A simulator's note right under the names is passed over as the notes among the rows.
      {"a note right under the names",
       "Time,Tap,V\nRegulator Reg1 tap changed to 4\n2024-01-01 00:00:00,4,1.5\n"
       "Regulator Reg1 tap changed to 5\n2024-01-01 00:01:00,5,1.75\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tTap\t"
       "Float32\t2\ncolumn\tV\tFloat32\t2\n__index__,Tap,V\n0,4,1.5\n60,5,1.75\n",
       warning + "passed over 2 line(s) among the rows that are no rows of the table, the first "
                 "line 2: 'Regulator Reg1 tap changed to 4'\n"},
      // The same note alone, over times in seconds: no block of records above a table.
      {"a lone note right under the names",
       "Time,Tap,V\nRegulator Reg1 tap changed to 4\n0,4,1.5\n1,5,1.75\n",
       "__index__,Tap,V\n0,4,1.5\n1,5,1.75\n",
       warning + "passed over 1 line(s) among the rows that are no rows of the table, the first "
                 "line 2: 'Regulator Reg1 tap changed to 4'\n"},
      // A field of blanks alone under the names, longer than a short text holds, is no note
      // (and is not looked at once it is left out).
      {"a long blank line right under the names",
       "Time,Tap,V\n" + std::string(24, '\t') + "\n0,4,1.5\n1,5,1.75\n",
       "__index__,Tap,V\n,,\n0,4,1.5\n1,5,1.75\n", ""},
      // Lines wrapped whole in quotes are no columns lined up with spaces.
      {"lines wrapped in quotes without values",
       "\"Time,V\"\n\"2022-04-11 10:58:07,\"\n\"2022-04-11 10:58:08,\"\n", "",
       refusal + "No valid data columns found; its lines are wrapped whole in double quotes, "
                 "and were read as the fields within; its value columns hold no values\n"},
      // The question asked of a file as its shapes made it (another code page, a line above
      // the table) and answered: the set-up after the answer reads that file's sample again.
      {"the time asked of a shaped file",
       ";2\n\xF9\xF9\xF9"
       "0.5;n/a;3\n",
       "",
       refusal + "No valid data columns found; it is not UTF-8 text, and was read as "
                 "Windows-1252 (Western European) text; line 1 above the table was passed over\n"},
      // Each kind's tables one after another, the kinds side by side on the intervals' starts.
      {"a utility's interval download of tables of two kinds", download,
       "start_time=1634428800\tis_datetime=true\ncolumn\t__index__\tFloat64\t4\ncolumn\tUsage "
       "Delivered(kilowatt-hours)\tFloat32\t4\ncolumn\tUsage Received(kilowatt-hours)\tFloat32\t4\n"
       "__index__,Usage Delivered(kilowatt-hours),Usage Received(kilowatt-hours)\n"
       "0,0.10999999940395355,0.50999999046325684\n"
       "900,0.11999999731779099,0.51999998092651367\n"
       "86400,0.10000000149011612,0.5\n"
       "87300,0.10999999940395355,0.50999999046325684\n",
       warning + "lines 1 to 4 above the table were passed over; it holds 4 tables of 2 kinds, one "
                 "under each line of names (lines 5, 10, 15...), read as one table: the tables of "
                 "each kind one after another, the kinds side by side on their times; each time "
                 "is an interval ('2021-10-17 00:00:00 to 2021-10-17 00:15:00'), read as its "
                 "start\n"},
      {"the same download with no-break spaces", no_break(download),
       "start_time=1634428800\tis_datetime=true\ncolumn\t__index__\tFloat64\t4\ncolumn\tUsage"
       "\u00a0Delivered(kilowatt-hours)\tFloat32\t4\ncolumn\tUsage\u00a0Received(kilowatt-hours)"
       "\tFloat32\t4\n",
       warning + "lines 1 to 4 above the table were passed over; it holds 4 tables of 2 kinds, one "
                 "under each line of names (lines 5, 10, 15...), read as one table: the tables of "
                 "each kind one after another, the kinds side by side on their times; each time "
                 "is an interval ('2021-10-17 00:00:00\u00a0to 2021-10-17 00:15:00'), read as its "
                 "start\n"},
      // Tables of two kinds and widths one right over the other are no block of lines above a
      // table: set side by side on their times, under a line as wide as the first; else refused.
      {"tables of two widths under an account line",
       "Account,123\nTime,V\n2024-01-01 00:00:00,1\n2024-01-01 00:01:00,2\nTime,A,B\n"
       "2024-01-01 00:00:00,1,2\n2024-01-01 00:01:00,3,4\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tV\t"
       "Float32\t2\ncolumn\tA\tFloat32\t2\ncolumn\tB\tFloat32\t2\n__index__,V,A,B\n0,1,1,2\n"
       "60,2,3,4\n",
       warning + "line 1 above the table was passed over; it holds 2 tables of 2 kinds, one under "
                 "each line of names (lines 2, 5), read as one table: the tables of each kind one "
                 "after another, the kinds side by side on their times\n"},
      {"tables of two widths without times", "Time,V\n1,1\n2,2\nTime,A,B\n1,1,2\n2,3,4\n", "",
       refusal + "the file holds 2 tables of 2 kinds, one under each line of names (lines 1, 4), "
                 "whose first columns hold no date-times to set the rows of each kind side by "
                 "side: save the rows of each kind under one line of its names as a file of its "
                 "own to read it\n"},
      {"tables of two kinds without times", numbered, "",
       refusal + "the file holds 4 tables of 2 kinds, one under each line of names (lines 1, 4, "
                 "7...), whose first columns hold no date-times to set the rows of each kind side "
                 "by side: save the rows of each kind under one line of its names as a file of "
                 "its own to read it\n"},
      {"a charger's log of records", charger, "",
       refusal + "the file is a log of records, one a line ('mv: ...', 'txstart2: ...', "
                 "'txstop2: ...'), not a table of columns under a line of names: save its values "
                 "as such a table to read them\n"},
      {"a system log named .csv",
       "Jan  1 10:00:00 host sshd[812]: Accepted password for op from 10.0.0.2 port 22 ssh2\n"
       "Jan  1 10:00:01 host sshd[812]: pam_unix(sshd:session): session opened\n"
       "Jan  1 10:00:07 host CRON[901]: (root) CMD (run-parts /etc/cron.hourly)\n",
       "",
       refusal + "the file is a log of records, one a line ('sshd: ...', 'CRON: ...'), not a "
                 "table of columns under a line of names: save its values as such a table to "
                 "read them\n"},
      // A portable power meter's log: values written with their units, read as the numbers.
      {"values written with their units",
       "\"Site Id:\";\"Meter 7\"\r\n\r\n"
       "\"Record Time\";\"Voltage L1\";\"Voltage L2\";\"Frequency\";\"Energy\"\r\n"
       "\"00:00:23\";\"     128.2 V \";\"     127.9 V \";\"     59.98 Hz \";\"       190 kWh \"\r\n"
       "\"00:00:24\";\"     128.1 V \";\"     128.0 V \";\"     59.98 Hz \";\"       190 kWh \"\r\n"
       "\"00:00:25\";\"     128.0 V \";\"     127.9 V \";\"     59.98 Hz \";\"       190 kWh "
       "\"\r\n",
       "column\tVoltage L1\tFloat32\t3\ncolumn\tVoltage L2\tFloat32\t3\ncolumn\tFrequency\tFloat32"
       "\t3\ncolumn\tEnergy\tFloat32\t3\n",
       warning + "lines 1 to 2 above the table were passed over; the values of 'Voltage L1' (V), "
                 "'Voltage L2' (V), 'Frequency' (Hz)... are written with their units, read as the "
                 "numbers\n"},
      // A unit that changes down the column leaves its cells unread: no number taken on a guess.
      {"values whose unit changes past the first rows",
       [] {
         std::string text = "Time,P\n";
         for (int row = 0; row < 250; ++row)
           text += fmt::format("{},{} {}\n", row, row % 7, row < 220 ? "kW" : "MW");
         return text;
       }(),
       "column\t__index__\tFloat64\t250\ncolumn\tP\tFloat32\t250\n__index__,P\n0,0\n1,1\n",
       warning + "the values of 'P' (kW) are written with their units, read as the numbers\n" +
           warning + "blanked 30 non-numeric value(s)\n"},
      // An energy market operator's report of records: its first table read, the next told.
      {"a report of records holding two tables",
       "C,NEMP.WORLD,DAILY,AEMO,PUBLIC,2023/11/18,04:05:04\n"
       "I,DISPATCH,CASESOLUTION,1,SETTLEMENTDATE,RUNNO,TOTALOBJECTIVE\n"
       "D,DISPATCH,CASESOLUTION,1,\"2023/11/17 04:05:00\",1,-1.5\n"
       "D,DISPATCH,CASESOLUTION,1,\"2023/11/17 04:10:00\",1,2.25\n"
       "I,DREGION,,2,SETTLEMENTDATE,RUNNO,REGIONID,RRP\n"
       "D,DREGION,,2,\"2023/11/17 04:05:00\",1,NSW1,88.5\nC,\"END OF REPORT\",8\n",
       "start_time=1700193900\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tRUNNO\t"
       "Float32\t2\ncolumn\tTOTALOBJECTIVE\tFloat32\t2\n__index__,RUNNO,TOTALOBJECTIVE\n0,1,-1.5\n"
       "300,1,2.25\n",
       warning + "it is a report of records: the 2 row(s) of its table under the names on line 2 "
                 "were read, without the four fields that open each record, its notes passed "
                 "over; 1 more table(s) follow, under the names on line(s) 5, not read\n"},
      {"a storage system's event log named .csv",
       "2021-09-03 12:04:26 [I|SYS] Serial: 4711, firmware 2.1\n"
       "2021-09-03 12:04:27 [W|NET] Link down, retry 1\n"
       "2021-09-03 12:04:29 [I|BMS] SOC 81, 4 racks\n2021-09-03 12:05:00 [I|SYS] Serial: 4711\n",
       "",
       refusal + "the file is a log of records, one a line ('I|SYS: ...', 'W|NET: ...', "
                 "'I|BMS: ...'), not a table of columns under a line of names: save its values as "
                 "such a table to read them\n"},
      // Title lines as wide as the table, some filled in two fields: the names are the line the
      // rows begin under.
      {"five title lines as wide as the table",
       "Main feeder,,,\nStation 12,,,\nRecorded 2024-01-01,,,\nInterval 1 s,,,\nOperator A,,,\n"
       "Time,V,I,P\n0,1,2,3\n1,2,3,4\n",
       "__index__,V,I,P\n0,1,2,3\n1,2,3,4\n",
       warning + "lines 1 to 5 above the table were passed over\n"},
      {"five title lines filled in two fields",
       "Main feeder,Bus 3,,\nStation,12,,\nRecorded,2024-01-01,,\nInterval,1 s,,\nOperator,A,,\n"
       "Time,V,I,P\n0,1,2,3\n1,2,3,4\n",
       "__index__,V,I,P\n0,1,2,3\n1,2,3,4\n",
       warning + "lines 1 to 5 above the table were passed over\n"},
      {"an application's log named .csv",
       "2024-01-01 10:00:00,123 INFO [main] App - started, 4 workers\n"
       "2024-01-01 10:00:01,007 WARN [pool-1] Meter - reading 3 late\n"
       "2024-01-01 10:00:02,250 INFO [pool-1] Meter - read 12 values\n",
       "",
       refusal + "the file is a log of records, one a line ('INFO: ...', 'WARN: ...'), not a "
                 "table of columns under a line of names: save its values as such a table to "
                 "read them\n"},
      // An old Mac program's line ends.
      {"lines ended by a carriage return alone", "Time,V\r0,1\r1,2\r", "__index__,V\n0,1\n1,2\n",
       warning + "its lines end in a carriage return alone, and were read as lines\n"},
      // A spreadsheet's empty rows below the table.
      {"lines of separators alone at the end", "Time,V\n0,1\n1,2\n,\n, \n,\n",
       "__index__,V\n0,1\n1,2\n",
       warning + "its last 3 line(s), separators alone, were passed over as empty rows\n"},
      // Logs appended one to another, each with its names line: one table, no title.
      {"logs appended with their names", "Time,V\n0,1\n1,2\nTime,V\n2,3\n3,4\n",
       "__index__,V\n0,1\n1,2\n2,3\n3,4\n",
       warning + "it holds 2 tables under the same names (lines 1, 4), read one after another as "
                 "one table\n"},
      {"tables of one kind separated by semicolons under a title",
       "Report A\nTime;V\n0;1\n1;2\nTime;V\n2;3\n3;4\n", "__index__,V\n0,1\n1,2\n2,3\n3,4\n",
       warning + "line 1 above the table was passed over; it holds 2 tables under the same names "
                 "(lines 2, 5), read one after another as one table\n"},
      {"tables of one kind", daily, "__index__,V\n0,17\n3600,18\n86400,18\n90000,19\n",
       warning + "line 1 above the table was passed over; it holds 2 tables under the same names "
                 "(lines 2, 6), read one after another as one table\n"},
  };
  // Key-value blocks about as long as the start of a file that is looked at, and far longer,
  // up to one that fills the bytes looked at.
  for (const int lines : {100, 102, 150, 197, 199, 200, 201, 203, 1000, 4000})
    files.push_back(
        {fmt::format("{} key-value lines over a table", lines), key_value_block(lines),
         key_value_values,
         warning + fmt::format("lines 1 to {} above the table were passed over\n", lines)});
  // The same over a table as narrow as the block: its names line is told by the numbers and
  // times under it, however many lines the block holds.
  for (const int lines : {100, 101, 150, 199, 200, 201, 289, 2000}) {
    std::string block = key_value_block(lines);
    block.replace(block.find("Time,V,W"), 8, "Time,V");
    for (const std::string_view dropped : {",2\n", ",4\n"})
      block.replace(block.find(dropped), dropped.size(), "\n");
    files.push_back(
        {fmt::format("{} key-value lines over a table of two columns", lines), block,
         "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\n"
         "column\tV\tFloat32\t2\n__index__,V\n0,1\n1,3\n",
         warning + fmt::format("lines 1 to {} above the table were passed over\n", lines)});
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(write("shape.csv", file.content), file.values, file.messages);
  }
}

// Date-time stamps as loggers, testers and simulators write them: each layout gives the dates
// and the messages a user sees, the same on both paths.
TEST_F(CsvLoading, DatesOfLoggersReadOnTheirRealDatesOnBothPaths) {
  const ShapeFile files[] = {
      // Three days every 6 hours written month first, every day 12 or less: read day first it
      // jumps a month at each midnight, month first it steps 6 hours.
      {"a regular month-first log",
       "Time,P\n1/2/2022 0:00,1\n1/2/2022 6:00,2\n1/2/2022 12:00,3\n1/2/2022 18:00,4\n"
       "1/3/2022 0:00,5\n1/3/2022 6:00,6\n1/3/2022 12:00,7\n1/3/2022 18:00,8\n1/4/2022 0:00,9\n",
       "start_time=1641081600\tis_datetime=true\ncolumn\t__index__\tFloat64\t9\ncolumn\tP\tFloat32"
       "\t9\n__index__,P\n0,1\n21600,2\n43200,3\n64800,4\n86400,5\n",
       "warning: dates.csv: the dates of 'Time' were read month first (%m/%d/%Y %H:%M): read day "
       "first, the time jumps by up to 30.2 days at once, month first by 6 h\n"},
      // Over two days only, read day first its one jump (1 February 18:00 to 1 March) is the
      // shortest a month can make it.
      {"a month-first log over two days",
       "Time,P\n1/2/2022 0:00,1\n1/2/2022 18:00,2\n1/3/2022 0:00,3\n1/3/2022 18:00,4\n",
       "__index__,P\n0,1\n64800,2\n86400,3\n151200,4\n",
       "warning: dates.csv: the dates of 'Time' were read month first (%m/%d/%Y %H:%M): read day "
       "first, the time jumps by up to 27.2 days at once, month first by 18 h\n"},
      // Its day-first twin, over 1-3 February: read month first it would jump a month a day.
      {"its day-first twin",
       "Time,P\n01/02/2022 00:00,1\n01/02/2022 12:00,2\n02/02/2022 00:00,3\n02/02/2022 12:00,4\n"
       "03/02/2022 00:00,5\n",
       "start_time=1643673600\tis_datetime=true\ncolumn\t__index__\tFloat64\t5\ncolumn\tP\tFloat32"
       "\t5\n__index__,P\n0,1\n43200,2\n86400,3\n",
       ""},
      // One day: both orders step alike, and day first stays.
      {"one day both orders read alike", "Time,P\n01/02/2022 00:00,1\n01/02/2022 12:00,2\n",
       "start_time=1643673600\tis_datetime=true\n",
       "warning: dates.csv: every date of 'Time' reads either way; read day first (%d/%m/%Y "
       "%H:%M)\n"},
      // A battery tester's log after its separator line, 82 s a row over a midnight.
      {"a tester's month-first stamps with fractions",
       "sep=;\nTime;U\n05/06/2021 23:58:00.362;3.7\n05/06/2021 23:59:22.362;3.8\n"
       "05/07/2021 00:00:44.362;3.9\n",
       "start_time=1620345480.362\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tU\t"
       "Float32\t3\n__index__,U\n0,3.7000000476837158\n82,3.7999999523162842\n164,",
       "warning: dates.csv: the dates of 'Time' were read month first (%m/%d/%Y %H:%M:%S%.f): "
       "read day first, the time jumps by up to 29 days at once, month first by 1.37 min\n"},
      // Zone abbreviations, as a distribution simulator's recorders write them.
      {"zone abbreviations", "Time,V\n2000-01-01 00:00:00 PST,1\n2000-01-01 00:15:00 PST,2\n",
       "start_time=946713600\tis_datetime=true\ncolumn\t__index__"
       "\tFloat64\t2\ncolumn\tV\tFloat32\t2"
       "\n__index__,V\n0,1\n900,2\n",
       ""},
      {"a zone that changes with summer time",
       "Time,V\n2000-04-02 01:45:00 PST,1\n2000-04-02 03:00:00 PDT,2\n2000-04-02 03:15:00 PDT,3\n",
       "__index__,V\n0,1\n900,2\n1800,3\n", ""},
      {"European zones", "Time,V\n2024-07-01 12:00:00 CEST,1\n2024-07-01 11:00:00 UTC,2\n",
       "start_time=1719828000\tis_datetime=true\ncolumn\t__index__"
       "\tFloat64\t2\ncolumn\tV\tFloat32\t2"
       "\n__index__,V\n0,1\n3600,2\n",
       ""},
      // A logger that appends to its file starts every line with a byte order mark.
      {"a byte order mark on every line",
       "\xEF\xBB\xBFTime,V\n\xEF\xBB\xBF"
       "2024-01-01 00:00:00,1\n\xEF\xBB\xBF"
       "2024-01-01 00:00:01,2\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__"
       "\tFloat64\t2\ncolumn\tV\tFloat32\t2"
       "\n__index__,V\n0,1\n1,2\n",
       ""},
      {"a byte order mark on every line of numbers",
       "\xEF\xBB\xBFt,V\n\xEF\xBB\xBF"
       "0.5,1\n\xEF\xBB\xBF"
       "1.5,2\n",
       "__index__,V\n0.5,1\n1.5,2\n", ""},
      // A simulator monitor's time split over the hour and the seconds within it.
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(write("dates.csv", file.content), file.values, file.messages);
  }
  // A simulator monitor's time split over the hour and the seconds within it: the rows of each
  // hour stack on one instant (on both paths a repeated time is told apart by 1e-11 s), and
  // both paths say so.
  const auto monitor =
      write("monitor.csv", "hour,t(sec),V\n0,900,1\n0,1800,2\n0,2700,3\n1,0,4\n1,900,5\n");
  for (const bool lazy : {false, true})
    EXPECT_EQ(
        dump(monitor, lazy).messages,
        "warning: monitor.csv: 3 rows have the time of the row before them, up to 3 rows at one "
        "time, the first at data row 2 (0.0)\n"
        "warning: monitor.csv: the time 'hour' repeats while 't(sec)' counts on within each of "
        "its values, so the rows of one 'hour' stack on one instant: the two columns "
        "together give the time, which is not read\n")
        << (lazy ? "lazy" : "eager");
}

// Month first as the time question took it (the format it offers for a regular month-first
// log), where the dates read day first too, is told as the load's own choice is.
TEST_F(CsvLoading, AMonthFirstFormatTheTimeQuestionTookIsTold) {
  const auto path = write("log.csv", "Time,P\n01/02/2024 00:00,1\n01/02/2024 06:00,2\n");
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    warnings.clear();
    CSVLoader loader(path);
    loader.time.choices[std::nullopt] = TimeChoice("Time", "%m/%d/%Y %H:%M");
    const data::LoadResult result = datasets(lazy ? loader.load_lazy() : loader.load_normal());
    ASSERT_EQ(result.df_list.size(), 1u);
    EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1704153600.0) << "2 January";
    EXPECT_THAT(warnings, ElementsAre("log.csv: the dates of 'Time' were read month first "
                                      "(%m/%d/%Y %H:%M): the time question took that format; "
                                      "its first dates read day first too"));
  }
}

// More exports of loggers, testers, recorders and services: titles over rows that end in an
// empty field, two-digit years, comment trailers, quoted lines, header blocks, intervals and
// tables under another extension; one answer on both paths.
TEST_F(CsvLoading, ExportsOfLoggersTestersAndServicesGiveOneAnswerOnBothPaths) {
  const std::string warning = "warning: export.csv: ";
  const std::string two_digit_years =
      warning + "the years of 'Time' are written with two digits and were read as 1969 to 2068 (";
  // 70,000 rows a minute apart from 01/01/2024 (past the first window of rows a set-up weighs
  // the order of dates in), month first, the last line `last`, and row 40,000 `row_40000` where
  // given.
  const auto month_first_minutes = [](const std::string& last, const std::string& row_40000 = {}) {
    std::string text = "Date,Time,V\n";
    for (int i = 0; i + 1 < 70'000; ++i) {
      const int day = i / 1440;
      text += i == 39'999 && !row_40000.empty()
                  ? row_40000
                  : fmt::format("{:02}/{:02}/2024,{:02}:{:02},1\n", day < 31 ? 1 : 2,
                                day < 31 ? day + 1 : day - 30, i % 1440 / 60, i % 60);
    }
    return text + last;
  };
  // 70,000 rows 10 s apart from 01/01/2024, day first, row 1000 written month first (01/13),
  // the last 13/01/2024.
  const auto day_first_ten_seconds = [] {
    std::string text = "Date,Time,V\n";
    for (int i = 0; i + 1 < 70'000; ++i) {
      const int seconds = i * 10;
      const std::string date =
          i == 1000 ? "01/13/2024" : fmt::format("{:02}/01/2024", 1 + seconds / 86400);
      text += fmt::format("{},{:02}:{:02}:{:02},1\n", date, seconds % 86400 / 3600,
                          seconds % 3600 / 60, seconds % 60);
    }
    return text + "13/01/2024,00:00:00,1\n";
  };
  const struct {
    const char* what;
    std::string name = "export.csv";
    std::string content;
    std::string values;  // in the eager dump
    std::string messages;
    // Reads of the whole file on the eager path (none for a file read as no CSV); a second one
    // follows, on each path, where the load's read met a joined date that reads day first only
    // and the order of the dates was weighed over the whole columns.
    std::size_t reads = 1;
  } files[] = {
      // A title over rows that end in an empty field: the table below it read, told.
      {"a title over rows ending in an empty field", "export.csv",
       "Logger export XYZ\nt,a,b,c\n0.0,0,0,\n1.0,1,1,\n2.0,2,2,\n",
       "__index__,a,b\n0,0,0\n1,1,1\n", warning + "line 1 above the table was passed over\n"},
      {"the same with a blank last line", "export.csv",
       "Logger export XYZ\nt,a,b,c\n0.0,0,0,\n1.0,1,1,\n2.0,2,2,\n\n",
       "__index__,a,b\n0,0,0\n1,1,1\n", warning + "line 1 above the table was passed over\n"},
      // Two-digit years are 1969 to 2068, in the order the dates call for, told.
      {"two-digit years month first", "export.csv",
       "Time,V\n07/20/24 21:00:00,1\n07/20/24 21:00:01,2\n",
       "start_time=1721509200\tis_datetime=true",
       two_digit_years + "%m/%d/%y %H:%M:%S%.f: '07/20/24 21:00:00' is 2024-07-20 21:00:00)\n"},
      {"two-digit years day first", "export.csv",
       "Time,V\n20/07/24 21:00:00,1\n20/07/24 21:00:01,2\n",
       "start_time=1721509200\tis_datetime=true",
       two_digit_years + "%d/%m/%y %H:%M:%S%.f: '20/07/24 21:00:00' is 2024-07-20 21:00:00)\n"},
      {"two-digit years with AM and PM", "export.csv",
       "Time,V\n07/20/24 09:00:00 PM,1\n07/20/24 09:00:01 PM,2\n",
       "start_time=1721509200\tis_datetime=true",
       two_digit_years + "%m/%d/%y %I:%M:%S %p: '07/20/24 09:00:00 PM' is 2024-07-20 21:00:00)\n"},
      // Year first over three days: read year last it would jump a year a day.
      {"two-digit years year first", "export.csv",
       "Time,V\n24/07/20 21:00:00,1\n24/07/21 21:00:00,2\n24/07/22 21:00:00,3\n",
       "start_time=1721509200\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tV\tFloat32"
       "\t3\n__index__,V\n0,1\n86400,2\n172800,3\n",
       two_digit_years + "%y/%m/%d %H:%M:%S%.f: '24/07/20 21:00:00' is 2024-07-20 21:00:00)\n"},
      // Within one day both orders read alike: day first, year last stays.
      {"two-digit years either way within a day", "export.csv",
       "Time,V\n05/07/24 10:00:00,1\n05/07/24 11:00:00,2\n",
       "start_time=1720173600\tis_datetime=true",
       "warning: export.csv: every date of 'Time' reads either way; read day first (%d/%m/%y "
       "%H:%M:%S%.f)\n" +
           two_digit_years + "%d/%m/%y %H:%M:%S%.f: '05/07/24 10:00:00' is 2024-07-05 10:00:00)\n"},
      // Four-digit years, then two-digit ones: the example is one of two digits.
      {"four-digit years, then two-digit ones", "export.csv",
       "Time,V\n20/07/2024 21:00:00,1\n20/07/2024 21:00:01,2\n20/07/24 21:00:02,3\n"
       "20/07/24 21:00:03,4\n20/07/24 21:00:04,5\n",
       "start_time=1721509200\tis_datetime=true",
       two_digit_years +
           "%d/%m/%y %H:%M:%S%.f | %d/%m/%Y %H:%M:%S%.f: '20/07/24 21:00:02' is 2024-07-20 "
           "21:00:02)\n"},
      {"a year above 68", "export.csv", "Time,V\n70/07/20 21:00:00,1\n",
       "start_time=17355600\tis_datetime=true",
       two_digit_years + "%y/%m/%d %H:%M:%S%.f: '70/07/20 21:00:00' is 1970-07-20 21:00:00)\n"},
      // A recorder's zone stamps and its trailer: the comment is no row.
      {"zone stamps ending in # end of tape", "export.csv",
       "timestamp,V\n2000-01-01 00:00:00 PST,1\n2000-01-01 00:01:00 PST,2\n# end of tape\n",
       "start_time=946713600\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tV\tFloat32"
       "\t2\n__index__,V\n0,1\n60,2\n",
       ""},
      {"the same under its comment block", "export.csv",
       "# file recorder.csv\n# interval: 60\ntimestamp,V\n2000-01-01 00:00:00 PST,1\n"
       "2000-01-01 00:01:00 PST,2\n# end of tape\n",
       "__index__,V\n0,1\n60,2\n", warning + "lines 1 to 2 above the table were passed over\n"},
      // Every line wrapped in quotes: read as the fields within, said.
      {"fully quoted lines", "export.csv",
       "\"Time,V,I\"\n\"2022-04-11 10:58:07,1,0\"\n\"2022-04-11 10:58:08,2,0\"\n",
       "start_time=1649674687\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tV\tFloat32"
       "\t2\ncolumn\tI\tFloat32\t2\n__index__,V,I\n0,1,0\n1,2,0\n",
       warning + "its lines are wrapped whole in double quotes, and were read as the fields "
                 "within\n"},
      {"fully quoted lines past the start that is looked at", "export.csv",
       [] {
         std::string text = "\"Time,V\"\n";
         for (int i = 0; i < 20000; ++i) text += fmt::format("\"{},{}\"\n", i, i % 10);
         return text;
       }(),
       "column\t__index__\tFloat64\t20000\ncolumn\tV\tFloat32\t20000\n",
       warning + "its lines are wrapped whole in double quotes, and were read as the fields "
                 "within\n"},
      // Names, units and a row of empty fields: the time column is the same on both paths.
      {"three header rows", "export.csv",
       "Data_Point,Cycle Index,Voltage\n#,#,V\n,,\n1,1,3.7\n2,1,3.8\n3,2,3.9\n",
       "start_time=1\tis_datetime=false\ncolumn\t__index__\tFloat64\t3\ncolumn\tCycle "
       "Index\tFloat32\t3\ncolumn\tVoltage\tFloat32\t3\n",
       warning + "lines 2 to 3 were taken for units under the names and left out\n"},
      {"a numeric time column with a blank first cell", "export.csv",
       "Data_Point,V\n,1\n1,2\n2,3\n", "__index__,V\n,1\n1,2\n2,3\n", ""},
      // ISO intervals read as their starts; the measurements stay data.
      {"an interval column", "export.csv",
       "Time,Clear sky DHI\n2020-06-01T12:00:00.0/2020-06-01T12:01:00.0,1\n"
       "2020-06-01T12:01:00.0/2020-06-01T12:02:00.0,3\n",
       "start_time=1591012800\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tClear sky "
       "DHI\tFloat32\t2\n__index__,Clear sky DHI\n0,1\n60,3\n",
       warning + "each time is an interval ('2020-06-01T12:00:00.0/2020-06-01T12:01:00.0'), read "
                 "as its start\n"},
      // Repeated stamps become distinct on both paths, also where 1e-11 s is below what the
      // value can tell apart; three at one time are told.
      {"repeated date-time stamps", "export.csv",
       "Time,V\n2024-01-01 00:00:00,1\n2024-01-01 00:00:00,2\n2024-01-01 00:00:00,3\n"
       "2024-01-01 00:00:01,4\n",
       "__index__,V\n0,1\n9.9999999999999994e-12,2\n1.9999999999999999e-11,3\n1,4\n",
       "warning: export.csv: 2 rows have the time of the row before them, up to 3 rows at one "
       "time, the first at data row 2 (2024-01-01 00:00:00)\n"},
      {"repeated numeric stamps of a large magnitude", "export.csv",
       "t,V\n1000000000,1\n1000000000,2\n1000000001,3\n",
       "__index__,V\n1000000000,1\n1000000000.0000001,2\n", ""},
      // A comma table under another extension: refused with how to open it.
      {"a comma table saved as .dat", "export.dat", "Time,V\n0,1\n1,2\n", ".dat file format: ", "",
       0},
      // A title over rows whose last column is empty in some rows and filled in others.
      {"a title over rows whose last column is filled later", "export.csv",
       "Logger export XYZ\nt,a,b\n0,1,\n1,1,2\n2,1,3\n", "__index__,a,b\n0,1,\n1,1,2\n",
       warning + "line 1 above the table was passed over\n"},
      // Rows that fill only their first columns over rows that fill them all are data, no
      // title block: nothing to remove.
      {"sparse rows over full rows", "export.csv",
       "id,time,status,plugged,locked,kWh\n1,2024-01-01 00:00:01,Idle,,,\n"
       "2,2024-01-01 00:00:02,Idle,,,\n3,2024-01-01 00:00:03,Idle,,,\n"
       "4,2024-01-01 00:00:04,Idle,,,\n5,2024-01-01 00:00:05,Charging,true,false,5.5\n"
       "6,2024-01-01 00:00:06,Charging,true,false,6.5\n7,2024-01-01 00:00:07,Charging,true,"
       "false,7.5\n8,2024-01-01 00:00:08,Charging,true,false,8.5\n",
       "__index__,id,kWh\n0,1,\n1,2,\n2,3,\n3,4,\n4,5,5.5\n",
       warning + "blanked 16 non-numeric value(s), left out 3 column(s) that hold no "
                 "number ('status', 'plugged', 'locked')\n"},
      // Dates with the time of day in the next column: each row's stamp is the two, told.
      {"month-first dates beside times of day", "export.csv",
       "Date (MM/DD/YYYY),Time (HH:MM),GHI\n07/01/2020,01:00,0\n07/01/2020,02:00,5\n"
       "07/02/2020,01:00,7\n",
       "start_time=1593565200\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tGHI\t"
       "Float32\t3\n__index__,GHI\n0,0\n3600,5\n86400,7\n",
       warning +
           "the dates of 'Date (MM/DD/YYYY)' and the times of day of 'Time (HH:MM)' beside "
           "them were read together as the time\n" +
           warning +
           "the dates of 'Date (MM/DD/YYYY)' were read month first (%m/%d/%Y): read day "
           "first, the time jumps by up to 31 days at once, month first "
           "by 23 h\n"},
      {"dotted dates beside times of day", "export.csv",
       "sep=;\nDate;Time;T\n01.01.2020;00:30;1\n01.01.2020;01:30;2\n02.01.2020;00:30;3\n",
       "start_time=1577838600\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tT\t"
       "Float32\t3\n__index__,T\n0,1\n3600,2\n86400,3\n",
       warning + "the dates of 'Date' and the times of day of 'Time' beside them were read "
                 "together as the time\n"},
      // An hourly series that stamps the end of each hour ends its day at 24:00.
      {"times of day up to 24:00", "export.csv",
       "Date (MM/DD/YYYY),Time (HH:MM),GHI\n01/01/1988,23:00,1\n01/01/1988,24:00,2\n"
       "01/02/1988,01:00,3\n",
       "start_time=568076400\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tGHI\t"
       "Float32\t3\n__index__,GHI\n0,1\n3600,2\n7200,3\n",
       warning +
           "the dates of 'Date (MM/DD/YYYY)' and the times of day of 'Time (HH:MM)' beside "
           "them were read together as the time\n" +
           warning +
           "the dates of 'Date (MM/DD/YYYY)' were read month first (%m/%d/%Y): read day "
           "first, the time jumps by up to 30 days at once, month first "
           "by 1 h\n" +
           warning +
           "1 row(s) whose time of day in 'Time (HH:MM)' is from 24:00:00 to 24:59:59, a clock "
           "that ends its days at 24:00, read as the first hour of the next day, the first at "
           "line 3: '01/01/1988 24:00'\n"},
      // Utility and meter exports write the time of day on a 12-hour clock; 12 AM is midnight.
      {"12-hour times beside dates", "export.csv",
       "Date,Start Time,kWh\n03/04/2024,12:00 AM,1\n03/04/2024,12:15 AM,2\n03/04/2024,1:00 PM,3\n",
       "start_time=1712102400\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tkWh\t"
       "Float32\t3\n__index__,kWh\n0,1\n900,2\n46800,3\n",
       warning +
           "the dates of 'Date' and the times of day of 'Start Time' beside them were read "
           "together as the time\n" +
           warning + "every date of 'Date' reads either way; read day first (%d/%m/%Y)\n"},
      // A leap second reads as the single date-time column reads it: the next midnight.
      {"a leap second beside its date", "export.csv",
       "Date,Time,V\n2016-12-31,23:59:59,1\n2016-12-31,23:59:60,2\n2017-01-01,00:00:01,3\n",
       "start_time=1483228799\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tV\t"
       "Float32\t3\n__index__,V\n0,1\n1,2\n2,3\n",
       warning + "the dates of 'Date' and the times of day of 'Time' beside them were read "
                 "together as the time\n"},
      // A cell that is no time of day (a number, 25:61:00, 24:59:00) costs its row's stamp only.
      {"times beside dates with odd cells", "export.csv",
       "Date,Time,V\n2024-01-01,12:00:00,1\n2024-01-01,0.5,2\n2024-01-01,12:00:02,3\n"
       "2024-01-01,25:61:00,4\n2024-01-01,12:00:04,5\n2024-01-01,24:60:00,6\n2024-01-01,12:00:06,"
       "7\n"
       "2024-01-01,12:00:07,8\n",
       "start_time=1704110400\tis_datetime=true\ncolumn\t__index__\tFloat64\t8\ncolumn\tV\t"
       "Float32\t8\n__index__,V\n0,1\n,2\n2,3\n,4\n4,5\n,6\n6,7\n7,8\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "3 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 3: '2024-01-01 0.5'\n"},
      // A line that ends at its date has no time of day: its row has no stamp, counted.
      {"a line that ends at its date", "export.csv",
       "Date,Time,V\n2024-01-01,00:00,1\n2024-01-01\n2024-01-01,02:00,3\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tV\t"
       "Float32\t3\n__index__,V\n0,1\n,\n7200,3\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "1 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 3: '2024-01-01'\n"},
      {"dates beside times with an odd date", "export.csv",
       "Date,Time,V\n04/03/2024,23:00,1\nn/a,23:30,2\n04/03/2024,24:00,3\n13/03/2024,00:30,4\n",
       "start_time=1709593200\tis_datetime=true\ncolumn\t__index__\tFloat64\t4\ncolumn\tV\t"
       "Float32\t4\n__index__,V\n0,1\n,2\n3600,3\n696600,4\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "1 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 3: 'n/a 23:30'\n" +
           warning +
           "1 row(s) whose time of day in 'Time' is from 24:00:00 to 24:59:59, a clock that ends "
           "its days at 24:00, read as the first hour of the next day, the first at line 4: "
           "'04/03/2024 24:00'\n"},
      {"times beside dates with an odd cell far down", "export.csv",
       [] {
         std::string text = "Date,Time,V\n";
         for (int i = 0; i < 5000; ++i)
           text += i == 3999 ? "2024-01-03,25:61:00,1\n"
                             : fmt::format("2024-01-{:02},{:02}:{:02}:00,1\n", 1 + i / 1440,
                                           i % 1440 / 60, i % 60);
         return text;
       }(),
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t5000\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "1 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 4001: '2024-01-03 25:61:00'\n"},
      // A date that does not read day first past the first rows, and the last line odd: where
      // the last date reads month first (a month-first file), month first is kept and that
      // row alone has no stamp; where it reads only day first (a day-first file with one
      // month-first date), neither order reads every date, and day first stays.
      {"month-first dates with an odd time on the last line", "export.csv",
       month_first_minutes("02/18/2024,25:61,1\n"),
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t70000\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "the dates of 'Date' were read month first (%m/%d/%Y): read day first, '01/13/2024' "
           "is no date\n" +
           warning +
           "1 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 70001: '02/18/2024 25:61'\n"},
      {"day-first dates with a month-first date early and a day past the 12th last", "export.csv",
       day_first_ten_seconds(),
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t70000\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "1 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 1002: '01/13/2024 02:46:40'\n",
       2},
      // A row without a stamp whose date reads month first, or neither way, or day first only
      // beside a time that does not read, leaves month first standing: the load's one read
      // confirms it.
      {"month-first dates with an odd time at row 40,000", "export.csv",
       month_first_minutes("02/18/2024,14:39,1\n", "01/28/2024,25:61,1\n"),
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t70000\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "the dates of 'Date' were read month first (%m/%d/%Y): read day first, '01/13/2024' "
           "is no date\n" +
           warning +
           "1 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 40001: '01/28/2024 25:61'\n"},
      {"month-first dates with an empty time and a date of neither order", "export.csv",
       month_first_minutes("13/13/2024,14:39,1\n", "01/28/2024,,1\n"),
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t70000\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "the dates of 'Date' were read month first (%m/%d/%Y): read day first, '01/13/2024' "
           "is no date\n" +
           warning +
           "2 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 40001: '01/28/2024 '\n"},
      {"month-first dates with a day-first date beside an odd time last", "export.csv",
       month_first_minutes("18/02/2024,25:61,1\n"),
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t70000\n",
       warning +
           "the dates of 'Date' and the times of day of 'Time' beside them were read "
           "together as the time\n" +
           warning +
           "the dates of 'Date' were read month first (%m/%d/%Y): read day first, '01/13/2024' "
           "is no date\n" +
           warning +
           "1 row(s) whose date or time of day does not read have no time stamp, the "
           "first at line 70001: '18/02/2024 25:61'\n"},
      // Calendar columns together give the time, read so and said; hour 24 is the next
      // midnight, and a row whose numbers give no instant has no stamp.
      {"the time spread over calendar columns", "export.csv",
       "Year,Month,Day,Hour,GHI\n2020,1,1,0,0\n2020,1,1,1,5\n2020,1,1,2,7\n",
       "start_time=1577836800\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tGHI\t"
       "Float32\t3\n__index__,GHI\n0,0\n3600,5\n7200,7\n",
       warning + "the time is spread over the columns 'Year', 'Month', 'Day', 'Hour', which were "
                 "read together as the time\n"},
      {"calendar columns to the minute, up to hour 24", "export.csv",
       "YEAR,MONTH,DAY,HOUR,MINUTE,GHI\n2019,12,31,23,30,1\n2019,12,31,24,0,2\n2020,1,1,0,30,3\n"
       "2020,2,30,1,0,4\n2020,1,1,1,0,5\n",
       "start_time=1577835000\tis_datetime=true\ncolumn\t__index__\tFloat64\t5\ncolumn\tGHI\t"
       "Float32\t5\n__index__,GHI\n0,1\n1800,2\n3600,3\n,4\n5400,5\n",
       warning +
           "the time is spread over the columns 'YEAR', 'MONTH', 'DAY', 'HOUR', 'MINUTE', which "
           "were read together as the time\n" +
           warning +
           "1 row(s) whose calendar numbers do not read have no time stamp, the first at line "
           "5: '2020 2 30 1 0'\n"},
      // A buoy's calendar columns, saved with commas, under their units line.
      {"a buoy's calendar columns", "export.csv",
       "#YY,MM,DD,hh,mm,WSPD\n#yr,mo,dy,hr,mn,m/s\n2024,01,01,00,00,5.0\n2024,01,01,00,10,5.2\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tWSPD\t"
       "Float32\t2\n__index__,WSPD\n0,5\n600,5.1999998092651367\n",
       warning +
           "line 2 (#yr, mo, dy, hr, mn, m/s) was taken for units under the names and left "
           "out\n" +
           warning +
           "the time is spread over the columns '#YY', 'MM', 'DD', 'hh', 'mm', which were read "
           "together as the time\n"},
      // Two-digit years with dots or dashes read as the slashed ones, told.
      {"dotted two-digit years", "export.csv", "Time,V\n20.07.24 21:00:00,1\n20.07.24 21:00:01,2\n",
       "start_time=1721509200\tis_datetime=true",
       two_digit_years + "%d.%m.%y %H:%M:%S: '20.07.24 21:00:00' is 2024-07-20 21:00:00)\n"},
      {"dashed two-digit years", "export.csv", "Time,V\n24-07-20 21:00,1\n24-07-20 22:00,2\n",
       "start_time=1595624400\tis_datetime=true",
       two_digit_years + "%d-%m-%y %H:%M: '24-07-20 21:00' is 2020-07-24 21:00:00)\n"},
      // Lines wrapped whole in quotes under a long block of lines that are not.
      {"a quoted table under a long block", "export.csv",
       [] {
         std::string text;
         for (int i = 1; i <= 56; ++i) text += fmt::format("Key {0},Value {0}\n", i);
         return text +
                "[Data]\n\"Time,V,I\"\n\"2022-04-11 10:58:07,1,0\"\n"
                "\"2022-04-11 10:58:08,2,0\"\n";
       }(),
       "start_time=1649674687\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tV\t"
       "Float32\t2\ncolumn\tI\tFloat32\t2\n__index__,V,I\n0,1,0\n1,2,0\n",
       warning + "its lines are wrapped whole in double quotes, and were read as the fields "
                 "within; lines 1 to 57 above the table were passed over\n"},
      // Columns lined up with spaces: refused, saying so.
      {"a table of columns lined up with spaces", "export.csv",
       "#YY  MM DD hh mm WDIR WSPD\n#yr  mo dy hr mn degT m/s\n2024 01 01 00 00 240  5.0\n"
       "2024 01 01 00 10 245  5.2\n",
       "",
       "error: Failed to load CSV file: No valid data columns found; the file seems to be a table "
       "of columns lined up with spaces, which are read as no separator: save it with a comma "
       "between the fields\n"},
      // A measurement taken for the time by an unattended load, only because it rises: said.
      {"a measurement taken for the time", "export.csv", "Site,GHI,Temp\nA,1,20\nA,3,21\nA,7,22\n",
       "__index__,Temp\n1,20\n3,21\n7,22\n",
       warning +
           "'GHI' is offered only because its values rise from row to row; its name "
           "doesn't say time. It was taken as the time.\n" +
           warning +
           "blanked 3 non-numeric value(s), left out 1 column(s) that hold no "
           "number ('Site')\n"},
      // A recorder's configuration file renamed .csv: its lines of many widths make no table,
      // said with what was read, beside what the cleaning read did; a file of such lines
      // without a number is refused, saying why.
      {"a recorder's configuration renamed .csv", "export.csv",
       "Station A,Rec1,1999\n4,2A,2D\n1,IA,A,,A,0.1,0,0,-32767,32767,1,1,P\n"
       "2,IB,B,,A,0.1,0,0,-32767,32767,1,1,P\n1,Trip,,,0\n2,Close,,,0\n60\n1\n1000,500\n"
       "01/01/1999,00:00:00.000000\n01/01/1999,00:00:00.100000\nASCII\n1",
       "__index__,Station A,Rec1\n0,4,\n1,1,\n2,2,\n3,1,\n4,2,\n5,60,\n6,1,\n7,1000,500\n",
       warning +
           "its lines do not form one table, as in a configuration file: 1 of the 12 lines "
           "under the first line has as many fields (3), the others 1 to 13; they were "
           "read as rows of the first line's 3 columns, cut or filled to fit\n" +
           warning +
           "blanked 13 non-numeric value(s), left out 1 column(s) that hold no number ('1999'), "
           "cut 4 line(s) with more fields than the header\n"},
      {"an older recorder's configuration renamed .csv", "export.csv",
       "Station A,Rec1\n4,2A,2D\n1,IA,A,,A,0.1,0,0,-32767,32767\n2,IB,B,,A,0.1,0,0,-32767,32767\n"
       "1,Trip,0\n2,Close,0\n60\n1\n1000,500\n01/01/1999,00:00:00.000000\n"
       "01/01/1999,00:00:00.100000\n",
       "__index__,Station A,Rec1\n0,4,\n1,1,\n2,2,\n3,1,\n4,2,\n5,60,\n6,1,\n7,1000,500\n",
       warning +
           "its lines do not form one table, as in a configuration file: 3 of the 10 lines "
           "under the first line have as many fields (2), the others 1 to 10; they were "
           "read as rows of the first line's 2 columns, cut or filled to fit\n" +
           warning +
           "blanked 9 non-numeric value(s), cut 5 line(s) with more fields than the header\n"},
      // Past the lines looked at, what was counted is said to be of the first lines.
      {"a long file of such lines", "export.csv",
       [] {
         std::string text = "Station A,Rec1,1999\n";
         for (int i = 0; i < 100; ++i)
           text += fmt::format("{0},IA,A,,A,0.1,0,0,-32767,32767,1,1,P\n{0},Trip,,,0\n60\n", i);
         return text;
       }(),
       "column\tStation A\tFloat32\t300\n__index__,Station A\n0,0\n1,0\n2,60\n3,1\n",
       warning +
           "its lines do not form one table, as in a configuration file: none of the first "
           "199 lines under the first line has as many fields (3), they have 1 to 13; "
           "they were read as rows of the first line's 3 columns, cut or filled to fit\n" +
           warning +
           "blanked 300 non-numeric value(s), left out 2 column(s) that hold no number ('Rec1', "
           "'1999'), cut 200 line(s) with more fields than the header\n"},
      {"lines of many widths without a number", "export.csv",
       "Name,Kind,Unit\nA,B\nC,D,E,F,G\nH\nI,J,K,L\nM\n", "",
       "error: Failed to load CSV file: No valid data columns found; its lines do not form one "
       "table, as in a configuration file: none of the 5 lines under the first line has as many "
       "fields (3), they have 1 to 5\n"},
      // Rows that end early, and a few faulty lines, are still one table: nothing of the above.
      {"rows that end early", "export.csv", "t,a,b,c\n0,1,2,3\n1,1\n2,1,2\n3,1,2,3\n",
       "__index__,a,b,c\n0,1,2,3\n1,1,,\n2,1,2,\n3,1,2,3\n", ""},
      {"a long line and a short one", "export.csv", "t,a\n0,1\n1,2\n2,3,4\n3\n4,5\n",
       "__index__,a\n0,1\n1,2\n2,3\n3,\n4,5\n",
       warning + "cut 1 line(s) with more fields than the header\n"},
      // A spreadsheet's export in its Windows code page: read, told.
      {"a Windows-1252 tab table", "export.csv",
       "sep=\t\nZeit\tTemperatur \xb0"
       "C\tDruck\n0\t20.5\t1\n1\t21\t2\n",
       "column\tTemperatur \xc2\xb0"
       "C\tFloat32\t2\ncolumn\tDruck\tFloat32\t2\n",
       warning + "it is not UTF-8 text, and was read as Windows-1252 (Western European) text\n"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const trazzo::test::LogCapture log("PERFORMANCE");
    expect_on_both_paths(write(file.name, file.content), file.values, file.messages);
    const std::vector<std::string> logged = log.lines();
    EXPECT_EQ(
        std::count(logged.begin(), logged.end(), "debug Starting normal CSV read for " + file.name),
        file.reads);
    EXPECT_EQ(std::count(logged.begin(), logged.end(),
                         "debug A joined date reads day first only, weighing the whole columns of "
                         "dates"),
              file.reads == 2 ? 2 : 0);
  }
  const auto dat = dump(write("export.dat", "Time,V\n0,1\n1,2\n"), false);
  EXPECT_THAT(dat.text, ::testing::EndsWith(
                            "export.dat: it looks like a text table; save or rename it as .csv "
                            "to open it\n"));
  EXPECT_THAT(dump(write("export.txt", "Time\tV\n0\t1\n1\t2\n"), false).text,
              ::testing::HasSubstr("Unsupported file type: .txt: it looks like a text table"));
  EXPECT_THAT(dump(write("blob.dat", std::string("\x01\x00\x02\x03", 4)), false).text,
              ::testing::EndsWith("blob.dat\n"))
      << "no step for a file that is no text";
  // What to do is said at once: the separator line a table needs, how to save a table of
  // columns lined up with spaces, and nothing for lines of several widths (a recorder's .cfg).
  EXPECT_THAT(dump(write("export.txt",
                         "Zeit\tTemperatur \xb0"
                         "C\n0\t20.5\n1\t21\n"),
                   false)
                  .text,
              ::testing::EndsWith("it looks like a text table separated by tabs; rename it as "
                                  ".csv and add a first line sep= followed by a tab to open it\n"));
  // Under a title, where the table starts too: the file then opens at once.
  EXPECT_THAT(
      dump(write("wind.txt", "Wind resource report\nSite: X\nTime\tWS\n0\t5.1\n1\t5.3\n"), false)
          .text,
      ::testing::EndsWith("it looks like a text table separated by tabs that starts at line 3; "
                          "rename it as .csv, remove the lines above the table and add a first "
                          "line sep= followed by a tab to open it\n"));
  EXPECT_THAT(dump(write("test.001", "Battery test\nTime;V\n0;1\n1;2\n"), false).text,
              ::testing::EndsWith("it looks like a text table separated by ';' that starts at "
                                  "line 2; rename it as .csv, remove the lines above the table "
                                  "and add a first line sep=; to open it\n"));
  EXPECT_THAT(dump(write("test.dat", "Battery test\nTime,V,I\n0,1,2\n1,2,3\n"), false).text,
              ::testing::EndsWith("it looks like a text table that starts at line 2; rename it "
                                  "as .csv and remove the lines above the table to open it\n"));
  const std::string buoy = "#YY  MM DD hh mm WDIR\n2024 01 01 00 00 240\n2024 01 01 00 10 245\n";
  const std::string spaces =
      ": it looks like a text table of columns lined up with spaces, which are read as no "
      "separator; save it as .csv with a comma between the fields to open it\n";
  EXPECT_THAT(dump(write("buoy.txt", buoy), false).text,
              ::testing::EndsWith("Unsupported file type: .txt" + spaces));
  EXPECT_EQ(dump(write("mooring.out",
                       "Mooring line tensions\nTime  Fairlead1  Fairlead2\n"
                       "(s)  (kN)  (kN)\n0.0  812.5  790.1\n0.1  813.0  790.4\n"),
                 false)
                .messages,
            "error: Failed to load PSS/E OUT file: Not a valid PSS/E output file" + spaces);
  // A frequency scan's names over its columns are its own: the same step.
  EXPECT_EQ(
      dump(write("scan.out", "Freq    Zmag    Zang\n1.0     0.5     10.0\n2.0     0.6     11.0\n"),
           false)
          .messages,
      "error: Failed to load PSS/E OUT file: Not a valid PSS/E output file" + spaces);
  EXPECT_THAT(dump(write("record.cfg",
                         "Station A,REC1,1999\n2,1A,1D\n1,IA,,,A,0.1,0\n"
                         "1,Trip,,,0\n60\n1000,20\n01/01/2000,10:00:00.000\n"
                         "01/01/2000,10:00:00.100\n"),
                   false)
                  .text,
              ::testing::EndsWith("Unsupported file type: .cfg\n"));
}

// Shapes whose stamps, names or table were misread: year-first two-digit dates over days, a
// frame's second row of names, a quoted table under a block of quoted notes, dashes all
// through a stamp, and the table-start hint after a sep= line; one answer on both paths.
TEST_F(CsvLoading, YearFirstDatesRowsOfNamesAndQuotedBlocksReadAsWrittenOnBothPaths) {
  const std::string warning = "warning: export.csv: ";
  // Ten days of July 2024, six hours apart: read year last they would jump a year a day.
  const auto ten_days = [](char separator) {
    std::string text = "Time,V\n";
    for (int i = 0; i < 40; ++i)
      text += fmt::format("24{0}07{0}{1:02} {2:02}:00,{3}\n", separator, 1 + i / 4, 6 * (i % 4), i);
    return text;
  };
  const auto year_first = [&](char separator) {
    return warning + fmt::format(
                         "the years of 'Time' are written with two digits and were read as 1969 "
                         "to 2068 (%y{0}%m{0}%d %H:%M: '24{0}07{0}01 00:00' is 2024-07-01 "
                         "00:00:00)\n",
                         separator);
  };
  const std::string ten_days_values =
      "start_time=1719792000\tis_datetime=true\ncolumn\t__index__\tFloat64\t40\ncolumn\tV\t"
      "Float32\t40\n__index__,V\n0,0\n21600,1\n";
  const std::string quoted_table =
      "[Data]\n\"Time,V,I\"\n\"2022-04-11 10:58:07,1,0\"\n\"2022-04-11 10:58:08,2,0\"\n";
  const std::string summary = "Key 1,Value 1\nKey 2,Value 2\n";
  const std::string quoted_values =
      "start_time=1649674687\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tV\t"
      "Float32\t2\ncolumn\tI\tFloat32\t2\n__index__,V,I\n0,1,0\n1,2,0\n";
  const ShapeFile files[] = {
      {"year-first dashed two-digit years over ten days", ten_days('-'), ten_days_values,
       year_first('-')},
      {"year-first slashed two-digit years over ten days", ten_days('/'), ten_days_values,
       year_first('/')},
      {"year-first dotted two-digit years over ten days", ten_days('.'), ten_days_values,
       year_first('.')},
      // pandas' to_csv of two levels of columns, with and without the index's name line.
      {"a frame's second row of names",
       "name,a,b\nheight,0,10\n2010-01-01 00:00:00,1,2\n2010-01-01 01:00:00,3,4\n",
       "start_time=1262304000\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\ta "
       "0\tFloat32\t2\ncolumn\tb 10\tFloat32\t2\n__index__,a 0,b 10\n0,1,2\n3600,3,4\n",
       warning +
           "line 2 was read as a second line of names, its fields joined to the names above\n"},
      {"a frame's second row of names and its index's name",
       "name,a,b\nheight,0,10\ntime,,\n2010-01-01 00:00:00,1,2\n2010-01-01 01:00:00,3,4\n",
       "__index__,a 0,b 10\n0,1,2\n3600,3,4\n",
       warning + "lines 2 to 3 were read as more lines of names, their fields joined to the "
                 "names above\n"},
      // A cycler's block of notes quoted whole above its quoted table: read as the same table
      // under a block without them.
      {"a quoted table under a block of quoted notes",
       summary + "[Protocol]\n\"Step 1, Rest\"\n\"   [During CV, End step when I < 0.05 A]\"\n" +
           quoted_table,
       quoted_values,
       warning +
           "its lines are wrapped whole in double quotes, and were read as the fields within; "
           "lines 1 to 6 above the table were passed over\n"},
      {"the same table under a block without quoted notes", summary + "[Protocol]\n" + quoted_table,
       quoted_values,
       warning +
           "its lines are wrapped whole in double quotes, and were read as the fields within; "
           "lines 1 to 4 above the table were passed over\n"},
      // A logger's stamps with dashes all through.
      {"stamps with dashes all through", "Time,T\n2019-12-03-09-01-24,20\n2019-12-03-09-01-34,21\n",
       "start_time=1575363684\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tT\tFloat32"
       "\t2\n__index__,T\n0,20\n10,21\n",
       ""},
      // A title under a sep= line: the table below it read with the declared separator.
      {"a title under a sep= line", "sep=;\nTest report\nTime;V\n0;1\n1;2\n",
       "__index__,V\n0,1\n1,2\n", warning + "line 2 above the table was passed over\n"},
      {"a title of two lines under a sep= line", "sep=;\nTest report\nRig 4\nTime;V\n0;1\n1;2\n",
       "__index__,V\n0,1\n1,2\n", warning + "lines 2 to 3 above the table were passed over\n"},
      {"the hint followed", "sep=;\nTime;V\n0;1\n1;2\n", "__index__,V\n0,1\n1,2\n", ""},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(write("export.csv", file.content), file.values, file.messages);
  }
}

// A Windows-1252 file loads as its UTF-8 twin on both paths, told, whether it is read from its
// own bytes (each text converted as it is read, a date and its time of day joined as they are)
// or first rewritten (lines wrapped in quotes, notes among rows).
TEST_F(CsvLoading, AWindows1252FileLoadsAsItsUtf8TwinOnBothPaths) {
  const struct {
    const char* what;
    const char* content;
  } files[] = {
      {"names and units",
       "Zeit,\"Strom (\xb5"
       "A)\",Temperatur\n,\xb5"
       "A,\xb0"
       "C\n0,1,20\n1,2,21\n"},
      {"a value that is no number",
       "Zeit,Strom \xb5"
       "A\n0,1\n1,\xb0\n2,3\n"},
      {"stamps and a data column of stamps",
       "Zeit,Gem\xfc"
       "ht,V\n2024-01-01 00:00:00,2024-02-01 00:00:00,1\n"
       "2024-01-01 00:00:01,2024-02-01 00:00:02,2\n"},
      {"lines wrapped in quotes",
       "\"Zeit,Strom \xb5"
       "A\"\n\"0,1\"\n\"1,2\"\n\"2,3\"\n"},
      {"notes among rows",
       "Zeit,Strom \xb5"
       "A,V\n0,1,2\n1,2,3\nStufe ge\xe4ndert\n2,3,4\n"},
      {"a date beside its time of day",
       "Datum,Uhrzeit,Strom \xb5"
       "A\n2024-03-04,00:00:00,1\n2024-03-04,00:30:00,2\n"},
  };
  const std::string told =
      "it is not UTF-8 text, and was read as Windows-1252 (Western European) text";
  const auto untold = [&](std::string messages) {
    const std::string line = "warning: export.csv: " + told + "\n";
    if (const auto at = messages.find(line); at != std::string::npos)
      return messages.erase(at, line.size());
    if (const auto at = messages.find(told + "; "); at != std::string::npos)
      messages.erase(at, told.size() + 2);
    return messages;
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const Dump twin = dump(write("export.csv", core::windows_1252_to_utf8(file.content)), false);
    const auto path = write("export.csv", file.content);
    const Dump eager = dump(path, false);
    EXPECT_THAT(eager.messages, ::testing::HasSubstr(told));
    EXPECT_EQ(eager.text, twin.text);
    EXPECT_EQ(untold(eager.messages), twin.messages);
    expect_paths_agree(eager, dump(path, true));
  }
}

// UTF-16 text of either byte order, with or without a byte order mark, and UTF-32 text of either
// order under its mark, loads as its UTF-8 twin on both paths, told as what it is.
TEST_F(CsvLoading, AUtf16OrUtf32FileLoadsAsItsUtf8TwinOnBothPaths) {
  const char* const files[] = {
      "Time,V (\xc2\xb0"
      "C)\n2024-01-01 00:00:00,1.5\n2024-01-01 00:01:00,2.5\n",
      "sep=;\nDatum;Uhrzeit;Strom \xc2\xb5"
      "A\n2024-03-04;00:00:00;1\n2024-03-04;00:30:00;2\n",
  };
  // The units of `bytes_per_unit` bytes (2: UTF-16 of the first plane, 4: UTF-32) of UTF-8 text,
  // each written in `big_endian` order or the other.
  const auto wide = [](std::string_view text, std::size_t bytes_per_unit, bool big_endian,
                       bool mark) {
    std::string out;
    const auto unit = [&](char32_t u) {
      std::string bytes;
      for (std::size_t b = 0; b < bytes_per_unit; ++b)
        bytes += static_cast<char>((u >> (8 * b)) & 0xFF);
      if (big_endian) std::reverse(bytes.begin(), bytes.end());
      out += bytes;
    };
    if (mark) unit(0xFEFF);
    for (const char32_t code_point : core::decode_utf8(text)) unit(code_point);
    return out;
  };
  for (const std::size_t bytes_per_unit : {2, 4})
    for (const char* file : files)
      for (const bool big_endian : {false, true})
        for (const bool mark : {false, true}) {
          // UTF-32 is read under its mark only.
          if (bytes_per_unit == 4 && !mark) continue;
          SCOPED_TRACE(fmt::format("{}, {} bytes a unit, {}, {}", file, bytes_per_unit,
                                   big_endian ? "big-endian" : "little-endian",
                                   mark ? "a byte order mark" : "no mark"));
          const Dump twin = dump(write("export.csv", file), false);
          const auto path = write("export.csv", wide(file, bytes_per_unit, big_endian, mark));
          const Dump eager = dump(path, false);
          EXPECT_EQ(eager.text, twin.text);
          EXPECT_EQ(eager.messages, fmt::format("warning: export.csv: it is UTF-{} text, read as "
                                                "such\n",
                                                8 * bytes_per_unit) +
                                        twin.messages);
          expect_paths_agree(eager, dump(path, true));
        }
}

// A file that another program changes while it loads, or while it is open lazily: a change to
// the bytes read (cut short, rewritten in place) is refused with the note that says so and to
// open it again; any other (touched, grown, replaced, removed) loads and reads the rows the file
// held when opened, with a warning that says what the file on disk has become. Its
// Windows-1252 twin, read from its own bytes, alike.
TEST_F(CsvLoading, AFileChangedOnDiskWhileOpenIsReadAsOpenedOrRefused) {
  struct Encoding {
    const char* name;
    const char* unit;
  };
  const Encoding encodings[] = {{"UTF-8",
                                 "\xc2\xb0"
                                 "C"},
                                {"Windows-1252",
                                 "\xb0"
                                 "C"}};
  for (const Encoding& encoding : encodings) {
    std::string content = std::string("sep=,\ntime,T ") + encoding.unit + "\n";
    for (int i = 0; i < 2000; ++i) content += std::to_string(i) + ",1.5\n";
    for (const trazzo::test::FileChange& change : trazzo::test::file_changes()) {
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(std::string(encoding.name) + ", " + change.name + (lazy ? ", lazy" : ""));
        errors.clear();
        warnings.clear();
        preferences.set("lazy_load_threshold_mb", lazy ? 0 : 200);
        std::filesystem::remove(folder.path() / "logger.csv");
        const auto path = write("logger.csv", content);
        const std::string note = trazzo::test::changed_note(path, change);
        const auto disk_note = trazzo::test::disk_note(path, change);
        const auto expect_told = [&] {  // beside the note of the encoding
          std::vector<std::string> told;
          for (const std::string& warning : warnings)
            if (warning.starts_with("the file ")) told.push_back(warning);
          EXPECT_EQ(told,
                    disk_note ? std::vector<std::string>{*disk_note} : std::vector<std::string>{});
        };
        if (lazy) {
          const data::LoadResult result = datasets(CSVLoader(path).load());
          ASSERT_EQ(result.df_list.size(), 1u);
          const auto& lazy_df = std::get<data::LazyDatasetItem>(result.df_list[0]).lazy_df;
          change.apply(path);
          try {
            const data::Dataset read = lazy_df->collect();
            EXPECT_FALSE(trazzo::test::refused(change)) << "the changed file was read";
            EXPECT_EQ(read.row_count(), 2000u);
            expect_told();
          } catch (const std::exception& e) {
            EXPECT_TRUE(trazzo::test::refused(change)) << e.what();
            EXPECT_EQ(e.what(), note);
          }
          continue;
        }
        // The file changes once the loader has opened it, before it reads its rows.
        bool changed = false;
        const core::ScopedLogObserver change_on_open([&](const core::LogRecord& record) {
          if (changed || record.message.find("Detected 'sep=' declaration") != 0) return;
          changed = true;
          change.apply(path);
        });
        const data::LoadResult result = datasets(CSVLoader(path).load());
        ASSERT_TRUE(changed);
        if (trazzo::test::refused(change)) {
          EXPECT_TRUE(result.df_list.empty());
          ASSERT_EQ(errors.size(), 1u);
          EXPECT_THAT(errors[0], ::testing::StartsWith("Failed to load CSV file: " + note));
          continue;
        }
        ASSERT_EQ(result.df_list.size(), 1u);
        EXPECT_EQ(std::get<data::EagerDataset>(result.df_list[0]).table->row_count(), 2000u);
        EXPECT_TRUE(errors.empty());
        expect_told();
      }
    }
  }
}

// A logger appends rows to a file (open, append, close) as fast as it can while the file is
// opened whole or on demand and read: every open loads, and reads the rows the file held then,
// the first of them to the last, none cut.
TEST_F(CsvLoading, AFileALoggerAppendsToOpensAndReadsTheRowsItHeld) {
  std::string content = "time,v\n";
  constexpr int first_rows = 50000;
  for (int i = 0; i < first_rows; ++i) content += std::to_string(i) + ",1.5\n";
  const auto path = write("logger.csv", content);
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    for (int i = first_rows; !stop; ++i)
      std::ofstream(path, std::ios::binary | std::ios::app) << std::to_string(i) + ",1.5\n";
  });
  for (const bool lazy : {false, true}) {
    preferences.set("lazy_load_threshold_mb", lazy ? 0 : 200);
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE((lazy ? "on demand, run " : "whole, run ") + std::to_string(run));
      const data::LoadResult result = datasets(CSVLoader(path).load());
      ASSERT_EQ(result.df_list.size(), 1u) << (errors.empty() ? "" : errors.back());
      const data::Dataset table =
          lazy ? process_preview_df(
                     std::get<data::LazyDatasetItem>(result.df_list[0]).lazy_df->collect(),
                     std::nullopt, std::nullopt)
                     .table->select(std::vector<std::string>{"__index__", "v"})
               : eager_table(result);
      ASSERT_GE(table.row_count(), static_cast<std::size_t>(first_rows));
      const auto time = table.column(data::index_column_name).float64();
      EXPECT_EQ(time.back(), static_cast<double>(table.row_count() - 1)) << "no row cut or lost";
    }
  }
  stop = true;
  logger.join();
  EXPECT_TRUE(errors.empty());
}

// A logger was writing the file's last line as the file was opened: the line found without its
// end is left out, told, on both paths, with the note that the file grew; so is one shorter than
// the lines above it in a file that does not grow (a logger that writes in blocks, between
// two); a last line without its end as whole as those above it in a file that did not grow is
// a row, and a file found at a line end reads whole.
TEST_F(CsvLoading, ALastLineBeingWrittenAsTheFileOpensIsLeftOutOnBothPaths) {
  const std::string rows = "time,v\n0,1.5\n1,2.5\n";
  const std::string left_out =
      "warning: logger.csv: its last line was being written when the file was opened, and was "
      "left out\n";
  const std::string cut_short =
      "warning: logger.csv: its last line, without its line end, is shorter than the lines above "
      "it, and was left out as a line still being written\n";
  const struct {
    const char* what;
    std::string found;                // the file as its open finds it
    std::optional<std::string> rest;  // written just after
    std::string values;               // the eager dump's last rows
    std::string told;                 // besides the note that the file grew
  } files[] = {
      {"a line cut as it was written", rows + "2", ",3.5\n3,4.5\n", "\n1,2.5\n", left_out},
      {"a last line without its end, not written", rows + "2,3.5", std::nullopt, "\n2,3.5\n", ""},
      {"whole lines as they were written", rows, "2,3.5\n", "\n1,2.5\n", ""},
      {"a line cut in a value, not growing", rows + "2,3", std::nullopt, "\n1,2.5\n", cut_short},
      {"a line cut with fewer fields, not growing", rows + "2", std::nullopt, "\n1,2.5\n",
       cut_short},
      {"a line cut in its time, not growing", "time,v\n100,1.5\n101,2.5\n10", std::nullopt,
       "\n101,2.5\n", cut_short},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    std::filesystem::path path;
    const auto open = [&](bool lazy) {
      std::filesystem::remove(folder.path() / "logger.csv");
      path = write("logger.csv", file.found);
      const auto written = trazzo::test::written_on_as_opened(path, file.rest);
      return dump(path, lazy);
    };
    const Dump eager = open(false);
    EXPECT_THAT(eager.text, ::testing::EndsWith(file.values + "\n"));
    const auto grew = trazzo::test::disk_note(path, {"", nullptr, trazzo::test::ChangeSeen::grew});
    EXPECT_EQ(eager.messages, (file.rest ? "warning: " + *grew + "\n" : "") + file.told);
    expect_paths_agree(eager, open(true));
  }
}

// A logger that writes through C stdio in blocks of 4 KiB holds its file open, its last block
// ending inside a line, for as long as it fills the next: both paths read its whole rows only,
// each with the values every row holds, and tell the cut line left out.
TEST_F(CsvLoading, AFileABlockBufferedLoggerHoldsOpenReadsItsWholeRowsOnBothPaths) {
  const auto path = folder.path() / "logger.csv";
  std::FILE* logger = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(logger, nullptr);
  std::vector<char> block(4096);
  ASSERT_EQ(std::setvbuf(logger, block.data(), _IOFBF, block.size()), 0);
  std::fputs("time,a,b\n", logger);
  std::size_t rows = 0;
  // Rows until a block written ends inside a line; a C library that flushes whole lines (the
  // Windows one copies each formatted line into its buffer whole) never writes such a file.
  for (std::string on_disk; on_disk.empty() || on_disk.back() == '\n';
       on_disk = trazzo::test::file_bytes(path)) {
    if (rows == 2000) {
      std::fclose(logger);
      GTEST_SKIP() << "this C library's blocks end with whole lines only";
    }
    std::fprintf(logger, "%zu,7.25,7.5\n", 900000000 + rows++);
  }
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "on demand" : "eager");
    const Dump read = dump(path, lazy);
    const std::size_t header_end = read.text.find("__index__,a,b\n");
    ASSERT_NE(header_end, std::string::npos) << read.text;
    std::istringstream lines(read.text.substr(header_end));
    std::string line;
    std::getline(lines, line);
    std::size_t read_rows = 0;
    while (std::getline(lines, line) && !line.empty()) {
      EXPECT_THAT(line, ::testing::EndsWith(",7.25,7.5"));
      ++read_rows;
    }
    EXPECT_LT(read_rows, rows);
    EXPECT_THAT(read.messages, ::testing::HasSubstr("shorter than the lines above it"));
  }
  std::fclose(logger);
}

// Shapes whose rows were misread: a tester's table nested in cycles, steps and records, read at
// its records; a simulator's notes among its rows, passed over; a table without names whose
// time is offered only because its values rise, said so. One answer on both paths.
TEST_F(CsvLoading, NestedLevelsNotesAmongRowsAndRisingColumnsWithoutNamesOnBothPaths) {
  const std::string warning = "warning: export.csv: ";
  // Two cycles of two steps of two records each, every level indented one field further.
  const auto nested = [](const std::string& first_line, char separator) {
    std::string text = first_line;
    const auto line = [&](const std::vector<std::string>& fields) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        text += (i ? std::string(1, separator) : "") + fields[i];
      text += '\n';
    };
    line({"Cycle ID", "Cap_Chg(mAh)", "Cap_DChg(mAh)"});
    line({"", "Step ID", "Step Name", "Step Time", "Capacity(mAh)"});
    line({"", "", "Record ID", "Time(s)", "Voltage(V)", "Current(mA)", "Temperature(C)"});
    int record = 0;
    for (int cycle = 1; cycle <= 2; ++cycle) {
      line({std::to_string(cycle), "2.5", "2.25"});
      for (int step = 1; step <= 2; ++step) {
        line({"", std::to_string(step), step == 1 ? "Rest" : "CC_Chg", "00:00:30", "1.5"});
        for (int i = 0; i < 2; ++i, ++record)
          line({"", "", std::to_string(record + 1), std::to_string(10 * record),
                fmt::format("{}", 3 + record / 4.0), std::to_string(100 * (step - 1)), "25"});
      }
    }
    return text;
  };
  const std::string records =
      "column\t__index__\tFloat64\t8\ncolumn\tRecord ID\tFloat32\t8\ncolumn\tVoltage(V)\t"
      "Float32\t8\ncolumn\tCurrent(mA)\tFloat32\t8\ncolumn\tTemperature(C)\tFloat32\t8\n"
      "__index__,Record ID,Voltage(V),Current(mA),Temperature(C)\n0,1,3,0,25\n10,2,3.25,0,25\n"
      "20,3,3.5,100,25\n";
  const ShapeFile files[] = {
      {"cycles, steps and records", nested("", ','), records,
       warning + "its lines are nested in 3 levels, each under a line of names: the 8 row(s) "
                 "under the names on line 3 read, the levels named on lines 1 and 2 passed "
                 "over (8 line(s))\n"},
      {"cycles, steps and records under a sep= line", nested("sep=;\n", ';'), records,
       warning + "its lines are nested in 3 levels, each under a line of names: the 8 row(s) "
                 "under the names on line 4 read, the levels named on lines 2 and 3 passed "
                 "over (8 line(s))\n"},
      // A units row indented under the names fits under them: no level of its own.
      {"an indented units row", "Time,U,I\n,V,A\n0,1,2\n1,3,4\n", "__index__,U,I\n0,1,2\n1,3,4\n",
       warning + "line 2 (, V, A) was taken for units under the names and left out\n"},
      // A distribution simulator's regulator log, its events written between the rows.
      {"notes among the rows",
       "Time,Tap,V\n0,0,120\n1,0,121\nRegulator Reg1 tap change\n2,1,122\n3,1,123\n"
       "Regulator Reg1 tap change\n4,2,124\n",
       "column\t__index__\tFloat64\t5\ncolumn\tTap\tFloat32\t5\ncolumn\tV\tFloat32\t5\n"
       "__index__,Tap,V\n0,0,120\n1,0,121\n2,1,122\n3,1,123\n4,2,124\n",
       warning + "passed over 2 line(s) among the rows that are no rows of the table, the first "
                 "line 4: 'Regulator Reg1 tap change'\n"},
      {"notes padded to the table's width beside stamps, one at the end",
       "Time,V\n2024-01-01 00:00:00,1\nRegulator Reg1 tap change,\n2024-01-01 00:00:10,2\n"
       "End of simulation\n",
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t2\ncolumn\tV\t"
       "Float32\t2\n__index__,V\n0,1\n10,2\n",
       warning + "passed over 2 line(s) among the rows that are no rows of the table, the first "
                 "line 3: 'Regulator Reg1 tap change,'\n"},
      // Words in every field of a row are a row of the table, as before.
      {"a row of words as wide as the table", "Time,Tap,V\n0,0,120\nno,tap,change\n1,0,121\n",
       "__index__,Time,Tap,V\n0,0,0,120\n1,,,\n2,1,0,121\n",
       warning + "blanked 3 non-numeric value(s)\n"},
      // A phasor measurement file without names: its first line is its first row, the columns
      // named by their places, and the column offered because it rises says so.
      {"no names, the fourth column rising",
       "1,120.5,0.5,1700000000.00,59.5\n2,120.25,7.5,1700000000.25,59.75\n"
       "1,120.5,3.5,1700000000.5,59.5\n2,120,21.5,1700000000.75,59.75\n",
       "column\t__index__\tFloat64\t4\ncolumn\tcolumn_1\tFloat32\t4\ncolumn\tcolumn_2\tFloat32\t4\n"
       "column\tcolumn_3\tFloat32\t4\ncolumn\tcolumn_5\tFloat32\t4\n"
       "__index__,column_1,column_2,column_3,column_5\n1700000000,1,120.5,0.5,59.5\n"
       "1700000000.25,2,120.25,7.5,59.75\n",
       warning +
           "'column_4' is offered only because its values rise from row to row; the file has no "
           "line of names to say which column is time. It was taken as the time.\n" +
           warning +
           "its first line holds numbers alone and was read as a row: its columns are named "
           "column_1 to column_5\n"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(write("export.csv", file.content), file.values, file.messages);
  }
  // The time question offers the records' columns and says beside them which level they are.
  CSVLoader loader(write("export.csv", nested("", ',')));
  const TimeColumnRequired asked = question(loader.load());
  EXPECT_EQ(asked.sample->names(), (std::vector<std::string>{"Record ID", "Time(s)", "Voltage(V)",
                                                             "Current(mA)", "Temperature(C)"}));
  EXPECT_EQ(asked.suggestion, TimeChoice("Time(s)"));
  EXPECT_EQ(asked.file_note,
            "Its lines are nested in 3 levels, each under a line of names: the 8 row(s) under "
            "the names on line 3 read, the levels named on lines 1 and 2 passed over (8 "
            "line(s)).");
}

// A building-simulation weather file reads as its format names its rows, as .epw and renamed
// .csv alike: the calendar fields are the time, each row stamped at the end of its interval
// (hour 1 is the hour that ends at 01:00, hour 24 ends at the next midnight, a minute of 0 is
// the whole hour), the flags text is left out, a value the format counts as missing is a gap,
// and only what went wrong is told; one answer on both paths.
TEST_F(CsvLoading, AWeatherFileReadsAsItsFormatNamesItsRowsOnBothPaths) {
  using formats::csv::fixtures::epw_header;
  using formats::csv::fixtures::epw_row;
  const std::string hourly = epw_header + epw_row(1, 1, 60, 21.5, 0) + epw_row(1, 2, 60, 99.9, 5) +
                             epw_row(1, 24, 60, 20, 7);
  const std::string hourly_values =
      "start_time=1593565200\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\n"
      "column\tDry Bulb Temperature (°C)\tFloat32\t3\n";
  const std::string hourly_rows =
      "\n0,21.5,-5,80,81000,0,0,250,0,0,0,0,0,0,0,270,"
      "3.0999999046325684,5,5,16,77777,9,1000000000,5,0.10000000149011612,"
      "0,88,0.20000000298023224,0,0\n3600,,-5,";
  struct Case {
    const char* what;
    const char* name;
    std::string content;
    std::vector<std::string> holds;  // in the eager dump
    std::string messages;
  };
  const Case cases[] = {
      {"an hourly file", "weather.epw", hourly, {hourly_values, hourly_rows, "\n82800,20,"}, ""},
      {"the same renamed .csv", "weather.csv", hourly, {hourly_values, hourly_rows}, ""},
      {"a minute of 0 for the whole hour",
       "weather.epw",
       epw_header + epw_row(1, 1, 0, 1, 0) + epw_row(1, 2, 0, 2, 0),
       {"start_time=1593565200\t", "\n3600,2,"},
       ""},
      {"half hours",
       "weather.epw",
       epw_header + epw_row(1, 1, 30, 1, 0) + epw_row(1, 1, 60, 2, 0) + epw_row(1, 2, 30, 3, 0),
       {"start_time=1593563400\t", "\n0,1,", "\n1800,2,", "\n3600,3,"},
       ""},
      // A typical year, each month from a year of its own: read as one year, said.
      {"a typical year",
       "weather.epw",
       epw_header + "2011,7" + epw_row(1, 1, 60, 1, 0).substr(6) + "2003,8" +
           epw_row(1, 1, 60, 2, 0).substr(6) + "2017,9" + epw_row(1, 1, 60, 3, 0).substr(6),
       {"start_time=1309482000\t", "\n2678400,2,", "\n5356800,3,"},
       "warning: weather.epw: its rows are a typical year, its months taken from the years 2003 "
       "to 2017, and were read as the year 2011\n"},
      {"header records without rows",
       "weather.epw",
       epw_header,
       {},
       "error: Failed to load CSV file: the weather file holds no rows under its 8 header "
       "lines\n"},
      {"an hour past the day",
       "weather.epw",
       epw_header + epw_row(1, 1, 60, 1, 0) + epw_row(1, 25, 60, 2, 0) + epw_row(1, 3, 60, 3, 0),
       {"\n0,1,", "\n,2,", "\n7200,3,"},
       "warning: weather.epw: 1 row(s) whose calendar numbers do not read have no time stamp, "
       "the first at line 10: '2020 7 1 25 60'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = write(c.name, c.content);
    const Dump eager = dump(path, false);
    for (const auto& held : c.holds) EXPECT_THAT(eager.text, ::testing::HasSubstr(held));
    EXPECT_EQ(eager.messages, c.messages);
    expect_paths_agree(eager, dump(path, true));
  }
  // Under another extension the step says what opens it; a .epw that is no weather file is
  // refused as one, with the step of the table it is.
  EXPECT_THAT(dump(write("weather.txt", hourly), false).text,
              ::testing::EndsWith("Unsupported file type: .txt: it looks like an EnergyPlus "
                                  "weather file; rename it as .epw to open it\n"));
  EXPECT_THAT(dump(write("export.epw", "Time,V\n0,1\n1,2\n"), false).text,
              ::testing::EndsWith("export.epw: it looks like a text table; save or rename it as "
                                  ".csv to open it\n"));
  // Records of many widths over rows without names and with a text of codes, where one record
  // is not a weather file's: read as the table below them, told.
  std::string misnamed = hourly;
  misnamed.replace(misnamed.find("DATA PERIODS"), 12, "DATA PERIOD");
  EXPECT_THAT(dump(write("records.csv", misnamed), false).messages,
              ::testing::HasSubstr("lines 1 to 8 above the table were passed over"));
}

// The real exports behind these shapes, where the machine holds them (test::real_file): each
// reads as its writer meant, the same on both paths.
TEST_F(CsvLoading, RealExportsReadAsTheirWritersMeantOnBothPaths) {
  const struct {
    const char* name;
    std::vector<std::string> holds;       // in the eager dump
    std::vector<std::string> told;        // among its messages
    std::vector<std::string> never_told;  // in none of them
  } files[] = {
      {"solargis_TS60_pytest.csv",
       {"column\t__index__\tFloat64\t10944\n", "column\tGHI\tFloat32\t10944\n",
        "column\tPWAT\tFloat32\t10944\n"},
       {"lines 1 to 56 above the table were passed over"},
       {"error"}},
      {"biologic_MB_CE1_short10k.csv",
       {},
       {"No valid data columns found; the file seems to be separated by ';': add a first line "
        "sep=;\n"},
       {"above the table", "hold no table"}},
      {"fhimcpt_measurement.csv",
       {},
       {"No valid data columns found; the file seems to be separated by ';': add a first line "
        "sep=;\n"},
       {"above the table", "hold no table"}},
      {"bug_10283.csv",
       {"column\t__index__\tFloat64\t288\ncolumn\tRUNNO\tFloat32\t288\n"},
       {"it is a report of records: the 288 row(s) of its table under the names on line 2 were "
        "read, without the four fields that open each record, its notes passed over; 1 more "
        "table(s) follow, under the names on line(s) 291, not read"},
       {"error"}},
      {"16857.csv",
       {"column\t__index__\tFloat64\t210\ncolumn\tintCol\tFloat32\t210\n"},
       {},
       {"above the table", "error"}},
  };
  // The paths may tell the same messages in another order: a warning on demand waits for the
  // read of the rows it is of.
  const auto in_order = [](Dump dump) {
    std::vector<std::string> lines;
    std::istringstream in(dump.messages);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    dump.messages = fmt::format("{}\n", fmt::join(lines, "\n"));
    return dump;
  };
  std::size_t read = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const auto real = trazzo::test::real_file(file.name);
    if (!real) continue;
    const std::filesystem::path& path = *real;
    ++read;
    const Dump eager = dump(path, false);
    for (const auto& held : file.holds) EXPECT_THAT(eager.text, ::testing::HasSubstr(held));
    for (const auto& told : file.told) EXPECT_THAT(eager.messages, ::testing::HasSubstr(told));
    for (const auto& never : file.never_told)
      EXPECT_THAT(eager.messages, ::testing::Not(::testing::HasSubstr(never)));
    expect_paths_agree(in_order(eager), in_order(dump(path, true)));
  }
  if (read == 0) GTEST_SKIP() << "this machine holds none of the real exports";
}

// A column of text times opened on demand gets every value, the kind and the notes that its whole
// load gets where the cell that decides its kind is the first row of the second window the open
// reads or of a late one: a clock that passes 24:00 there is an elapsed time, a clock's one typo
// past 25:00 a blank cell, a second typo or one right after 23:00 makes durations. A change to
// the file after the open is refused.
TEST_F(CsvLoading, TextTimesDecidedAtAWindowsFirstRowReadOnDemandAsWhole) {
  constexpr std::size_t rows = 130'000;
  constexpr double day = 86'400;
  // Rows of one length, long with the zeros before each V, so that each window holds few.
  const auto clock_text = [](double seconds) {
    const auto whole = static_cast<long>(std::floor(seconds));
    return fmt::format("{:02}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
  };
  const auto content = [&](const std::function<std::string(std::size_t)>& clock) {
    std::string text = "Time,Clock,V\n";
    const std::string zeros(400, '0');
    for (std::size_t r = 0; r < rows; ++r)
      text += fmt::format("2024-01-0{} {},{},{}{:06}\n", 2 + r / 86'400,
                          clock_text(static_cast<double>(r % 86'400)), clock(r), zeros, r);
    return text;
  };
  // The first rows of the windows the open reads.
  std::vector<std::size_t> window_starts;
  {
    const auto path = write("windows.csv", content([](std::size_t) { return "00:00:00"; }));
    std::size_t read = 0;
    std::make_shared<const CsvFrame>(formats::csv::CsvFile::open(path), CsvFrame::Options{})
        ->read_windows({data::col("V")}, [&](const data::Dataset& window) {
          window_starts.push_back(read);
          read += window.row_count();
        });
    ASSERT_EQ(read, rows);
    ASSERT_GE(window_starts.size(), 3u) << "the file is read in one or two windows";
  }
  enum class Cells { passing_a_day, one_typo, two_typos, typo_after_23 };
  const std::string durations = "column(s) 'Clock' of durations read as seconds";
  const struct {
    const char* what;
    Cells cells;
  } cases[] = {{"a clock passing 24:00", Cells::passing_a_day},
               {"a clock with one typo", Cells::one_typo},
               {"a clock with two typos", Cells::two_typos},
               {"a clock with one typo right after 23:00", Cells::typo_after_23}};
  const trazzo::test::FileChange change = [] {
    for (const trazzo::test::FileChange& change : trazzo::test::file_changes())
      if (change.seen == trazzo::test::ChangeSeen::changed) return change;
    throw std::logic_error("no change of the file's bytes");
  }();
  for (const auto& c : cases)
    for (const std::size_t at : {window_starts[1], window_starts.back()}) {
      SCOPED_TRACE(fmt::format("{}, deciding at data row {}", c.what, at + 1));
      // The seconds of the clock at row r whose row `at - 1` holds `before`.
      const auto clock_at = [at](std::size_t r, double before) {
        return std::fmod(before + 2 * day + static_cast<double>(r) - static_cast<double>(at - 1),
                         day);
      };
      const auto clock = [&](std::size_t r) -> std::string {
        switch (c.cells) {
          case Cells::passing_a_day:
            return clock_text(day + (static_cast<double>(r) - static_cast<double>(at)) / 2);
          case Cells::two_typos:
            if (r == 100) return "26:00:00";
            [[fallthrough]];
          case Cells::one_typo:
            return r == at ? "25:10:00" : clock_text(clock_at(r, 12 * 3600));
          case Cells::typo_after_23:
            return r == at ? "25:10:00" : clock_text(clock_at(r, day - 1));
        }
        return {};
      };
      const std::string told =
          c.cells == Cells::one_typo
              ? fmt::format(
                    "1 cell(s) of 'Clock' that hold no time of day left blank, the first "
                    "'25:10:00' at data row {}",
                    at + 1)
              : durations;
      // The value at `at` as the dump writes it: blank, or the duration.
      const std::string value_at = c.cells == Cells::one_typo        ? ""
                                   : c.cells == Cells::passing_a_day ? "86400"
                                                                     : "90600";
      std::filesystem::remove(folder.path() / "clock.csv");
      const auto path = write("clock.csv", content(clock));
      warnings.clear();
      const Dump eager = dump(path, false);
      EXPECT_THAT(eager.messages, ::testing::HasSubstr(told));
      const std::size_t table = eager.text.find("\n__index__,Clock,V\n");
      ASSERT_NE(table, std::string::npos) << eager.text.substr(0, 400);
      std::size_t line = table + 1;
      for (std::size_t r = 0; r <= at; ++r) line = eager.text.find('\n', line) + 1;
      EXPECT_EQ(eager.text.substr(line, eager.text.find('\n', line) - line),
                fmt::format("{},{},{}", at, value_at, at));
      const Dump on_demand = dump(path, true);
      // Compared whole, past the first line that names the path: the dumps are long.
      EXPECT_TRUE(on_demand.text.substr(on_demand.text.find('\n')) ==
                  eager.text.substr(eager.text.find('\n')))
          << "the dump on demand differs from the whole load's";
      EXPECT_EQ(on_demand.messages, eager.messages);

      preferences.set("lazy_load_threshold_mb", 0);
      const data::LoadResult opened = datasets(CSVLoader(path).load());
      ASSERT_EQ(opened.df_list.size(), 1u);
      const auto& lazy_df = std::get<data::LazyDatasetItem>(opened.df_list[0]).lazy_df;
      change.apply(path);
      try {
        lazy_df->select(data::col("Clock")).collect();
        ADD_FAILURE() << "the changed file was read";
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), trazzo::test::changed_note(path, change));
      }
    }
}

// A column of text durations read whole on demand, each block of rows turned into seconds as it
// is read, gets the values and the notes of the whole load: the cells left blank counted over
// every block and the first named at its data row of the table, rows a time no format reads
// dropped before it, told once; a clock's column that the open found to be durations read the
// same.
TEST_F(CsvLoading, TextDurationsReadOnDemandBlockByBlockAsTheWholeLoadReadsThem) {
  constexpr std::size_t rows = 150'000;
  const struct {
    const char* what;
    std::size_t first_seconds;
    std::vector<std::size_t> bad_times;  // rows, from 0
    std::vector<std::size_t> bad_durations;
    std::string told;
  } cases[] = {
      {"durations from the first row",
       90'000,
       {},
       {70'001, 140'000},
       "2 cell(s) of 'Total' that hold no duration left blank, the first 'nope' at data row 70002"},
      {"rows dropped before the first blank cell",
       90'000,
       {4'000, 4'001, 90'000},
       {6'000, 100'000},
       "2 cell(s) of 'Total' that hold no duration left blank, the first 'nope' at data row 5999"},
      {"a clock passing 24:00 at row 1,000", 85'401, {}, {}, "column(s) 'Total' of durations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "t,Total,V\n";
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t s = c.first_seconds + r;
      const bool bad_time = std::count(c.bad_times.begin(), c.bad_times.end(), r) > 0;
      const bool bad_duration = std::count(c.bad_durations.begin(), c.bad_durations.end(), r) > 0;
      text += fmt::format(
          "{},{},{}\n", bad_time ? "x" : fmt::format("{}.5", r),
          bad_duration ? "nope" : fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60),
          r % 977);
    }
    std::filesystem::remove(folder.path() / "total.csv");
    const auto path = write("total.csv", text);
    const Dump eager = dump(path, false);
    EXPECT_THAT(eager.messages, ::testing::HasSubstr(c.told));
    const Dump on_demand = dump(path, true);
    // Compared whole, past the first line that names the path: the dumps are long.
    EXPECT_TRUE(on_demand.text.substr(on_demand.text.find('\n')) ==
                eager.text.substr(eager.text.find('\n')))
        << "the dump on demand differs from the whole load's";
    // Told once, in a toast of its own.
    const std::size_t told = on_demand.messages.find(c.told);
    EXPECT_NE(told, std::string::npos) << on_demand.messages;
    EXPECT_EQ(on_demand.messages.find(c.told, told + 1), std::string::npos) << on_demand.messages;
  }
}

}  // namespace
}  // namespace trazzo::loaders
