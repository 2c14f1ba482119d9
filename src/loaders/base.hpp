#pragma once
// What every format loader is: built from one file path, it reads the file eagerly or lazily
// and returns its datasets in the common form (`__index__` first, 32-bit float channels; those
// that hold times in 64-bit seconds).

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "data/load_result.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {

struct ProcessedDataset;

// Where a load ends: the datasets read, or the question about the time column it stopped at.
using LoadOutcome = std::variant<data::LoadResult, TimeColumnRequired>;

class BaseFileLoader {
 public:
  // Reads the file's size once; reads no content.
  explicit BaseFileLoader(std::filesystem::path file_path);
  virtual ~BaseFileLoader() = default;
  BaseFileLoader(const BaseFileLoader&) = delete;
  BaseFileLoader& operator=(const BaseFileLoader&) = delete;

  const std::filesystem::path& file_path() const { return file_path_; }
  double file_size_mb() const { return file_size_mb_; }

  // The display name of the loader's dataset, honouring the naming preference.
  virtual std::string display_stem() const;
  // True when the file is strictly larger than the preference `lazy_load_threshold_mb`.
  virtual bool should_use_lazy_loading() const;
  virtual bool supports_lazy_loading() const = 0;
  // The two paths of a load, each ending in the file's datasets or in the question about the
  // time column (of loaders of generic tables); a file that cannot be read throws.
  virtual LoadOutcome load_normal() = 0;
  virtual LoadOutcome load_lazy() = 0;
  // The lazy path for large files of loaders that have one, else the eager path.
  LoadOutcome load();
  // The result of a file read eagerly into one table.
  data::LoadResult eager_result(data::DatasetPtr table, data::DatasetMetadata metadata) const;
  // The same of a processed table, its time note told (warn_time_axis).
  data::LoadResult eager_result(ProcessedDataset processed) const;

  // The time-column state of loaders of generic tables; none for the others.
  virtual TimeColumnResolver* time_resolver() { return nullptr; }

 protected:
  double file_size_mb_ = 0.0;

 private:
  std::filesystem::path file_path_;
};

// A table in which no column besides time holds a value under a usable name.
struct NoDataColumns : std::invalid_argument {
  NoDataColumns() : std::invalid_argument("No valid data columns found") {}
};
// No data column is left once those that do not convert to numbers are left out.
struct NoProcessedColumns : std::invalid_argument {
  NoProcessedColumns() : std::invalid_argument("No columns could be processed successfully") {}
};
// The same, saying so where a column of the file is the time (`plan`).
std::invalid_argument no_processed_column(const TimeChoice& plan);

struct ProcessedDataset {
  data::DatasetPtr table;
  data::DatasetMetadata metadata;
  // What time_axis_note tells of the time axis, then what a load tells of the dates of its data
  // columns (either_way_note).
  std::string time_note;
};

// Brings a raw table whose first column is time into the dataset form, with its metadata
// (`start_time`, `is_datetime`). Throws TimeParseError for a text time column no format reads
// and NoDataColumns when no data column is usable. `time_in_seconds` is the time metadata of a
// table whose date-time column the read has already turned into seconds from its first row.
// `month_first_dates`: the time axis' dates were read month first, as its data columns of
// date-time text then are (datetime_data_formats). `unread_times`: the rows of a date-time time
// column that the read left without a time, told as those of a text one. A table handed over
// (moved) gives up each raw column as soon as it is converted. The data columns left out are
// told after `told_as` where given (warn_not_numeric).
ProcessedDataset process_dataframe(data::Dataset df,
                                   const std::optional<std::string>& datetime_format = {},
                                   const std::optional<data::DatasetMetadata>& time_in_seconds = {},
                                   bool month_first_dates = false,
                                   const UnreadTexts& unread_times = {},
                                   std::string_view told_as = {});

// What a finished time axis (seconds, NaN for a row without a time) shows that the file's writer
// cannot have meant: rows side by side at one time, three or more (a day of rows at its date, a
// year at its year) or two at a time in a quarter of the rows or more (every time written
// twice), and times that go back (a staircase of source years). Rows count from 1 as
// the table holds them ("data row"); `datetime_start`, the Unix seconds of a date-time axis' zero,
// names its times as date-times. Empty when there is nothing to tell.
std::string time_axis_note(std::span<const double> seconds, std::optional<double> datetime_start);
// What a load tells of the rows of a text time column that no format reads (UnreadTexts),
// which have no stamp: the count, the first one's data row and text.
std::string unread_times_note(const UnreadTexts& unread);
// What a load tells of the rows of units under the names that it left out, the `first` to the
// `last` (`row` naming them: "line", "row"), the fields of the first `units`.
std::string units_left_out_note(std::string_view row, std::size_t first, std::size_t last,
                                const std::vector<std::string>& units);
// What a load tells of the rows of a time column of stamps stored as such (Parquet TIMESTAMP,
// INT96, DATE) that hold none (null; NaN seconds): the count and the first one's data row. None
// where every row has one.
std::optional<std::string> missing_stamps_note(const data::Column& time);
// Tells `note` (time_axis_note) of the file `told_as`, where there is one.
void warn_time_axis(std::string_view told_as, const std::string& note);

// A Float64 time axis with its repeated values made distinct (data::separate_repeated_times),
// as every path that makes a file's time axis gives it; the column itself when none repeats.
data::ColumnPtr with_distinct_times(data::ColumnPtr index);

// True for a text column that holds bit strings as DuckDB writes its BIT type ("0101"): every
// value the same number (two or more) of 0 and 1 digits, at least one with a leading 0. Read
// as numbers they would be wrong ("0101" is not 101), so such columns are left out.
bool holds_bit_strings(const data::Column& column);

// True for a text column whose present values, blank ones aside, are all numbers (at least one):
// as a time column it is read as those numbers on both paths, not as stamps.
bool holds_only_numbers(const data::Column& text);

struct FileNamingMode {
  std::string id;
  std::string label;
  std::string example;
};
const std::vector<FileNamingMode>& file_naming_modes();

// The dataset name for `file_path` in the naming mode (the preference `file_naming_mode`
// when none): the base name (the stem by default) with parent or grandparent folder names.
std::string format_display_name(const std::filesystem::path& file_path,
                                const std::optional<std::string>& base_name = {},
                                const std::optional<std::string>& mode = {});

}  // namespace trazzo::loaders
