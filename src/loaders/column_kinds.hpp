#pragma once
// Where the columns of a table get their kinds: every tabular loader asks here, eager and on
// demand, which columns join as the parts of its time, which of its data columns are durations
// or times of day written as text and which later dates join the times of day beside them. A
// column's first rows choose the columns to look at; the kind itself comes from every cell of the
// column, or from what the file's own types say of every cell (FileTypes), so that no choice from
// the first rows is forced on rows they did not show.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tbb/task_group.h>

#include "data/column.hpp"
#include "data/dataset.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {

struct LazyColumn;
class SampleKinds;

// The parts of a table's time side by side (time_parts), as they are read together.
struct TimeJoin {
  std::optional<TimeParts> parts;  // none where no columns join
  JoinedTime time;                 // of the parts, where they join (joined_time)
  // The text times of day beside the first dates that their whole column, given by the `whole`
  // of time_join, showed to be durations: not joined, read as durations (data_column_kinds).
  std::optional<std::string> durations_beside_dates;
  // What a load tells of times of day that the file's types kept from the dates beside them
  // (FileTypes::elapsed_past_a_clock); empty where none.
  std::string not_joined;
};

// A cell that the file types as an elapsed time: its seconds, and its text as the file shows it.
struct ElapsedCell {
  double seconds = 0;
  std::string text;
};
// What a file's own types say of its columns, over every cell of them, where the file types its
// cells: the time join takes it before anything the values show.
struct FileTypes {
  // The columns that hold durations by their type (a typed INTERVAL): never a time of day.
  std::vector<std::string> durations;
  // Of the column at `column` among the table's columns, the first cell typed as an elapsed time
  // that shows more than a clock does (26:30:00, or 117:30 as elapsed minutes), where no cell of
  // the column is typed as a time of day; none otherwise. Such times of day are not joined to the
  // dates before them. Asked only of the times of day a join of dates would take.
  std::function<std::optional<ElapsedCell>(std::size_t column)> elapsed_past_a_clock;
};

// The time join of `sample`, whose table's columns are `names`: `later` and `whole` as
// time_parts takes them, `types` as the file types the columns.
TimeJoin time_join(const data::Dataset& sample, const std::vector<std::string>& names,
                   const LaterCells& later, const WholeColumn& whole = {},
                   const FileTypes& types = {});
// The same, asking the kinds already decided of the sample's columns.
TimeJoin time_join(SampleKinds& sample, const std::vector<std::string>& names,
                   const LaterCells& later, const WholeColumn& whole = {});
// The same of the parts `parts`, where the file's format says where they stand.
TimeJoin time_join(const data::Dataset& sample, const std::vector<std::string>& names,
                   TimeParts parts);

// Whether times of day past a day, `past_a_day` of them, `after_a_late_evening` right after a
// late evening, may run on as an elapsed time does: two of them or more, or one right after a
// late evening. Where the rows without a stamp of a join hold them, the join is decided again
// by the whole column of times, which tells them apart from a bad cell of a clock.
bool runs_past_a_day(std::size_t past_a_day, std::size_t after_a_late_evening);

// The kinds of the data columns beside a table's time: the later dates joined to the times of
// day beside them, and the text columns of durations or times of day read as seconds.
struct DataColumnKinds {
  std::vector<LaterJoin> later_pairs;  // later_date_time_pairs
  TextDurations text_durations;        // text_durations_of; their whole columns' kinds once read
};
// The kinds of the columns of `sample` but the time column `time`. A column that holds nothing
// in the sample is told by its first cells that do further down, given by `later`
// (first_filled_cells); `durations_beside_dates` names a column of times of day beside the dates
// whose whole column showed durations (TextDurations::read_as_durations).
DataColumnKinds data_column_kinds(SampleKinds& sample, const std::optional<std::string>& time,
                                  const LaterCells& later,
                                  const std::optional<std::string>& durations_beside_dates = {});
DataColumnKinds data_column_kinds(const data::Dataset& sample,
                                  const std::optional<std::string>& time, const LaterCells& later,
                                  const std::optional<std::string>& durations_beside_dates = {});
// The columns that date the first rows of a table's fields `fields`, which a data column of
// dates that read either way may agree with (data_date_order): its time column `time` first,
// where it holds date-times or date-time text read in `time_format`, then its other typed
// date-times, a time joined from parts among them.
data::Dataset row_instants(const std::vector<data::Field>& fields,
                           const std::optional<std::string>& time,
                           const std::optional<std::string>& time_format);

