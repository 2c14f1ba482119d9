#pragma once
// Lazy tables over files: a CSV file through its row index, a Parquet file through its column
// chunks, and the plan steps the loaders lay over them (time column first, time as seconds,
// column types, clean names). Nothing is read until a query runs.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/dataset_metadata.hpp"
#include "data/lazy_frame.hpp"
#include "data/load_result.hpp"
#include "formats/csv/csv_file.hpp"
#include "formats/parquet/frame.hpp"
#include "loaders/base.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/time_column.hpp"
#include "loaders/typical_year.hpp"

namespace trazzo::loaders {

// A CSV file read with fixed cell types (columns not in `types` are text; the file's joined
// column, OpenOptions::joined, is its instants). Repeated header names get a suffix ("a", "a_1").
class CsvFrame final : public data::LazyFrameLike, public data::WindowedReading {
 public:
  struct Options {
    std::map<std::string, formats::csv::CellType> types;
    formats::csv::ParseMode mode = formats::csv::ParseMode::Strict;
    // Lenient reads: the column whose unreadable cells drop their row.
    std::optional<std::string> drop_rows_with_bad;
  };
  // A column of date-time text read straight into Datetime values with `format`
  // (parse_datetime), so that its text is never held: a time column's cells as they stand, as
  // parse_datetime_series reads them, one that does not read being a bad cell; with
  // `unreadable_is_null`, a data column's cells without surrounding white space, one that does
  // not read being null (a gap in the column, not a fault of the file).
  struct InstantColumn {
    std::string format;
    bool unreadable_is_null = false;
    bool fraction_dot = false;  // a fraction after a colon gets a dot first (StampReading)
    // A whole stamp of the column: the file's last cell, when it is shorter and this stamp's
    // tail completes it, was cut while it was written and drops its row (is_cut_stamp).
    std::optional<std::string> whole_stamp;
    // The format of the cells that `format` does not read (a data column's dates day first,
    // read month first as the time axis' are): its own order where its cells call for it.
    std::optional<std::string> otherwise;
    // A time column's cell that does not read is null and counted
    // (ReadReport::unread_instants): one of its few rows in no form its format reads.
    bool unread_counted = false;
    // What kind of time the column's date-times are (text_time_kind of a data column's).
    data::TimeKind kind = {};
    // The format with the day and month of `format` the other way round, where its cells that
    // do not read are counted (unread_counted): those it reads are counted apart
    // (formats::csv::InstantReader::other_order).
    std::optional<std::string> other_order;
    // Whether `kind` is zoned as a read of every cell found them (with_zones_read): a read then
    // looks at no cell for its zone again.
    bool zone_read = false;
    // A column of two exports appended in the two orders of day and month: each part read in
    // its own, `format` that of the first.
    std::shared_ptr<const DateOrderParts> date_order_parts = nullptr;
    // The time column's: the order of its instants is noted (formats::csv::ReadReport::time_order).
    bool notes_order = false;
  };
  CsvFrame(formats::csv::CsvFile file, Options options);
  // The same file and date-time columns read with other options; the header's names are
  // shared, not worked out again.
  std::shared_ptr<const CsvFrame> with_options(Options options) const;
  // The same file and options (shared, not copied: a wide table's types are many) with the
  // named columns read as date-times too.
  std::shared_ptr<const CsvFrame> with_instant_columns(
      const std::map<std::string, InstantColumn>& columns) const;
  // The same frame, each date-time column's kind zoned where a cell of the read of every row
  // whose report is `report` wrote its zone (instant_kind).
  std::shared_ptr<const CsvFrame> with_zones_read(const formats::csv::ReadReport& report) const;

