// The figures of a CSV's channels read on demand, gathered a window of rows at a time in one
// pass over the file, are those of the same channels read whole by the eager path, and the
// sample that pass takes is that of a read of rows spread over the file.

#include <fstream>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/statistics.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/lazy_table.hpp"
#include "support/load_outcome.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

using trazzo::test::datasets;

// Each cell of a column as text, "null" for none.
std::vector<std::string> cells(const data::Column& column) {
  std::vector<std::string> out;
  column.visit_values([&](const auto& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if constexpr (std::is_same_v<std::decay_t<decltype(values)>, data::DatetimeValues>)
        out.push_back(!column.is_valid(i) ? "null" : fmt::format("{}", values[i].micros));
      else
        out.push_back(!column.is_valid(i) ? "null" : fmt::format("{}", values[i]));
    }
  });
  return out;
}

class LazyStatistics : public test::LoaderTest {
 protected:
  trazzo::test::TempFolder folder;
};

// Of every class of column: numbers whose sums round, numbers with blanks, numbers with bad
// cells, text, date-times, and text durations whose first rows read as times of day but whose
// later rows, in a later window, run past a day. The pass takes the sample too where every read
// gives every row, with bad cells or without; a file with a row that reads leave out (its time
// unreadable) is sampled apart. A wide note makes the file several windows long in few rows.
TEST_F(LazyStatistics, FiguresGatheredInWindowsAreThoseOfTheWholeEagerRead) {
  const struct {
    const char* what;
    bool bad_cells;
    std::optional<std::size_t> row_without_time;  // which a read leaves out
  } cases[] = {{"bad cells", true, std::nullopt},
               {"numbers without bad cells", false, std::nullopt},
               {"a row left out", true, 23456}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool bad_cells = c.bad_cells;
    const auto path = folder.path() / "windows.csv";
    constexpr std::size_t rows = 40000;  // of some 3,300 bytes: two windows and more
    {
      const std::string note(3200, 'n');
      const char* const sides[] = {"north", "south", "east"};
      std::ofstream out(path, std::ios::binary);
      out << "t,number,blanks,bad,label,when,took,note\n";
      for (std::size_t i = 0; i < rows; ++i) {
        const double number = static_cast<double>(i % 977) * 0.1 - 13.7 + (i % 5 ? 0.0 : 1e9);
        const std::string blank = i % 7 ? fmt::format("{}", static_cast<double>(i) * 0.3) : "";
        const std::string bad =
            i % 13 || !bad_cells ? fmt::format("{}", static_cast<double>(i % 101) / 3) : "x";
        const std::size_t took = i * 3;  // past 25:00 from row 30,000
        out << fmt::format(
            "{},{:.17g},{},{},{},2024-03-{:02} {:02}:{:02}:{:02},{}:{:02}:{:02},{}\n",
            c.row_without_time == i ? "?" : fmt::format("{}", static_cast<double>(i) * 0.5), number,
            blank, bad, sides[i % 3], 1 + i / 1440, i / 60 % 24, i % 60, i % 7, took / 3600,
            took / 60 % 60, took % 60, note);
      }
    }
    preferences.set("lazy_load_threshold_mb", 1024);
    const data::LoadResult eager = datasets(CSVLoader(path).load());
    preferences.set("lazy_load_threshold_mb", 0);
    const data::LoadResult lazy = datasets(CSVLoader(path).load());
    ASSERT_EQ(eager.df_list.size(), 1u);
    ASSERT_EQ(lazy.df_list.size(), 1u);
    ASSERT_TRUE(lazy.is_lazy);
    const data::Dataset& whole = *std::get<data::EagerDataset>(eager.df_list[0]).table;
    const data::PreviewSample sample = lazy.metadata_list->at(0)->preview_builder()(2000);
    const nlohmann::json stats = sample.metadata.get(data::DatasetMetadata::column_stats_key);

    std::set<std::string> numeric;
    for (const data::Field& field : whole.fields()) {
      if (field.name == data::index_column_name || !data::is_numeric(field.column->type()))
        continue;
      numeric.insert(field.name);
      SCOPED_TRACE(field.name);
      ASSERT_TRUE(stats.contains(field.name));
      const nlohmann::json& gathered = stats[field.name];
      const data::ColumnStatistics expected = data::column_statistics(*field.column);
      const auto figure = [&](const char* key) {
        return gathered[key].is_null() ? std::nullopt
                                       : std::optional<double>(gathered[key].get<double>());
      };
      EXPECT_EQ(figure("min"), expected.min);
      EXPECT_EQ(figure("max"), expected.max);
      EXPECT_EQ(figure("mean"), expected.mean);
      EXPECT_EQ(gathered["count"].get<std::size_t>(), expected.numbers);
    }
    EXPECT_EQ(numeric, (std::set<std::string>{"number", "blanks", "bad", "when", "took"}));
    EXPECT_EQ(stats.size(), numeric.size()) << stats.dump();
    EXPECT_LT(stats["blanks"]["count"].get<std::size_t>(), rows);
    EXPECT_EQ(stats["bad"]["count"].get<std::size_t>() < rows, bad_cells);
    EXPECT_GT(stats["took"]["max"].get<double>(), 25 * 3600.0) << "read as durations";
    // The sample: rows spread over the file, as a read of every 20th row (19th where a row is
    // left out) gives them.
    const auto& item = std::get<data::LazyDatasetItem>(lazy.df_list[0]);
    const std::size_t read_rows = rows - (c.row_without_time ? 1 : 0);
    const ProcessedDataset strided =
        process_preview_df(item.lazy_df->gather_every(read_rows / 2000).head(2000).collect(),
                           lazy.metadata_list->at(0)->start_time(), std::nullopt);
    ASSERT_EQ(sample.table->column_count(), strided.table->column_count());
    for (const data::Field& field : strided.table->fields()) {
      SCOPED_TRACE(field.name);
      EXPECT_EQ(cells(sample.table->column(field.name)), cells(*field.column));
    }
    EXPECT_EQ(sample.table->row_count(), 2000u);
  }
}

// A file timed by stamps, read on demand: the scan at the open left no row out (a stamp no format
// reads keeps its row, without a time), so every later read gives every row and the figures'
// pass takes the sample too, with no pass of its own.
TEST_F(LazyStatistics, AFileTimedByStampsIsSampledInTheFiguresPass) {
  constexpr std::size_t rows = 3000;
  const struct {
    const char* what;
    std::optional<std::size_t> unread_stamp;
  } cases[] = {{"every stamp read", std::nullopt}, {"a stamp unread", 1234}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = folder.path() / "stamps.csv";
    std::string text = "Time,V\n";
    for (std::size_t i = 0; i < rows; ++i)
      text += c.unread_stamp == i ? fmt::format("never,{}\n", i)
                                  : fmt::format("2024-03-{:02} {:02}:{:02}:00,{}\n", 1 + i / 1440,
                                                i / 60 % 24, i % 60, i);
    trazzo::test::write_file(path, text);
    preferences.set("lazy_load_threshold_mb", 0);
    const data::LoadResult lazy = datasets(CSVLoader(path).load());
    ASSERT_EQ(lazy.df_list.size(), 1u);
    ASSERT_TRUE(lazy.is_lazy);
    const auto* table = dynamic_cast<const LazyTable*>(
        std::get<data::LazyDatasetItem>(lazy.df_list[0]).lazy_df.get());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows_of_every_read(), rows);
  }
}

}  // namespace
}  // namespace trazzo::loaders
