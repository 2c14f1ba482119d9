#pragma once
// Generic CSV tables: a `sep=` first line honoured, the time column chosen from a text sample,
// every column's type fixed before the full read, bad cells blanked when the strict read fails.

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

#include "formats/csv/csv_file.hpp"
#include "loaders/base.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/csv_shapes.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/lazy_table.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {

class CSVLoader : public BaseFileLoader {
 public:
  explicit CSVLoader(std::filesystem::path file_path)
      : BaseFileLoader(std::move(file_path)), time(*this) {}

  bool supports_lazy_loading() const override { return true; }
  LoadOutcome load_normal() override;
  LoadOutcome load_lazy() override;
  TimeColumnResolver* time_resolver() override { return &time; }

  TimeColumnResolver time;

 private:
  struct Setup {
    // The file with the plan's column types, its data columns of date-time text read as
    // date-times.
    std::shared_ptr<const CsvFrame> strict;
    // The time column is date-time text, its stamps read straight into instants (stamp_frame),
    // as parse_datetime_series reads its sample.
    bool time_stamps = false;
    std::size_t time_position = 0;  // of that time column among the file's columns
    bool fraction_dot = false;      // its stamps read with a dot before a fraction after a colon
    std::string time_format;        // the format that reads its stamps in the first rows
    data::TimeKind time_kind;       // the unit and zone its stamps write (stamps_read_in)
    // That format reads all but a few of them: the others are rows without a time, told.
    bool time_gaps = false;
    std::size_t unread_in_sample = 0;  // those of the first rows
    // The data columns of date-time text whose first rows read month first too, so read where
    // the time column's stamps are.
    std::map<std::string, CsvFrame::InstantColumn> month_first_data;
    // The order each of them is read in beside a time axis not read month first
    // (data_date_order), where there is something to tell of it.
    std::map<std::string, DataDateOrder> either_way_orders;
    // The first rows as text, read again when asked: the sample of a wide file holds as many
    // columns as its table, so it is not kept through the read of the whole file.
    std::shared_ptr<const CsvFrame> sample_frame;
    std::size_t sample_rows = SAMPLE_ROWS;  // fewer when the file's last line was cut
    data::DatasetPtr header_sample() const;
    // The columns of the sample that hold a value in it, in its order.
    std::vector<std::string> filled_in_sample;
    // The formats that may read the whole time column, in the order whole_file_format weighs
    // them: those of the eager parse, then every other that reads the first rows (a month-first
    // form where day first read them).
    std::vector<std::string> whole_file_formats() const;
    // The time column's first stamp, which tells a last stamp cut short (is_cut_stamp).
    std::optional<std::string> whole_stamp;
    TimeChoice plan;
    std::string time_label;  // the plan's time column as the user reads it (column_label)
    std::optional<std::string> numeric_time_column;  // the time column when its cells are numbers
    bool numbers_as_names = false;               // its first line, numbers alone, was read as a row
    std::optional<std::string> time_split_note;  // told once the file has loaded
  };
  // The file's shapes (shaped_), made where the load has none yet, and what they found.
  ShapedCsv& shapes();
  // Runs `step`, a load's set-up and reads of the file as shaped, the file checked once, when the
  // step ends, not after each of its many reads (platform::read_intact).
  LoadOutcome read_checked_once(const std::function<LoadOutcome()>& step);
  // The reading set-up of both paths, or where the load ends before its read: an empty result
  // when the plan skips the file, the time-column question when the sample leaves it open.
  std::variant<Setup, LoadOutcome> set_up();
  // `frame` read with bad cells blanked and rows with a bad time dropped; with `stamps` (the
  // frame reads the time column's date-time stamps as they come), a row whose stamp does not
  // read dropped.
  std::shared_ptr<const CsvFrame> cleaning_frame(const Setup& setup, const CsvFrame& frame,
                                                 bool stamps) const;
  // The lazy path's one read of the whole file through `frame`: strict, else cleaning. None when
  // the frame reads the time column's stamps (`stamps`) and one of them does not read, or, read
  // with gaps, more than a few (unless `many_unread`).
  struct Validated {
    std::shared_ptr<const CsvFrame> frame;  // the frame that read the file
    CsvFrame::ScanResult scanned;
    bool repaired = false;  // by the cleaning read
  };
  std::optional<Validated> validate(const Setup& setup, std::shared_ptr<const CsvFrame> frame,
                                    bool stamps, bool many_unread = false) const;
  // The strict frame with the time column's stamps read in `format` as they come; with `gaps`,
  // a stamp it does not read is a row without a time, counted (ReadReport::unread_instants).
  std::shared_ptr<const CsvFrame> stamp_frame(
      const Setup& setup, const std::string& format, bool gaps = false,
      std::shared_ptr<const DateOrderParts> parts = nullptr) const;
  // A format the time column's stamps are read in; with `gaps`, a stamp it does not read is a
  // row without a time, and with `many_unread` more than a few may be (the rows of the other
  // order of two exports appended, which the whole column's search allowed). Where the column
  // holds two exports appended in the two orders of day and month, `parts` reads each in its
  // own, `format` the first's.
  struct StampFormat {
    std::string format;
    bool gaps = false;
    bool many_unread = false;
    std::shared_ptr<const DateOrderParts> parts = nullptr;
  };
  // What one read of the whole file with the stamps in a format found: whether they read (all
  // but a few where with gaps), the rows it left without a time, and the stamp it stopped at
  // where it names one.
  struct StampRead {
    bool read = false;
    std::size_t unread = 0;
    std::optional<std::string> stopped_at;
    std::size_t other_order_reads = 0;  // of the rows left without a time, read in the other order
  };
  // What a path gives the format searches: its read of the whole file (the eager path reads
  // the table, the lazy path validates a frame), and its weighing of day or month first after a
  // read of the stamps in `format`, which gives the format they read in: the file is read again
  // where that is not `format` as the weighing leaves it (the eager path may keep a month-first
  // read it made to weigh, and its format); and whether the stamps of the read it keeps ever go
  // back (ReadReport::time_order).
  struct StampReader {
    std::function<StampRead(const StampFormat&)> read;
    std::function<std::string(std::string& format)> weigh;
    std::function<bool()> goes_back;
  };
  // The eager path's reads of the whole file into a table.
  struct TableRead;
  // Runs the searches for the format that reads the time column's stamps, in their one order,
  // each where it applies to the last read: the sample's month-first form, the first rows'
  // format, the month-first form past the stamp a read stopped at, the format of the whole
  // file, the covering format for rows the first rows' format leaves without a time, day or
  // month first. `taken` ends as the format last read in; the time-column question where the
  // search of the whole file asks it again.
  std::optional<TimeColumnRequired> search_stamp_format(const Setup& setup,
                                                        const StampReader& reader,
                                                        StampFormat& taken);
  // The format that reads every stamp of the file when the format of the first rows does not:
  // the first of the eager parse's formats, then of the others that read the first rows (the
  // month-first form of a day-first one, told). Where none does, whole_file_covering_format, else
  // the first that reads all but a few of them (one in five at most, one at least), read with
  // `gaps`. The time-column question again, naming the first stamp that failed and its format,
  // when none reads so.
  std::variant<StampFormat, TimeColumnRequired> whole_file_format(const Setup& setup);
  // The forms of the time column's first rows with those that its stamps further down that none
  // of them reads are written in (ColumnForms), each row read in its own, as a parse of a whole
  // column reads them (loaders::covering_format); read with `gaps` where a few stamps (one in
  // five at most, one at least) stay in no form. None where they take no form, or leave more.
  std::optional<StampFormat> whole_file_covering_format(const Setup& setup) const;
  // How many of the time column's stamps `reading` does not read (a cut last stamp reads).
  std::size_t unread_in(const Setup& setup, const StampReading& reading) const;
  // The month-first form of the format of the first rows where it reads `unread`, a stamp of
  // the time column that day first does not, and whole_file_format would take it: the first of
  // its formats that read that stamp. Told once the file has loaded.
  std::optional<std::string> month_first_past(const Setup& setup, std::string_view unread);
  // month_first_past of the first of the time column's stamps, looked at evenly over the file
  // before it is read, that the format of the first rows does not read; none when it reads
  // them all.
  std::optional<std::string> month_first_in_sample(const Setup& setup);
  // Whether `day_first`, the file read with the time column in `format`, is to be read month
  // first instead, weighed as day_or_month_first weighs the stamps' text but from the stamps
  // of the two reads: where its stamps might read better so, the file is read month first,
  // and that read is kept where it is taken (`format` becoming the month-first one, `report`
  // that read's, told once the file has loaded). Undecided where a stamp is missing from a
  // read: its text decides.
  struct Weighed {
    bool decided = false;
    std::optional<data::Dataset> month_first;  // the read to keep
  };
  Weighed month_first_read(const Setup& setup, const data::Dataset& day_first, std::string& format,
                           formats::csv::ReadReport& report);
  // Where `day_first`, the time column read in `format`, stands on one date that reads either
  // way, tells that day first was the tie-break alone once the file has loaded.
  void tell_one_date_either_way(const Setup& setup, const data::Column& day_first,
                                const std::string& format);
  // `format`, which reads the time column's first rows, or its month-first form where the whole
  // column's dates call for it (DayOrMonthFirst), which is then told once the file has loaded.
  std::string day_or_month_first(const Setup& setup, const std::string& format);
  // Tells the user how the time column was read where it may surprise: dates month first or
  // with two-digit years (its stamps read in `stamp_format`), a time split over two columns.
  // `stamps` tells whether the load's time axis is date-times; `read`, the report of the read of
  // the whole file, what it found of parts of the time that do not read or end a day, and the
  // cells of date-time data columns it left blank.
  void warn_time_reading(const Setup& setup, const std::string& stamp_format, bool stamps,
                         const formats::csv::ReadReport& read) const;
  // Whether the read of the whole file, which found `unjoined`, goes against what the sample
  // decided of the joined time: a row it flagged has a date that reads day first only where the
  // dates were taken month first unconfirmed (JoinedTime::month_first_unconfirmed), or a time of
  // day past a day (JoinedRowStamp::past_a_day). Then `load` is made again into `result`, the
  // order weighed over the whole columns of dates, or the join decided by the whole column of
  // times.
  bool join_gainsaid(const Setup& setup, const formats::csv::UnjoinedRows& unjoined,
                     LoadOutcome (CSVLoader::*load)(), LoadOutcome& result);
  // The data columns of the sample that hold a value, none of whose cells the whole read took for
  // a number (`read_none`): left out of the load, to be named.
  std::vector<std::string> columns_lost(
      const Setup& setup, const std::function<bool(const std::string&)>& read_none) const;
  // Tells the user what the cleaning read repaired, and the columns it left without a value.
  void warn_fallback(const formats::csv::ReadReport& report,
                     const std::vector<std::string>& lost) const;
  // Tells the user that the first line, numbers alone, was read as a row, once the file has
  // loaded.
  void warn_numbers_as_names(const Setup& setup) const;
  // Tells the user what the file holds that is not read (a table below a title block, columns
  // of text durations, decimal commas), once the file has loaded.
  void warn_unread() const;
  // The tables one under the other read as one, and how, once the set-up read them.
  std::string stacked_cause() const;
  // The lines of a title block passed over above the table, once the set-up read it.
  std::string title_cause() const;
  // Where the table below a title block seems to start, and what to do ("the table seems to
  // start at line N; remove the lines above it"), once the set-up found it.
  std::string table_start_cause() const;
  // Which level of a nested table is read and which are passed over, once the set-up read it.
  std::string nested_cause() const;
  // That the file's lines make no table and what they are, once the set-up found it; how they
  // were read too once the file has `loaded`.
  std::string ragged_cause(bool loaded) const;
  // Why parts of the file are not read, for a refusal (or, once it has `loaded`, a warning):
  // "; " and each cause, or nothing.
  std::string unread_causes(bool loaded) const;
  // The text of a failed load, naming the separator the file seems to use when no data column
  // was found, and what of the file is not read.
  // Where the file seems to be separated by another character than the comma, that character is
  // `separator_found`.
  std::string failure_text(const std::exception& error, std::optional<char>& separator_found) const;
  // Tells the user why the load `failed` ("Failed to load CSV file: "), with the offer to read
  // the file as separated by the character it seems to be separated by, where it does.
  void refuse(std::string_view failed, const std::exception& error) const;
  // Why no column is data where nothing else says: the columns besides the time hold no numbers,
  // or have no names ("; " and the cause).
  std::string no_number_columns() const;

  // What the last set-up found that is not read.
  CsvUnread unread_;
  std::optional<std::string> month_first_told_;  // why the last set-up read dates month first
  std::optional<std::string> lone_time_column_;  // the last set-up's time, the file's only column
  std::optional<std::string> planned_time_;      // the last set-up's time column, none: row numbers
  // The columns of dates and of times of day beside them that the last set-up read as one.
  std::optional<JoinedTime> joined_time_;
  bool whole_date_order_ = false;  // the shapes weigh the joined dates over the whole columns
  bool whole_times_decide_join_ = false;  // ShapedCsv::whole_times_decide_join
  // The file as its shapes make it, from the first set-up of a load until the load ends other
  // than in the time-column question: the load after the answer reads it as it was shaped.
  std::optional<ShapedCsv> shaped_;
};

}  // namespace trazzo::loaders