  data::Schema collect_schema() const override;
  data::Dataset run(const data::LazyQuery& query) const override;
  // Reads the requested columns; `report` receives what the read repaired. The text columns of
  // `in_blocks`, a read of every row, come as seconds of the kind of each's read, each block of
  // rows turned into seconds as soon as it is read, so that memory never holds a column's text.
  using TextInBlocks = std::map<std::string, std::shared_ptr<TextSecondsInBlocks>>;
  data::Dataset read(const data::LazyQuery& query, formats::csv::ReadReport* report,
                     const TextInBlocks& in_blocks = {}) const;
  // Through CsvFile::read_windows: a file not indexed yet is indexed as it is read.
  void read_windows(const std::vector<data::ColumnExpr>& columns,
                    const std::function<void(const data::Dataset& window)>& take) const override;
  // The rows of its row index, where no read leaves rows out: no column decides the rows, or a
  // scan of every row left none out (the file stays as scanned, or a read refuses it).
  std::optional<std::size_t> rows_of_every_read() const override;
  struct ScanResult {
    formats::csv::ReadReport report;          // what the read repaired
    std::vector<std::string> filled_columns;  // the columns holding a value, in file order
    // The whole column's read of each text column of times asked for, by name.
    std::vector<std::pair<std::string, TextTimes>> text_times;
  };
  // A text column of times of day whose whole column decides its kind (read_text_times).
  struct TextTimesColumn {
    std::string name;
    data::TimeKind first_rows_kind;
  };
  // Reads the whole file once, a window of rows at a time so that memory holds one window,
  // indexing its rows as it goes where they are not yet (CsvFile::read_windows), and reads the
  // kind of each column of `text_times` as a read of it alone gives its cells, each window's
  // cells counted as it comes (TextTimesAsTheyCome). A strict frame throws at the first bad cell.
  ScanResult scan(const std::vector<TextTimesColumn>& text_times = {}) const;
  // What a load tells of the cells of its date-time data columns that a read of this frame,
  // whose report is `report`, found in no format and left blank, and of the stamps of a zoned
  // date-time column that write no zone (unzoned_stamps_note).
  std::vector<std::string> blank_cells_notes(const formats::csv::ReadReport& report) const;
  // The cells of the date-time data column `name` that such a read read in its
  // InstantColumn::otherwise.
  UnreadTexts read_otherwise(const formats::csv::ReadReport& report, const std::string& name) const;
  // The file's data rows, as its row index counts them.
  std::size_t row_count() const { return file_.row_count(); }
  // The file's line, counting from 1, that holds the byte at `offset` (CsvFile::line_at).
  std::size_t line_at(std::uint64_t offset) const { return file_.line_at(offset); }
  // The text of the column `name` in up to `count` rows spread over the file, for looking at
  // (CsvFile::cells_spread_over); the rows are not indexed.
  std::vector<std::string> cells_spread_over(const std::string& name, std::size_t count) const {
    return file_.cells_spread_over(header_->position.at(name), count);
  }
  // Reads the named column alone as this frame reads it, leniently, a window of rows at a time,
  // handing each window to `take` until it returns false.
  void scan_column(const std::string& name,
                   const std::function<bool(const data::Column&)>& take) const;
  // The named columns of up to `count` rows from data row `first`, read leniently as this frame
  // reads them.
  data::Dataset read_rows(const std::vector<std::string>& names, std::size_t first,
                          std::size_t count) const;

