#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/column.hpp"
#include "data/stamp_zones.hpp"
#include "formats/csv/byte_source.hpp"
#include "formats/csv/csv_error.hpp"

namespace trazzo::platform {
class MappedFile;
}

namespace trazzo::formats::csv {

// Reads the texts of fields side by side (quotes taken off, as UTF-8) as one instant; none when
// they do not make one. It may mark a row it makes none of in `marks` (bits below
// unjoined_marks, each counted apart: UnjoinedRows::flagged), and a row it makes one of
// (counted in ReadReport::marked_joined), so that a caller learns of such rows without looking
// at the file again. A copy is made for each block of rows of a read, given
// its rows in file order, so that it may keep what it read last.
using FieldsJoin = std::function<std::optional<data::DatetimeMicros>(
    std::span<const std::string_view> fields, unsigned& marks)>;

// Fields side by side that the file gives as one column of instants (a date and the time of day
// beside it, or calendar columns, as one stamp), in the place of the first: its name is their
// names with a space between them (so on the rows skipped under the header), its cell in a data
// row the instant `join` makes of them, null where it makes none (UnjoinedRows), read as an
// Instant column (a read that asks for it as text gets the fields with a space between them). A
// line that ends before the last of them has no instant there.
struct JoinedFields {
  std::size_t first = 0, count = 0;
  FieldsJoin join;
};

struct OpenOptions {
  // None: the separator that a `sep=` first line declares (that line is then skipped), else ','.
  std::optional<char> separator;
  bool has_header = true;  // without a header the columns are named column_1, column_2, ...
  // Where the header line starts when lines above it are passed over (a title block above the
  // table), as a byte offset of the file; 0: the first line, or the one after a `sep=` line.
  std::size_t header_at = 0;
  char quote = '"';
  // Rows right under the header that are passed over, blank lines not counted: units rows.
  std::size_t skipped_rows = 0;
  // The skipped rows are more rows of names (a second level of names): each of their fields
  // joins the name above it, after a space.
  bool skipped_rows_are_names = false;
  // The file's text is of the Windows code page of Western Europe, not UTF-8: every text it
  // gives (names, text and date-time cells, faults) is converted as it is read. Its separators,
  // quotes and line ends are ASCII, the same bytes in both, so rows are found in its own bytes.
  bool windows_1252 = false;
  std::optional<JoinedFields> joined;
};

// Instant cells are date-time text read into instants as the file is read, so that the text of
// a long time column is never held.
enum class CellType { Float32, Float64, Text, Instant };

// Reads the text of one cell (unquoted, white space kept) as a date-time; none when it does not.
using InstantParser = std::function<std::optional<data::Instant>(std::string_view)>;

// How the cells of one Instant column are read.
struct InstantReader {
  InstantParser parse;
  // A cell that does not read is null rather than bad: a column whose stray texts are gaps in
  // it, not faults of the file, so they neither end a strict read nor count as bad cells.
  bool unreadable_is_null = false;
  // Whether the file's last cell, when it is one of this column, is a stamp cut short (its line
  // ended while a logger wrote it): such a cell drops its row, in any mode, even when its text
  // reads, so that a partial stamp is never completed. None: the last cell is read as any other.
  std::function<bool(std::string_view)> cut;
  // Unreadable cells made null are counted in ReadReport::unread_instants: a time column's few
  // rows in no form its format reads, which are told.
  bool unreadable_counted = false;
  // Reads a cell that `parse` does not (a data column's date further down written in the other
  // order); the cells it reads are counted by column in ReadReport::read_otherwise. None: a cell
  // that `parse` does not read is read no other way.
  InstantParser otherwise = nullptr;
  // Where given, a counted cell that does not read is read in it too, those it reads counted
  // apart (UnreadInstants::other_order_reads): the column's dates with their day and month the
  // other way round, for two exports appended in the two orders.
  InstantParser other_order;
  // Where given, whether a cell read writes its zone: the cells read are counted by it, by
  // column (ReadReport::zones), so that the whole column's cells tell whether it is zoned.
  bool (*writes_zone)(std::string_view) = nullptr;
  // Where given, the column is read part by part in place of `parse`: a cell by the parser of
  // the part that holds its data row (from 0), the parts in order of rows, the first from row 0.
  struct Part {
    std::size_t first_row;
    InstantParser parse;
  };
  std::vector<Part> parts;
  // Whether the order of the instants it reads is noted (ReadReport::time_order): the time
  // column's.
  bool notes_order = false;
};

enum class ParseMode {
  Strict,  // the first cell that does not convert, or a line longer than the header, fails the read
  Lenient,  // such cells become null and are counted; long lines lose their extra fields
};

struct ColumnRequest {
  std::size_t column = 0;  // position in column_names()
  CellType type = CellType::Float32;
};

// Data rows first, first + stride, first + 2 stride, ..., at most `count` of them.
struct RowSelection {
  std::size_t first = 0;
  std::optional<std::size_t> count;
  std::size_t stride = 1;
};

// Text values back to back: value i is chars[offsets[i], offsets[i + 1]).
struct TextValues {
  std::string chars;
  std::vector<std::uint64_t> offsets{0};
  std::size_t size() const { return offsets.size() - 1; }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(chars).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
};

// A block of rows of a text column, turned into numbers by TextToNumbers.
struct TextBlock {
  TextValues cells;
  std::vector<std::uint8_t> valid;  // 1 for a cell that holds something; empty: every cell does
  std::size_t first_row = 0;        // the read's row of the first cell, counting rows left out
  // The rows of the block the read leaves out (ReadReport::dropped_rows, cut_rows), from its
  // first, in order: null in `valid`.
  std::vector<std::size_t> left_out;
};
// Turns the cells of a block into one number each, in `numbers`, and returns which of them are
// values, as TextBlock::valid. Blocks come in any order, several at once.
using TextToNumbers =
    std::function<std::vector<std::uint8_t>(TextBlock&& block, std::span<double> numbers)>;

struct ReadRequest {
  std::vector<ColumnRequest> columns;
  // The reader of each Instant column, by its position in `columns`.
  std::map<std::size_t, InstantReader> instant_readers;
  // Text columns read as Float64 numbers, by their position in `columns`: each block's cells
  // are turned into numbers as soon as the block is read, so that memory never holds the
  // column's whole text.
  std::map<std::size_t, TextToNumbers> text_numbers;
  RowSelection rows;
  ParseMode mode = ParseMode::Strict;
  // Lenient reads only: position in `columns` of the column whose bad cells drop their row.
  std::optional<std::size_t> drop_rows_with_bad;
};

using CellValues =
    std::variant<std::vector<float>, std::vector<double>, TextValues, data::DatetimeValues>;

struct ColumnData {
  std::string name;
  CellValues values;
  // One byte per row, 1 for a present value; empty when the column has no null. Numeric
  // nulls hold NaN, instant nulls 1970-01-01. Empty cells, number cells of white space only and
  // missing cells of short lines are null; so are bad cells of a lenient read, and cells that
  // do not read in an Instant column whose reader takes them for null.
  std::vector<std::uint8_t> validity;
  std::size_t bad_cells = 0;  // lenient reads: cells that held text that is not a number
                              // (not a date-time in an Instant column)
};

// Rows of the joined fields (OpenOptions::joined) that a read counts, and the first of them.
struct JoinedRows {
  std::size_t count = 0;
  std::uint64_t first_offset = 0;  // where the first of them starts in the file (CsvFile::line_at)
  std::string first_fields;        // its fields, a space between them
  // Counts those of later rows too.
  void add(const JoinedRows& later);
};

// The rows whose joined fields make no instant.
constexpr std::size_t unjoined_marks = 3;  // the bits a FieldsJoin may mark a row with
struct UnjoinedRows : JoinedRows {
  // Of them, those the join marked (FieldsJoin), by the bit of each mark.
  std::array<std::size_t, unjoined_marks> flagged{};
  // Counts those of later rows too.
  void add(const UnjoinedRows& later);
};

// The cells of Instant columns that no reader read, where it counts them
// (InstantReader::unreadable_counted).
struct UnreadInstants {
  std::size_t count = 0;
  std::size_t other_order_reads = 0;  // of them, those InstantReader::other_order reads
  std::size_t first_row = 0;          // the data row of the first of them, from 0
  std::string first_text;
  // Counts those of later rows too.
  void add(const UnreadInstants& later);
};

// Whether the instants that a time column's reader read (InstantReader::notes_order), in file
// order, ever fall before the one read above them.
struct InstantsOrder {
  std::optional<data::DatetimeMicros> first, last;
  bool goes_back = false;
  void read(data::DatetimeMicros micros) {
    if (!first)
      first = micros;
    else if (micros < *last)
      goes_back = true;
    last = micros;
  }
  // Of later rows too.
  void add(const InstantsOrder& later);
};

// Cells of Instant columns by the column's place in column_names(): those that no reader read
// and that were made null uncounted (InstantReader::unreadable_is_null without
// unreadable_counted), or those that InstantReader::otherwise read.
struct BlankInstants {
  std::map<std::size_t, UnreadInstants> by_column;
  // Counts those of later rows too.
  void add(const BlankInstants& later);
};

// What a read met besides plain rows, so that nothing is repaired silently.
struct ReadReport {
  std::size_t rows = 0;          // rows returned
  std::size_t long_lines = 0;    // lines with more fields than the header (extra fields dropped)
  std::size_t short_lines = 0;   // lines with fewer fields than the header (missing cells null)
  std::size_t nulled_cells = 0;  // bad cells blanked, outside the drop column
  std::size_t dropped_rows = 0;  // rows dropped for a bad cell in the drop column
  std::size_t cut_rows = 0;      // rows dropped for a stamp cut short (InstantReader::cut)
  UnjoinedRows unjoined;         // when the joined column (OpenOptions::joined) is read
  JoinedRows marked_joined;      // rows it made an instant of that the join marked
  UnreadInstants unread_instants;
  InstantsOrder time_order;
  BlankInstants blank_instants;
  BlankInstants read_otherwise;  // the cells InstantReader::otherwise read, by column
  // By the column's place in column_names(), of the columns whose reader looks for a zone.
  std::map<std::size_t, data::StampZones> zones;
};

struct ReadResult {
  std::vector<ColumnData> columns;
  ReadReport report;
};

// A CSV file opened for reading: memory-mapped, its header read at once, its rows indexed on
// first need. Quoted fields may hold separators, line ends and doubled quotes; every quote
// character opens or closes a quoted stretch, wherever it stands, so that row boundaries can
// be found from any point of the file by counting quotes. A UTF-8 byte order mark and CRLF
// line ends are accepted; blank lines are skipped. Copies share the mapping and the row
// index; reads may run from several threads at once.
//
// Lazy tables read through this class: head reads of up to 100000 rows from the top scan the
// file directly; every other read indexes the file once, then takes any column subset, row
// range or stride in parallel. Statistics of columns too large for memory can be gathered
// part by part with RowSelection windows.
class CsvFile {
 public:
  // Throws CsvError for a file that cannot be read, an empty file or an empty header line.
  static CsvFile open(const std::filesystem::path& path, const OpenOptions& options = {});
  // The bytes of `source`: a file mapped once can be opened with other options again and
  // again without opening the file each time.
  static CsvFile open(std::shared_ptr<const ByteSource> source, const OpenOptions& options = {});
  // `bytes` held in memory; when they are the text of the file of `made_from` converted, every
  // read checks that file as a read of the file itself does.
  static CsvFile from_bytes(std::string bytes, const OpenOptions& options = {},
                            std::shared_ptr<const ByteSource> made_from = nullptr);