// The order in which the data column `name` of date-time text is read, as every loader reads it:
// `formats` are datetime_data_formats of its telling cells `cells`. Month first where the time
// axis' dates were (`time_month_first`) and the cells read so too, untold. Else, where some date
// falls on another day month first than day first, the order in which the first column of
// `beside()` (row_instants of the same rows; no function where the cells are not the first rows)
// that agrees with one order on more rows than with the other dates them, else day first as the
// tie-break: told either way, and where a column of instants agrees with neither order. The cells
// decide nothing they did not see: a cell further down that reads only in the other order is
// read so, told where day first was taken.
struct DataDateOrder {
  std::string format;
  // The other order's format, in which a cell further down that reads only so is read
  // (CsvFrame::InstantColumn::otherwise); none where the cells read in one order alone.
  std::optional<std::string> otherwise;
  std::string note;  // what a load tells of the choice, without the file's name; empty if none
  // The note where day first was taken and cells further down read only month first, without
  // their count: "the dates of 'X' read either way were read day first (<format>)...". Empty
  // where no such cell is told.
  std::string read_day_first;
  // What a load tells once every cell has been read, `read_otherwise` being those read in
  // `otherwise`: `note` where there are none, else `read_day_first` with them counted.
  std::string note_after_read(const UnreadTexts& read_otherwise) const;
};
DataDateOrder data_date_order(std::string_view name, const data::Column& cells,
                              const DataFormats& formats, bool time_month_first,
                              const std::function<data::Dataset()>& beside);

// `table`, held whole, with its data columns read as `kinds` has them: the text durations and
// times of day as seconds, their whole columns deciding their kinds (with_text_durations_read,
// which keeps them in `kinds`), then each later pair one column of date-times.
data::Dataset with_data_column_kinds(const data::Dataset& table, DataColumnKinds& kinds);
// The same of `columns`, read on demand: the lone times of day left out, each text column of
// durations or times of day read whole once (LazyColumn::text_times), each later pair joined.
void read_data_column_kinds(std::vector<LazyColumn>& columns, const DataColumnKinds& kinds,
                            const std::optional<std::string>& time);

// A whole text column of durations or times of day as seconds, with the kind its cells call for.
struct TextTimes {
  data::ColumnPtr seconds;  // Float64, null where a cell holds nothing the kind reads
  data::TimeKind kind;
  // The cells that hold text the kind does not read, left blank (rows from 0).
  UnreadTexts unfit;
  // Times of day of a clock that ends its days at 24:00 (24:00:00 to 24:59:59), read as seconds
  // of the day they end, past 86,400.
  UnreadTexts end_of_day;
};

// Reads the whole column `text` (every row of it, in file order) whose first rows read as
// `first_rows_kind`. Times of day stay times of day unless cells further down run past a day, as
// an elapsed time does: two cells or more from 25:00 on, or one that follows a cell at 23:00 or
// later. A lone such cell among times of day is a bad cell of a clock: left blank. Cells from
// 24:00:00 to 24:59:59 are a clock's end of day (text_seconds) where the column comes back under
// 24:00 after them, or there is one of them; else an elapsed time.
TextTimes read_text_times(const data::Column& text, const data::TimeKind& first_rows_kind);

struct TextCellCounts;

// The read of a text column whose rows come a window at a time, in file order: each window's
// cells are read and counted as it comes, beside what reads the next, and none is kept; the counts
// of every window decide the column's kind as read_text_times decides it from the whole column.
class TextTimesAsTheyCome {
 public:
  // Of a column whose first rows read as `first_rows_kind`.
  explicit TextTimesAsTheyCome(const data::TimeKind& first_rows_kind);
  ~TextTimesAsTheyCome();
  // Takes the column's next window, from the first.
  void add(data::ColumnPtr window);
  // The column's kind and the cells it leaves (no seconds), once every window is added.
  TextTimes read();

 private:
  data::TimeKind first_rows_kind_;
  std::size_t rows_ = 0;                                  // of the windows added
  std::vector<std::unique_ptr<TextCellCounts>> windows_;  // each window's counts, in file order
  tbb::task_group reads_;  // after windows_: its reads end before the counts they fill go
};

// Whether the cells of the text column `text` run past a day as an elapsed time does, as
// read_text_times takes them, counting only durations of `past` seconds or more.
bool text_runs_past(const data::Column& text, double past);