 private:
  formats::csv::CsvFile file_;
  std::shared_ptr<const Options> options_;
  std::map<std::string, InstantColumn> instant_columns_;
  struct Header {
    std::vector<std::string> names;                         // the header's names, repeats suffixed
    std::unordered_map<std::string, std::size_t> position;  // of each name in names
  };
  // Each column's type as the options give it (text where they give none), by position: looked
  // up once for the frames that share the options and the header, not at every read.
  using ColumnTypes = std::vector<formats::csv::CellType>;
  CsvFrame(formats::csv::CsvFile file, std::shared_ptr<const Options> options,
           std::shared_ptr<const Header> header, std::shared_ptr<const ColumnTypes> types,
           std::map<std::string, InstantColumn> instant_columns);
  static std::shared_ptr<const Header> read_header(const formats::csv::CsvFile& file);
  static std::shared_ptr<const ColumnTypes> types_of(const Options& options, const Header& header);
  // How the column at `position` of the header is read.
  formats::csv::ColumnRequest request_for(std::size_t position) const;
  // The read of `columns` (every column, in file order, where none are given), and the
  // columns it hands back: the read's first, the column that decides the rows may follow.
  struct Request {
    formats::csv::ReadRequest read;
    std::vector<data::ColumnExpr> wanted;
    std::map<std::string, data::TimeKind> text_seconds;  // the kinds of CsvFrame::read's in_blocks
  };
  Request request_of(const std::optional<std::vector<data::ColumnExpr>>& columns) const;
  data::Dataset dataset_of(formats::csv::ReadResult& result, const Request& request) const;
  // Gives each Instant column of `request` its reader.
  void add_instant_readers(formats::csv::ReadRequest& request) const;
  // The column whose cells may drop their row, which therefore takes part in every read so that
  // every column loses the same rows: the lenient drop column, else a column that drops a cut
  // last stamp.
  std::optional<std::string> row_column() const;
  // The kind of time the date-time column `name` is read as; none for another column. Given the
  // report of a read, zoned where a cell it read writes its zone.
  data::TimeKind instant_kind(const std::string& name) const;
  data::TimeKind instant_kind(const std::string& name,
                              const formats::csv::ReadReport& report) const;

  std::shared_ptr<const Header> header_;
  std::shared_ptr<const ColumnTypes> types_;
  mutable std::atomic<bool> scan_left_no_row_out_ = false;
};

// The format of a lazy text time column that takes the forms its stamps further down are written
// in (covering_format), found from the whole column by `find` the first time it is asked for;
// reads that ask at once may each find it, and keep the first found.
class CoveringForms {
 public:
  explicit CoveringForms(std::function<std::optional<std::string>()> find)
      : find_(std::move(find)) {}
  std::optional<std::string> format() const;

 private:
  std::function<std::optional<std::string>()> find_;
  mutable std::mutex mutex_;
  mutable std::optional<std::optional<std::string>> found_;
};

// One column of a LazyTable.
struct LazyColumn {
  std::string name;
  std::optional<std::string> source;  // none: the row number (0, 1, 2, ...)
  std::optional<data::DataType> cast;
  bool strict = false;
  // Date-time (or text read with `format`) as seconds since `start`, measured in seconds.
  struct TimeConversion {
    std::optional<std::string> format;
    data::Instant start;
    std::optional<std::string> otherwise;  // as InstantColumn::otherwise
    // Called after a read of every row, given the rows of a text column that `format` left
    // without a time (none where the source made the times), those read in `otherwise`, how its
    // stamps read write their zone and the column's seconds.
    std::function<void(const UnreadTexts& unread, const UnreadTexts& read_otherwise,
                       const data::StampZones& zones, const data::Column&)>
        every_row_read = nullptr;
    bool fraction_dot = false;  // as InstantColumn::fraction_dot, for `format`
    // Where a stamp does not read in `format`: the column's forms, which may read it.
    std::shared_ptr<const CoveringForms> covering = nullptr;
    // A column of two exports appended in the two orders of day and month: each part read in
    // its own, `format` none of them.
    std::shared_ptr<const DateOrderParts> date_order_parts = nullptr;
    // What kind of time text read with `format` is (text_time_kind of a data column's).
    data::TimeKind kind = {.of = data::TimeKind::Of::DateTime};
    // A data column's: a cell of blanks alone holds nothing, a gap that is not counted among
    // those `format` left without a time.
    bool blanks_are_gaps = false;
  };
  std::optional<TimeConversion> time;
  // Text durations or times of day as seconds, of this kind in the first rows; the whole
  // column decides its kind (TextTimesOnDemand, which the table gives it).
  std::optional<data::TimeKind> text_times;
  std::shared_ptr<const TextTimesOnDemand> text_times_read;
  // The whole column's kind and the cells it left, where the open read every row of its text
  // (its seconds not kept): the kind needs no read of its own.
  std::shared_ptr<const TextTimes> text_times_at_open;
  // The column of times of day beside this one's dates, read with them as one column of
  // date-times (a later pair: later_pair_stamps).
  std::optional<std::string> times_source;
};
// Each of `pairs` one column of `columns`: its dates' column named after both and given the
// times' column as its times_source, the times' own column dropped.
void join_later_pairs(std::vector<LazyColumn>& columns, const std::vector<LaterJoin>& pairs);

// The instants of a date-time column as seconds since `zero`, NaN for a null row.
std::vector<double> seconds_values(const data::Column& instants, data::Instant zero);
// A date-time column as seconds since `zero`, measured in seconds; null rows stay null.
data::ColumnPtr seconds_since(const data::Column& instants, data::Instant zero);

// A date-time column, or text read with `conversion.format` (a stamp it does not read with the
// column's covering forms, where it has them), as seconds since `conversion.start`, measured in
// seconds; a cell that does not read is a gap, told in `unread` when given (its row that of
// `column`), and one read in `conversion.otherwise` is told in `read_otherwise` when given. The
// seconds are of `conversion.kind`, zoned where a stamp read of text writes its zone (told in
// `zones` when given). `column` holds every `every`th row of the source from `first_row`, where
// the conversion reads each part of the column in its own order (TimeConversion::date_order_parts).
data::ColumnPtr time_as_seconds(const data::Column& column,
                                const LazyColumn::TimeConversion& conversion,
                                UnreadTexts* unread = nullptr,
                                UnreadTexts* read_otherwise = nullptr,
                                data::StampZones* zones = nullptr, std::size_t first_row = 0,
                                std::size_t every = 1);

// A read of the time axis (the first column, where it is date-times) reads a typical year as one
// year (read_as_one_year). The first read of every row of the time axis tells what the whole axis
// shows of the file `told_as`, where one is given: a typical year, and what time_axis_note tells
// where the open did not tell it.
class LazyTable final : public data::LazyFrameLike {
 public:
  LazyTable(data::LazyFramePtr source, std::vector<LazyColumn> columns, std::string told_as = {});