  const std::vector<std::string>& column_names() const;
  // Where the joined fields (OpenOptions::joined) stand among the columns; none when none are.
  std::optional<std::size_t> joined_column() const;
  char separator() const;
  // True when the first line was a `sep=` declaration (skipped).
  bool has_separator_line() const;

  // Number of data rows; builds the row index on first call (one parallel pass).
  std::size_t row_count() const;
  // Whether the file holds more than `count` data rows; before the row index is built, only the
  // first rows are looked at.
  bool has_more_rows_than(std::size_t count) const;
  // Byte offset of each data row in the file; built on first call.
  std::span<const std::uint64_t> row_offsets() const;
  // The line of the file, counting from 1, that holds the byte at `offset` (of a row).
  std::size_t line_at(std::uint64_t offset) const;

  // The cells of the column at `column` in up to `count` rows spread evenly over the file's
  // bytes, in file order, without indexing its rows: each the first row that starts after its
  // share of the bytes (a row missing that column gives no cell). A row start found inside a
  // quoted field may cut it wrong: the cells are for looking at, not for reading.
  std::vector<std::string> cells_spread_over(std::size_t column, std::size_t count) const;

  // Reads the requested columns and rows, parallel over the file. Throws CsvError for a
  // strict read that meets a bad cell or a long line, naming the row, column and text.
  ReadResult read(const ReadRequest& request) const;
  // Reads the requested columns of every row (request.rows aside) as read() does, a window of
  // rows at a time, some megabytes of the file, handing each window's result to `take` in file
  // order: memory holds one window. A file whose rows are not indexed yet is indexed first, up
  // to `indexed_first_bytes`, and a larger one as it is read, each part of it read once: a file
  // larger than memory is read from disk once, not once for its index and again for its rows.
  void read_windows(const ReadRequest& request, const std::function<void(ReadResult& window)>& take,
                    std::size_t indexed_first_bytes = std::size_t{256} << 20) const;

 private:
  struct State;

  explicit CsvFile(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // The steps of open, row_offsets and read, which check that the file stayed whole under them.
  static CsvFile parse_header(std::shared_ptr<const ByteSource> source, const OpenOptions& options);
  // `read_next`: a read of every row follows at once, which gives the file's pages back as it
  // passes over them; the index of a file that is not too large leaves them to it.
  std::span<const std::uint64_t> build_row_index(bool read_next = false) const;
  ReadResult read_rows(const ReadRequest& request) const;
  // The rows a read takes: output row k is the data row file_rows_before + at(k), which starts
  // at starts[at(k)], at(k) = first + k * stride, and ends where the next start is.
  struct RowsRead {
    std::span<const std::uint64_t> starts;
    std::size_t first = 0, stride = 1, count = 0, file_rows_before = 0;
  };
  // Reads those rows. Where `indexed` is given, each page a block of them takes is checked
  // against the page the index was made from; with `release`, given back once read.
  ReadResult read_rows_at(const ReadRequest& request, const RowsRead& rows,
                          const platform::MappedFile* indexed, bool release) const;

  std::shared_ptr<State> state_;
};

}  // namespace trazzo::formats::csv