// A text column of durations or times of day as seconds of the kind `kind`, null where a cell
// holds none. Durations: [-][D days ]H:MM[:SS[.f]] with any number of hours, or a time of day as
// its seconds from midnight, to the microsecond. Times of day: their seconds from midnight UTC
// as time_of_day_micros reads them, with every digit of a fraction of nine. `unfit`, when given,
// counts the cells that hold text but no such value. A time of day from 24:00:00 to 24:59:59 is
// a clock's end of day, read as seconds of the day it ends and counted in `end_of_day`, when given.
data::ColumnPtr text_seconds(const data::Column& text, const data::TimeKind& kind,
                             UnreadTexts* unfit = nullptr, UnreadTexts* end_of_day = nullptr);

// What a load tells of the cells of the column `name`, of the kind `kind`, that it left blank;
// empty where there are none.
std::string unfit_cells_note(std::string_view name, const data::TimeKind& kind,
                             const UnreadTexts& unfit);
// Of a column `name` read as date-times of `kind`: its stamps that write no zone (`zones`), read
// as UTC, where the column is zoned, as a stamp of it wrote its zone; "" otherwise.
std::string unzoned_stamps_note(std::string_view name, const data::TimeKind& kind,
                                const data::StampZones& zones);
// What a load tells of the cells of the column `name` of times of day from 24:00 on (TextTimes::
// end_of_day); empty where there are none.
std::string end_of_day_note(std::string_view name, const UnreadTexts& end_of_day);
// What a load tells of a column `name` whose kind the whole column changed from its first
// rows' (`first_rows_kind`), or whose cells it could not read; empty where neither.
std::string text_times_note(std::string_view name, const data::TimeKind& first_rows_kind,
                            const TextTimes& read);

// The seconds of every row of a text column of times of the kind `kind`, read a block of rows at
// a time, the blocks in any order and several at once, as text_seconds reads the whole column:
// the cells it leaves blank, or reads as a clock's end of day, counted over every block.
class TextSecondsInBlocks {
 public:
  explicit TextSecondsInBlocks(const data::TimeKind& kind) : kind_(kind) {}
  const data::TimeKind& kind() const { return kind_; }
  // The seconds of the block of rows `cells`, the first of them the read's row `first_row`; the
  // rows `left_out` (from the block's first, in order, null in `cells`) are not the column's.
  data::ColumnPtr seconds(const data::Column& cells, std::size_t first_row,
                          std::span<const std::size_t> left_out = {});
  // Once every block is read: the column's kind and the cells it leaves (no seconds), their rows
  // those of the column.
  TextTimes read() const;

 private:
  struct Block {
    UnreadTexts unfit, end_of_day;  // rows from the block's first, of the column's
    std::size_t left_out = 0;
  };
  data::TimeKind kind_;
  mutable std::mutex mutex_;
  std::map<std::size_t, Block> blocks_;  // by the read's row of each block's first
};

// The kind of a text column read on demand, decided once from the whole column: by the read of
// the whole column at the open, where it kept its cells, else by the first read of every row,
// or, where a read of some rows comes first, by a read of the whole column that it asks for then.
// Reads that ask at once may each decide; the first decided is kept.
class TextTimesOnDemand {
 public:
  // `tell` hears the note of the decision (text_times_note), once, where there is one: at the
  // first read, where `read_at_open` decided.
  TextTimesOnDemand(std::string name, data::TimeKind first_rows_kind,
                    std::function<void(const std::string& note)> tell,
                    const TextTimes* read_at_open = nullptr);
  // The seconds of `cells`: the whole column where `every_row`, else some of its rows, with
  // `whole_column` reading all of them where the kind is not decided yet.
  data::ColumnPtr seconds(const data::Column& cells, bool every_row,
                          const std::function<data::ColumnPtr()>& whole_column) const;
  // The kind a read of every row reads the cells in, a block of rows at a time, where no read of
  // the whole column must decide it first: the kind decided, or the first rows' durations.
  std::optional<data::TimeKind> kind_of_every_row() const;
  // Takes such a read, once every block is read, in place of `seconds`: it decides the kind where
  // none is yet, and the notes due are told.
  void read_in_blocks(const TextSecondsInBlocks& read) const;

 private:
  // The kind decided by `read`, told where it is the first decision.
  data::TimeKind decided(const TextTimes& read) const;
  // Tells the note of the decision at the open, where it is not told yet.
  void tell_due() const;

  std::string name_;
  data::TimeKind first_rows_kind_;
  std::function<void(const std::string&)> tell_;
  mutable std::mutex mutex_;
  mutable std::optional<data::TimeKind> kind_;
  mutable std::string note_due_;  // of the decision at the open, told at the first read
};

}  // namespace trazzo::loaders