  data::Schema collect_schema() const override;
  data::Dataset run(const data::LazyQuery& query) const override;

  const data::LazyFramePtr& source() const { return source_; }
  const std::vector<LazyColumn>& columns() const { return columns_; }

  // The open read only the first rows and told nothing of the time axis (time_axis_note): the
  // first read of every row tells it.
  void tell_axis_once_read() const;

  // Whether the source reads in windows (data::WindowedReading), so that read_windows can.
  bool reads_in_windows() const;
  // Where the source reads in windows: the rows of every read, where it knows them without a
  // read (data::WindowedReading::rows_of_every_read).
  std::optional<std::size_t> rows_of_every_read() const;
  // Hands `take` the named columns, as `run` reads them, of each window of rows in turn, in one
  // pass over the source (data::WindowedReading): columns of a file larger than memory read
  // together at the cost of one column. Not the time axis, which is read whole. Text times
  // whose kind the whole column decides are read whole first, in one read. Given `sample`, the
  // same pass takes every `sample.every`-th row of every column, at most `sample.count` of them,
  // and gives them back as gather_every(every).head(count) reads them, where the source's reads
  // give every row (rows_of_every_read) and the pass met one.
  struct Sample {
    std::size_t every = 1;
    std::size_t count = 0;
  };
  std::optional<data::Dataset> read_windows(
      const std::vector<std::string>& names,
      const std::function<void(const data::Dataset& window)>& take,
      std::optional<Sample> sample = std::nullopt) const;

 private:
  // What a read of `wanted` asks of the source: the column of each wanted one, and the query
  // (every row) with the instants of the columns the source reads as seconds, parallel to it.
  struct SourceRead {
    std::vector<const LazyColumn*> plan;
    data::LazyQuery query;
    std::vector<std::optional<data::Instant>> seconds_since;
    // A CSV read of every row: its text columns of times read as seconds block by block, by
    // source column, where no read of the whole column must decide their kind first.
    CsvFrame::TextInBlocks text_in_blocks;
  };
  SourceRead source_read_of(const std::vector<data::ColumnExpr>& wanted) const;
  // Whether the source turns `column`'s date-times into seconds as it reads them.
  bool read_as_seconds(const LazyColumn& column) const;
  // The values of `column`, from the source's fields of `read` from `next` on (moved past
  // them), as `run` of `whole` makes them; none: a window of the rows from `first_row`.
  data::ColumnPtr values_of(const LazyColumn& column, const data::Dataset& read, std::size_t& next,
                            const data::LazyQuery* whole, std::size_t first_row = 0,
                            const TextSecondsInBlocks* in_blocks = nullptr) const;
  // The columns `wanted` of `query`, made of the source's `read` of them (none: no source
  // column is wanted), of `rows` rows.
  data::Dataset made_of(const std::vector<data::ColumnExpr>& wanted, const SourceRead& source_read,
                        const data::Dataset* read, std::size_t rows,
                        const data::LazyQuery& query) const;
  void tell_whole_axis(const data::ColumnPtr& axis, std::optional<double> start,
                       const std::optional<TypicalYear>& typical_year) const;

  data::LazyFramePtr source_;
  std::vector<LazyColumn> columns_;
  data::Schema source_schema_;
  std::unordered_map<std::string, std::size_t> positions_;  // column name -> index in columns_
  std::unordered_map<std::string, data::DataType> source_types_;  // source column name -> type
  std::string told_as_;
  mutable std::mutex axis_mutex_;
  mutable bool whole_axis_told_ = false;
  mutable bool axis_note_due_ = false;  // the open left time_axis_note to the whole axis
};

// Every column of the frame as it stands.
std::vector<LazyColumn> pass_through(const data::Schema& schema);
// The plan's column first, or a row-number column in front.
std::vector<LazyColumn> move_time_first(std::vector<LazyColumn> columns, const TimeChoice& plan);

// Turns a date-time first column (or a text one with `fmt`) into seconds from its first row;
// returns the time metadata (start_time, is_datetime), or none when nothing was converted.
// `first_rows`, when given, holds the source's first rows as stored, already read. Given
// `unread`, a text one without `fmt` whose first rows one format reads, or all but a few of
// (series_reading), is read in that format, a stamp it does not read being a row without a
// time; those of the first rows are told in `unread`.
std::optional<data::DatasetMetadata> lazy_time_to_seconds(
    std::vector<LazyColumn>& columns, const data::LazyFramePtr& source,
    std::optional<std::string> fmt, const data::DatasetPtr& first_rows = nullptr,
    UnreadTexts* unread = nullptr);

// Date-time data columns as seconds since the time axis' first instant when time is a
// date-time (`start`, else the start lazy_time_to_seconds gave the time column), else since
// 1970-01-01 UTC: 64-bit seconds, which keep steps of a second (and much less) that 32-bit Unix
// seconds would merge.
void datetime_data_to_seconds(std::vector<LazyColumn>& columns, const data::Schema& schema,
                              std::optional<data::Instant> start = std::nullopt);

// A collected slice of a lazy table (time column first) in the dataset form, measured from
// `original_start_time` when given; `time_metadata` overrides the metadata it gives.
ProcessedDataset process_preview_df(const data::Dataset& raw,
                                    std::optional<double> original_start_time,
                                    const std::optional<data::DatasetMetadata>& time_metadata);

// What the lazy paths of the CSV and Parquet loaders share once the lazy table is built.
struct LazyLoad {
  std::shared_ptr<const LazyTable> table;
  std::optional<data::DatasetMetadata> time_metadata;
  UnreadTexts unread_times;           // of the whole time column, told
  bool unread_of_first_rows = false;  // unread_times counts the first rows only, and says so
};
data::LoadResult finish_lazy_load(const LazyLoad& load, const std::filesystem::path& path,
                                  double file_size_mb, std::string display_name, double started_ms);

// Column names with blanks and double quotes stripped (names that collide get a suffix).
void clean_column_names(std::vector<LazyColumn>& columns);

}  // namespace trazzo::loaders
