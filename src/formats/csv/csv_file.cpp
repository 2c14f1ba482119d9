#include "formats/csv/csv_file.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include "core/read_stop.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "core/once.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "data/kept_values.hpp"
#include "data/repeated_stamps.hpp"
#include "data/row_parts.hpp"
#include "formats/csv/csv_syntax.hpp"
#include "formats/csv/number_cell.hpp"
#include "formats/csv/separator_line.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::formats::csv {

struct CsvFile::State {
  std::shared_ptr<const ByteSource> source;
  std::string_view data;
  char separator = ',';
  char quote = '"';
  bool windows_1252 = false;
  std::optional<JoinedFields> joined;  // none when the first line does not reach them
  bool separator_line = false;
  std::size_t data_begin = 0;
  std::vector<std::string> names;

  core::OnceFlag index_once;  // a stopped read leaves the index to the next read
  // The start of each data row, left uninitialised where it is allocated: the copy that fills it
  // makes its fresh pages resident on all threads. Room is made for `capacity` rows, of which
  // the pages past the first `rows` are never touched.
  std::unique_ptr<std::uint64_t[]> row_starts;
  std::size_t rows = 0, capacity = 0;
  std::span<const std::uint64_t> starts() const { return {row_starts.get(), rows}; }
  // Takes the row starts that the chunks of the file found, in file order, as the row index.
  void index(std::vector<ChunkScan>& scans) {
    rows = 0;
    append(scans, 0);
  }
  // Adds the row starts that the next chunks of the file found, in file order, to the index,
  // making room for at least `expected_rows` in all where they do not fit.
  void append(std::vector<ChunkScan>& scans, std::size_t expected_rows);
  // The mapping `data` is read from, whose pages the content check follows; none for bytes
  // held in memory (a copy of a file's text), which do not change.
  const platform::MappedFile* mapped_data() const {
    const platform::MappedFile* mapped = source->mapped();
    return mapped && mapped->text().data() == data.data() ? mapped : nullptr;
  }
};

namespace {

// Whether the start of the file reads as text: no NUL byte in its first block, and for UTF-8
// text no invalid sequence there (a character cut by the block's end does not count).
bool starts_as_text(std::string_view data, bool windows_1252) {
  constexpr std::size_t block_size = 64 * 1024;
  std::string_view block = data.substr(0, block_size);
  if (block.find('\0') != std::string_view::npos) return false;
  if (windows_1252 || core::is_utf8_strict(block)) return true;
  if (block.size() < data.size()) {
    for (std::size_t cut = 1; cut <= 3 && cut < block.size(); ++cut)
      if (core::is_utf8_strict(block.substr(0, block.size() - cut))) return true;
  }
  return false;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A field's text as UTF-8: that of a Windows-1252 file converted into `out` where it holds a
// byte that is not ASCII, else the text itself.
std::string_view as_utf8(std::string_view text, bool windows_1252, std::string& out) {
  if (!windows_1252 || is_ascii(text)) return text;
  out.clear();
  core::append_windows_1252_as_utf8(out, text);
  return out;
}

// The fields of the row at `pos` as UTF-8 (split_row).
std::vector<std::string> split_row_text(std::string_view data, std::size_t pos, char separator,
                                        char quote, bool windows_1252, std::size_t& next_row) {
  std::vector<std::string> fields = split_row(data, pos, separator, quote, next_row);
  if (windows_1252)
    for (std::string& field : fields)
      if (!is_ascii(field)) field = core::windows_1252_to_utf8(field);
  return fields;
}

// Texts with a space between them.
std::string spaced(std::span<const std::string_view> texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.append(i ? " " : "").append(texts[i]);
  return out;
}

// The fields of a row with the joined ones made one, their texts with a space between them.
void join_fields(std::vector<std::string>& fields, const std::optional<JoinedFields>& joined) {
  if (!joined || fields.size() < joined->first + joined->count) return;
  const auto parts = fields.begin() + static_cast<std::ptrdiff_t>(joined->first);
  const std::vector<std::string_view> texts(parts,
                                            parts + static_cast<std::ptrdiff_t>(joined->count));
  *parts = spaced(texts);
  fields.erase(parts + 1, parts + static_cast<std::ptrdiff_t>(joined->count));
}

// Files at least this large give their pages back as a read passes over them. The index of a
// file up to the second size leaves its pages to a read of every row that follows it at once:
// given back, they would fault in again under that read (a tenth of its processor time).
constexpr std::size_t release_threshold = 64u << 20;
constexpr std::size_t kept_for_read_limit = std::size_t{1} << 30;
// A read's blocks of rows, each read by one thread, take at most this many rows.
constexpr std::size_t rows_per_block = 16384;
// The bytes a thread reads before it checks them, and the largest chunk of an index (which
// checks a chunk once scanned): what every thread is at stays in a page cache much smaller
// than the file until it is checked, so that a file larger than memory is read from disk once,
// not again for the check.
constexpr std::size_t bytes_per_check = 1u << 20;
// Longer lines are refused rather than copied: no table has rows that long, and a file without
// line ends (a sparse or binary file named .csv) would otherwise be taken whole.
constexpr std::size_t max_line_bytes = 64u << 20;
// A read of the first rows up to this many scans them directly instead of indexing the file.
constexpr std::size_t direct_head_limit = 100000;
// A table's cells per byte of file beyond which the file is taken for broken (a header of many
// columns over a long run of near-empty lines); real tables hold far fewer.
constexpr double max_cells_per_byte = 64;

// Where the line that starts at `pos` ends, looking no further than the longest line allowed.
std::size_t bounded_line_end(std::string_view data, std::size_t pos) {
  const std::size_t found = data.substr(pos, max_line_bytes + 1).find('\n');
  return found == std::string_view::npos ? std::min(data.size(), pos + max_line_bytes + 1)
                                         : pos + found;
}

// Where the rows end when the file ends in `#` comment lines (a recorder's "# end of tape"),
// which are no rows; the file's end otherwise. Only the last few lines are looked at.
std::size_t end_before_trailing_comments(std::string_view data, std::size_t data_begin) {
  constexpr int max_comment_lines = 16;
  const auto is_blank = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
  std::size_t end = data.size();
  for (int lines = 0; lines < max_comment_lines; ++lines) {
    std::size_t last = end;  // past the last character of the last line that is not blank
    while (last > data_begin && is_blank(data[last - 1])) --last;
    if (last <= data_begin) break;
    const std::size_t newline = data.rfind('\n', last - 1);
    std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    if (start < data_begin) break;
    std::size_t text = start;
    while (text < last && (data[text] == ' ' || data[text] == '\t')) ++text;
    if (data[text] != '#') break;
    end = start;
  }
  return end;
}

// The rows of a file found chunk by chunk on every core. A chunk's pages join the check of the
// file's content before it is scanned, and are checked once what is made of them is done: a
// write meanwhile leaves nothing made of other bytes than those recorded.
class RowScan {
 public:
  RowScan(std::string_view data, std::size_t begin, char quote, const platform::MappedFile* mapped,
          const ByteSource& source, bool release)
      : data_(data),
        begin_(begin),
        range_(data.size() - begin),
        chunk_(
            std::clamp<std::size_t>(range_ / (threads() * 4) + 1, 1u << 20, 2 * bytes_per_check)),
        quote_(quote),
        mapped_(mapped),
        source_(source),
        release_(release),
        stop_(core::current_read_stop()) {}

  // Asked once: each asking reads the system's list of processors.
  static std::size_t threads() {
    static const std::size_t count = std::max(1u, std::thread::hardware_concurrency());
    return count;
  }
  std::size_t chunk_count() const {
    return std::max<std::size_t>(1, (range_ + chunk_ - 1) / chunk_);
  }
  std::size_t chunk_bytes() const { return chunk_; }

  // The row starts of chunks [first, last), given whether the first begins inside quotes;
  // `in_quote` receives whether the last ends inside them. Each is scanned as if it began
  // outside quotes, then again where the chunks before it end inside them. With `check`, each
  // chunk's pages are checked right after its scan, else by check().
  std::vector<ChunkScan> scan(std::size_t first, std::size_t last, bool& in_quote,
                              bool check) const {
    std::vector<ChunkScan> scans(last - first);
    const auto scan_chunk = [&](std::size_t c, bool quoted) {
      core::check_read_stop(stop_);
      const std::size_t b = chunk_begin(c);
      const bool row_start = c == 0 || (!quoted && data_[b - 1] == '\n');
      const auto [look_begin, look_end] = looked_at(c);
      if (mapped_) mapped_->record_pages(look_begin, look_end);
      scans[c - first] = scan_rows(data_, b, chunk_begin(c + 1), quoted, row_start, quote_,
                                   std::numeric_limits<std::size_t>::max());
      if (check) this->check(c, c + 1);
    };
    const bool starts_quoted = in_quote;
    tbb::parallel_for(first, last,
                      [&](std::size_t c) { scan_chunk(c, c == first && starts_quoted); });
    std::vector<std::size_t> rescan;
    for (std::size_t c = first; c < last; ++c) {
      if (in_quote && c != first) rescan.push_back(c);
      // The parity does not depend on the state the chunk starts in.
      in_quote = in_quote != scans[c - first].quote_parity;
    }
    tbb::parallel_for(std::size_t{0}, rescan.size(),
                      [&](std::size_t i) { scan_chunk(rescan[i], true); });
    return scans;
  }

  // Throws CsvError when a page of chunks [first, last) differs from the page recorded; gives
  // their pages back once checked, where the scan was made to.
  void check(std::size_t first, std::size_t last) const {
    if (mapped_)
      tbb::parallel_for(first, last, [&](std::size_t c) {
        const auto [look_begin, look_end] = looked_at(c);
        if (auto why = mapped_->why_pages_differ(look_begin, look_end)) throw CsvError(*why);
      });
    // At once: each release stops every thread of the process a moment.
    if (release_) source_.release(chunk_begin(first), chunk_begin(last));
  }

 private:
  std::size_t chunk_begin(std::size_t c) const { return begin_ + std::min(range_, c * chunk_); }
  // The bytes a chunk's scan looks at: the first takes the header's pages too; a row start
  // looks a byte before its chunk and a few past its end.
  std::pair<std::size_t, std::size_t> looked_at(std::size_t c) const {
    return {c == 0 ? 0 : chunk_begin(c) - 1, chunk_begin(c + 1) + 3};
  }

  std::string_view data_;
  std::size_t begin_, range_, chunk_;
  char quote_;
  const platform::MappedFile* mapped_;
  const ByteSource& source_;
  bool release_;
  const core::ReadStop* stop_;
};

std::string too_long(const std::string& line) {
  return line + " is longer than " + std::to_string(max_line_bytes >> 20) +
         " MB; the file is not read as a table";
}

std::string shorten(std::string_view text) {
  constexpr std::size_t limit = 60;
  return text.size() <= limit ? std::string(text) : std::string(text.substr(0, limit)) + "...";
}

// What one block of rows found; blocks are merged in order after the parallel pass.
struct BlockResult {
  std::vector<TextValues> texts;                // per requested text column
  std::vector<std::vector<std::size_t>> nulls;  // per requested column: output rows
  std::vector<std::size_t> bad;                 // per requested column
  std::vector<std::size_t> dropped;             // output rows
  std::vector<std::size_t> cut;                 // output rows of a stamp cut short
  UnjoinedRows unjoined;
  JoinedRows marked_joined;
  UnreadInstants unread_instants;
  InstantsOrder time_order;
  BlankInstants blank_instants;
  BlankInstants read_otherwise;
  std::vector<data::StampZones> zones;  // per requested column
  std::size_t long_lines = 0;
  std::size_t short_lines = 0;
  std::optional<std::string> error;            // the fault that ended a strict read
  std::optional<std::size_t> bad_cell_column;  // of that fault, when it was a bad cell
  std::string bad_cell;                        // that cell's text
};

struct Slot {
  CellType type;
  float* f32 = nullptr;
  double* f64 = nullptr;
  data::DatetimeMicros* micros = nullptr;
  std::uint16_t* nanos = nullptr;
  const InstantReader* instant = nullptr;
};

class BlockParser {
 public:
  BlockParser(std::string_view data, char separator, char quote, bool windows_1252,
              const std::optional<JoinedFields>& joined, const std::vector<int>& slot_of_field,
              const std::vector<Slot>& slots, const std::vector<std::string>& names,
              const ReadRequest& request, BlockResult& out)
      : data_(data),
        separator_(separator),
        quote_(quote),
        windows_1252_(windows_1252),
        joined_(joined),
        slot_of_field_(slot_of_field),
        slots_(slots),
        names_(names),
        request_(request),
        out_(out) {
    out_.texts.resize(slots.size());
    out_.nulls.resize(slots.size());
    out_.bad.assign(slots.size(), 0);
    out_.zones.resize(slots.size());
    repeated_stamps_.resize(slots.size());
    last_read_writes_zone_.resize(slots.size());
    part_cursors_.resize(slots.size());
    for (std::size_t slot = 0; slot < slots.size(); ++slot)
      if (const InstantReader* reader = slots[slot].instant; reader && !reader->parts.empty())
        part_cursors_[slot].emplace(reader->parts);
    if (joined_) {
      join_ = joined_->join;
      parts_.resize(joined_->count);
      unquoted_parts_.resize(joined_->count);
      converted_parts_.resize(joined_->count);
      part_views_.resize(joined_->count);
    }
    const bool every_field_a_number =
        !joined_ && std::all_of(slot_of_field.begin(), slot_of_field.end(), [&](int slot) {
          return slot >= 0 && (slots[static_cast<std::size_t>(slot)].type == CellType::Float32 ||
                               slots[static_cast<std::size_t>(slot)].type == CellType::Float64);
        });
    if (every_field_a_number)
      for (const int slot : slot_of_field)
        number_fields_.push_back(slots[static_cast<std::size_t>(slot)]);
  }

  // Parses the row at `pos`, which ends before `next`, into output row `row` (data row
  // `file_row`); false after a fault that ends a strict read.
  bool parse_row(std::size_t pos, std::size_t next, std::size_t row, std::size_t file_row) {
    if (!number_fields_.empty() && plain_misses_ < max_plain_misses &&
        next + plain_decimal_reach <= data_.size()) {
      if (parse_plain_numbers(pos, row)) return true;
      ++plain_misses_;
    }
    const std::size_t width = slot_of_field_.size();
    const std::size_t row_start = pos;
    std::size_t field = 0;
    const std::size_t cut_rows = out_.cut.size();
    for (;;) {
      const int slot = slot_of(field);
      std::size_t end;
      if (joined_ && field == joined_->first) {
        if (!take_joined(row_start, pos, row, file_row, slot, field, end)) return false;
      } else if (slot < 0 || !try_fast_number(pos, row, static_cast<std::size_t>(slot), end)) {
        const Part part = scan_part(pos);
        end = part.end;
        if (slot >= 0 && !take_cell(part, row, file_row, static_cast<std::size_t>(slot)))
          return false;
      }
      ++field;
      if (line_ends_at(end)) break;
      pos = end + 1;
    }
    if (field > width) {
      ++out_.long_lines;
      if (request_.mode == ParseMode::Strict) {
        return fail("data row " + std::to_string(file_row + 1) + " has " + std::to_string(field) +
                    " fields, the header has " + std::to_string(width));
      }
    } else if (field < width && out_.cut.size() == cut_rows) {  // a cut row is dropped whole
      ++out_.short_lines;
      for (std::size_t f = field; f < width; ++f) {
        if (slot_of_field_[f] >= 0) store_null(row, static_cast<std::size_t>(slot_of_field_[f]));
      }
    }
    return true;
  }

 private:
  // A field as it stands in the file: its bytes (a CR before its line end left out), whether it
  // holds a quote, and where it ends.
  struct Part {
    std::string_view raw;
    bool has_quote = false;
    std::size_t end = 0;
  };

  Part scan_part(std::size_t pos) const {
    const FieldEnd scanned = scan_field(data_, pos, separator_, quote_);
    std::string_view raw = data_.substr(pos, scanned.end - pos);
    if (line_ends_at(scanned.end) && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return {raw, scanned.has_quote, scanned.end};
  }

  bool line_ends_at(std::size_t end) const { return end >= data_.size() || data_[end] == '\n'; }

  int slot_of(std::size_t field) const {
    return field < slot_of_field_.size() ? slot_of_field_[field] : -1;
  }

  // Stores the cell `part` into `slot`, or drops its row for a stamp cut short.
  bool take_cell(const Part& part, std::size_t row, std::size_t file_row, std::size_t slot) {
    if (cut_at_file_end(part.raw, part.end, slot)) {
      out_.cut.push_back(row);  // dropped with its row: no value to keep
      return true;
    }
    return store_cell(part.raw, part.has_quote, row, file_row, slot);
  }

  // Reads the joined fields from `pos` (of the row at `row_start`) as the one cell of `slot`
  // (none: not read); `end` receives where the last of them ends. A line that ends before the
  // last keeps them as they are, `field` then the last of them it holds.
  bool take_joined(std::size_t row_start, std::size_t pos, std::size_t row, std::size_t file_row,
                   int slot, std::size_t& field, std::size_t& end) {
    const std::size_t count = parts_.size();
    for (std::size_t taken = 0;;) {
      parts_[taken] = scan_part(pos);
      end = parts_[taken].end;
      if (++taken == count) break;
      if (line_ends_at(end)) {
        for (std::size_t i = 0; i < taken; ++i, ++field) {
          const int own = slot_of(field);
          if (own < 0) continue;
          if (i == 0 && slots_[static_cast<std::size_t>(own)].type == CellType::Instant) {
            // No instant without the parts the line lacks.
            count_row(out_.unjoined, row_start, part_texts(taken));
            store_null(row, static_cast<std::size_t>(own));
          } else if (!take_cell(parts_[i], row, file_row, static_cast<std::size_t>(own))) {
            return false;
          }
        }
        --field;
        return true;
      }
      pos = end + 1;
    }
    if (slot < 0) return true;
    const std::span<const std::string_view> texts = part_texts(count);
    const auto cell = static_cast<std::size_t>(slot);
    if (slots_[cell].type != CellType::Instant) {
      const bool empty = std::all_of(parts_.begin(), parts_.end(),
                                     [](const Part& part) { return part.raw.empty(); });
      return store_text(spaced(texts), empty, row, file_row, cell);
    }
    unsigned marks = 0;
    if (const auto stamp = join_(texts, marks)) {
      slots_[cell].micros[row] = *stamp;
      slots_[cell].nanos[row] = 0;
      if (marks) count_row(out_.marked_joined, row_start, texts);
      return true;
    }
    count_row(out_.unjoined, row_start, texts);
    for (std::size_t bit = 0; marks && bit < unjoined_marks; ++bit)
      out_.unjoined.flagged[bit] += (marks >> bit) & 1u;
    store_null(row, cell);
    return true;
  }

  // The texts of the first `taken` joined fields as read: unquoted, as UTF-8.
  std::span<const std::string_view> part_texts(std::size_t taken) {
    for (std::size_t i = 0; i < taken; ++i) {
      std::string_view text = parts_[i].raw;
      if (parts_[i].has_quote) {
        unquote(text, quote_, unquoted_parts_[i]);
        text = unquoted_parts_[i];
      }
      part_views_[i] = as_utf8(text, windows_1252_, converted_parts_[i]);
    }
    return std::span<const std::string_view>(part_views_).first(taken);
  }

  // Counts the row at `row_start`, of joined fields `fields`, among `rows`.
  static void count_row(JoinedRows& rows, std::size_t row_start,
                        std::span<const std::string_view> fields) {
    if (rows.count++ == 0) {
      rows.first_offset = row_start;
      rows.first_fields = spaced(fields);
    }
  }

  // Whether `raw`, a cell ending at `end`, is the file's last cell and a stamp cut short.
  bool cut_at_file_end(std::string_view raw, std::size_t end, std::size_t slot) const {
    const Slot& s = slots_[slot];
    if (s.type != CellType::Instant || !s.instant || !s.instant->cut || raw.empty()) return false;
    for (std::size_t at = end; at < data_.size(); ++at)
      if (data_[at] != '\r' && data_[at] != '\n') return false;
    return s.instant->cut(raw);
  }

  // Reads a row of plain numbers, one for each field, all of them requested, far enough from the
  // end of the text that no digit needs a check for it: most rows of measurements, read without
  // the steps the other forms need. False where the row takes another form, to be read by the
  // general walk over its fields, which writes again every value written here.
  bool parse_plain_numbers(std::size_t pos, std::size_t row) {
    const char* p = data_.data() + pos;
    const std::size_t last = number_fields_.size() - 1;
    for (std::size_t field = 0;; ++field) {
      const char c = *p;
      if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
      const Slot& s = number_fields_[field];
      const char* t;
      if (s.type == CellType::Float32) {
        float value;
        t = read_plain_decimal_within_reach(p, value);
        if (t == nullptr) return false;
        s.f32[row] = value;
      } else {
        double value;
        t = read_plain_decimal_within_reach(p, value);
        if (t == nullptr) return false;
        s.f64[row] = value;
      }
      if (field == last) return *t == '\n' || (*t == '\r' && t[1] == '\n');
      if (*t != separator_) return false;
      p = t + 1;
    }
  }

  // Reads a plain number straight from the bytes when it fills its field.
  bool try_fast_number(std::size_t pos, std::size_t row, std::size_t slot, std::size_t& end) {
    const Slot& s = slots_[slot];
    if ((s.type != CellType::Float32 && s.type != CellType::Float64) || pos >= data_.size())
      return false;
    const char* first = data_.data() + pos;
    const char* last = data_.data() + data_.size();
    const char c = *first;
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    double f64 = 0;
    float f32 = 0;
    const char* t = s.type == CellType::Float32 ? read_number_prefix(first, last, f32)
                                                : read_number_prefix(first, last, f64);
    if (t == nullptr) return false;
    std::size_t stop;
    if (t == last || *t == separator_ || *t == '\n') {
      stop = static_cast<std::size_t>(t - data_.data());
    } else if (*t == '\r' && (t + 1 == last || t[1] == '\n')) {
      stop = static_cast<std::size_t>(t + 1 - data_.data());
    } else {
      return false;
    }
    if (s.type == CellType::Float32) {
      if (std::isnan(f32)) return false;
      s.f32[row] = f32;
    } else {
      if (std::isnan(f64)) return false;
      s.f64[row] = f64;
    }
    end = stop;
    return true;
  }

  bool store_cell(std::string_view raw, bool has_quote, std::size_t row, std::size_t file_row,
                  std::size_t slot) {
    std::string_view text = raw;
    if (has_quote) {
      unquote(raw, quote_, scratch_);
      text = scratch_;
    }
    return store_text(as_utf8(text, windows_1252_, converted_), raw.empty(), row, file_row, slot);
  }

  // Stores a cell's text as UTF-8; `empty`: the file holds nothing there (no quotes either).
  bool store_text(std::string_view text, bool empty, std::size_t row, std::size_t file_row,
                  std::size_t slot) {
    const Slot& s = slots_[slot];
    if (s.type == CellType::Text) {
      if (empty) {
        store_null(row, slot);
      } else {
        TextValues& t = out_.texts[slot];
        t.chars.append(text);
        t.offsets.push_back(t.chars.size());
      }
      return true;
    }
    if (s.type == CellType::Instant) {
      if (empty) {
        store_null(row, slot);
        return true;
      }
      bool otherwise = false;
      data::Instant instant;
      const bool read = read_instant(text, slot, file_row, otherwise, instant);
      if (otherwise)
        if (UnreadInstants& read = out_.read_otherwise.by_column[request_.columns[slot].column];
            read.count++ == 0) {
          read.first_row = file_row;
          read.first_text = text;
        }
      if (read) {
        s.micros[row] = instant.micros;
        s.nanos[row] = instant.nanos;
        if (s.instant->writes_zone) count_zone(text, file_row, slot);
        if (s.instant->notes_order) out_.time_order.read(instant.micros);
        return true;
      }
      if (s.instant->unreadable_is_null) {
        // A data column's cell of blanks alone holds nothing: a gap, not a cell in no format.
        UnreadInstants* const unread =
            s.instant->unreadable_counted ? &out_.unread_instants
            : core::trim(text).empty()
                ? nullptr
                : &out_.blank_instants.by_column[request_.columns[slot].column];
        if (unread && unread->count++ == 0) {
          unread->first_row = file_row;
          unread->first_text = text;
        }
        if (unread == &out_.unread_instants && s.instant->other_order &&
            s.instant->other_order(text))
          ++unread->other_order_reads;
        store_null(row, slot);
        return true;
      }
      return bad_cell(text, row, file_row, slot, "is not a date and time");
    }
    if (core::trim(text).empty()) {
      store_null(row, slot);
      return true;
    }
    if (s.type == CellType::Float32) {
      if (auto v = parse_number_cell<float>(text)) {
        s.f32[row] = *v;
        return true;
      }
    } else if (auto v = parse_number_cell<double>(text)) {
      s.f64[row] = *v;
      return true;
    }
    return bad_cell(text, row, file_row, slot, "is not a number");
  }

  // A cell read of the instant column `slot`, counted by whether it writes its zone, as the cell
  // read last tells it (read_instant).
  void count_zone(std::string_view text, std::size_t file_row, std::size_t slot) {
    out_.zones[slot].count(last_read_writes_zone_[slot], text, file_row);
  }

  // Whether a cell of the instant column `slot` at data row `file_row` reads, its instant written
  // to `instant`: in its format (its part's) else in its other one (`otherwise` tells which read
  // it), one that repeats the cell above it not read again. Only a text that the block's own bytes
  // hold is kept to compare with: a cell unquoted or converted into a buffer is overwritten there
  // by the next one.
  bool read_instant(std::string_view text, std::size_t slot, std::size_t file_row, bool& otherwise,
                    data::Instant& instant) {
    const std::less<const char*> before;
    const bool in_block = !before(text.data(), data_.data()) &&
                          !before(data_.data() + data_.size(), text.data() + text.size());
    const InstantReader& reader = *slots_[slot].instant;
    const InstantParser* parse = &reader.parse;
    if (auto& parts = part_cursors_[slot]) {
      // A stamp repeated across the change of parts reads in the later part's order.
      if (parts->move_to(file_row)) repeated_stamps_[slot].forget();
      parse = &parts->part().parse;
    }
    return repeated_stamps_[slot].read_into(
        text, in_block, otherwise, instant,
        [&reader, parse, slot, this](std::string_view cell, bool& read_otherwise) {
          if (reader.writes_zone) last_read_writes_zone_[slot] = reader.writes_zone(cell);
          std::optional<data::Instant> instant = (*parse)(cell);
          if (!instant && reader.otherwise) {
            instant = reader.otherwise(cell);
            read_otherwise = instant.has_value();
          }
          return instant;
        });
  }

  // A cell whose text does not read as its type: the end of a strict read, else a null.
  bool bad_cell(std::string_view text, std::size_t row, std::size_t file_row, std::size_t slot,
                const char* what) {
    if (request_.mode == ParseMode::Strict) {
      out_.bad_cell_column = request_.columns[slot].column;
      out_.bad_cell = text;
      return fail("data row " + std::to_string(file_row + 1) + ", column \"" +
                  shorten(names_[request_.columns[slot].column]) + "\": \"" + shorten(text) +
                  "\" " + what);
    }
    ++out_.bad[slot];
    store_null(row, slot);
    if (request_.drop_rows_with_bad == slot) out_.dropped.push_back(row);
    return true;
  }

  void store_null(std::size_t row, std::size_t slot) {
    const Slot& s = slots_[slot];
    if (s.type == CellType::Float32) {
      s.f32[row] = std::numeric_limits<float>::quiet_NaN();
    } else if (s.type == CellType::Float64) {
      s.f64[row] = std::numeric_limits<double>::quiet_NaN();
    } else if (s.type == CellType::Instant) {
      s.micros[row] = 0;
      s.nanos[row] = 0;
    } else {
      TextValues& t = out_.texts[slot];
      t.offsets.push_back(t.chars.size());
    }
    out_.nulls[slot].push_back(row);
  }

  bool fail(std::string message) {
    out_.error = std::move(message);
    return false;
  }

  std::string_view data_;
  char separator_;
  char quote_;
  bool windows_1252_;
  const std::optional<JoinedFields>& joined_;
  const std::vector<int>& slot_of_field_;
  const std::vector<Slot>& slots_;
  const std::vector<std::string>& names_;
  const ReadRequest& request_;
  BlockResult& out_;
  std::string scratch_;
  std::vector<data::RepeatedStamps> repeated_stamps_;  // per slot
  std::vector<std::uint8_t> last_read_writes_zone_;    // per slot, of the text read last
  // Per slot read part by part, the part of the row read last.
  std::vector<std::optional<data::RowPartCursor<InstantReader::Part>>> part_cursors_;
  std::string converted_;  // a cell's text as UTF-8, where it is converted
  // The joined fields of a row: their own join, the fields, their texts unquoted and converted
  // where they need it, and their texts as read.
  FieldsJoin join_;
  std::vector<Part> parts_;
  std::vector<std::string> unquoted_parts_, converted_parts_;
  std::vector<std::string_view> part_views_;
  // The slot of each field, where every field is a requested number column; else empty.
  std::vector<Slot> number_fields_;
  // Rows of the block that the shorter way began and left to the general walk. A file whose
  // every row takes another form (an empty last field after a trailing separator) would be read
  // twice over: after a few such rows the block's others take the general walk at once.
  static constexpr std::size_t max_plain_misses = 8;
  std::size_t plain_misses_ = 0;
};

template <class T>
void compact(std::vector<T>& values, const std::vector<std::uint8_t>& keep) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (keep[i]) values[w++] = std::move(values[i]);
  }
  values.resize(w);
}

void compact(data::DatetimeValues& instants, const std::vector<std::uint8_t>& keep) {
  compact(instants.micros, keep);
  if (!instants.nanos.empty()) compact(instants.nanos, keep);
}

void compact(TextValues& text, const std::vector<std::uint8_t>& keep) {
  TextValues out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!keep[i]) continue;
    out.chars.append(text[i]);
    out.offsets.push_back(out.chars.size());
  }
  text = std::move(out);
}

template <class T>
void truncate(std::vector<T>& values, std::size_t rows) {
  values.resize(rows);
}

void truncate(data::DatetimeValues& instants, std::size_t rows) {
  instants.micros.resize(rows);
  if (!instants.nanos.empty()) instants.nanos.resize(rows);
}

void truncate(TextValues& text, std::size_t rows) {
  text.offsets.resize(rows + 1);
  text.chars.resize(text.offsets.back());
}

// Turns the text of the column at `slot` that `block` read, of the rows [first, last), into
// numbers at `numbers` + first, its nulls those that are no value, and gives the text back.
void block_text_to_numbers(BlockResult& block, std::size_t slot, std::size_t first,
                           std::size_t last, double* numbers, const TextToNumbers& to_numbers) {
  std::vector<std::size_t>& nulls = block.nulls[slot];
  TextBlock text{std::exchange(block.texts[slot], {}), {}, first, {}};
  for (const std::vector<std::size_t>* rows : {&block.dropped, &block.cut})
    for (const std::size_t row : *rows) text.left_out.push_back(row - first);
  std::sort(text.left_out.begin(), text.left_out.end());
  if (!nulls.empty() || !text.left_out.empty()) {
    text.valid.assign(last - first, 1);
    for (const std::size_t row : nulls) text.valid[row - first] = 0;
    for (const std::size_t row : text.left_out) text.valid[row] = 0;
  }
  const std::vector<std::uint8_t> values =
      to_numbers(std::move(text), std::span<double>(numbers + first, last - first));
  nulls.clear();
  for (std::size_t k = 0; k < values.size(); ++k)
    if (!values[k]) nulls.push_back(first + k);
}

// Joins what the blocks found into the result, in row order, then drops the rows whose drop
// column held a bad cell. The texts of a read of one block (a file's first rows) move over.
void merge_blocks(std::vector<BlockResult>& blocks, const ReadRequest& request, std::size_t n,
                  ReadResult& result) {
  ReadReport& report = result.report;
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    ColumnData& column = result.columns[i];
    if (auto* text = std::get_if<TextValues>(&column.values); text && blocks.size() == 1) {
      *text = std::move(blocks.front().texts[i]);
    } else if (text) {
      std::size_t total = 0;
      for (const BlockResult& block : blocks) total += block.texts[i].chars.size();
      text->chars.reserve(total);
      text->offsets.reserve(n + 1);
      for (BlockResult& block : blocks) {
        const std::uint64_t base = text->chars.size();
        text->chars += block.texts[i].chars;
        for (std::size_t k = 1; k < block.texts[i].offsets.size(); ++k) {
          text->offsets.push_back(base + block.texts[i].offsets[k]);
        }
        // Given back once joined: memory holds the column's text about once, not twice.
        block.texts[i] = {};
      }
    }
    if (auto* instants = std::get_if<data::DatetimeValues>(&column.values)) {
      // Nanoseconds are kept only for instants finer than a microsecond.
      if (std::all_of(instants->nanos.begin(), instants->nanos.end(),
                      [](std::uint16_t nanos) { return nanos == 0; }))
        std::vector<std::uint16_t>().swap(instants->nanos);
    }
    for (const BlockResult& block : blocks) {
      column.bad_cells += block.bad[i];
      if (block.nulls[i].empty()) continue;
      if (column.validity.empty()) column.validity.assign(n, 1);
      for (std::size_t row : block.nulls[i]) column.validity[row] = 0;
    }
    if (request.drop_rows_with_bad != i) report.nulled_cells += column.bad_cells;
  }
  for (const BlockResult& block : blocks) {
    report.unjoined.add(block.unjoined);
    report.marked_joined.add(block.marked_joined);
    report.unread_instants.add(block.unread_instants);
    report.time_order.add(block.time_order);
    report.blank_instants.add(block.blank_instants);
    report.read_otherwise.add(block.read_otherwise);
    for (const auto& [i, reader] : request.instant_readers)
      if (reader.writes_zone && i < block.zones.size())
        report.zones[request.columns[i].column].add(block.zones[i]);
    report.long_lines += block.long_lines;
    report.short_lines += block.short_lines;
    report.dropped_rows += block.dropped.size();
    report.cut_rows += block.cut.size();
  }
  report.rows = n - report.dropped_rows - report.cut_rows;
  // A stamp cut short is the file's last cell: its row, the last, is cut off the columns.
  if (report.dropped_rows == 0 && report.cut_rows == 1 && !blocks.back().cut.empty() &&
      blocks.back().cut.front() == n - 1) {
    for (ColumnData& column : result.columns) {
      std::visit([&](auto& values) { truncate(values, n - 1); }, column.values);
      if (!column.validity.empty()) column.validity.resize(n - 1);
    }
    return;
  }
  std::vector<std::uint8_t> keep;
  for (const BlockResult& block : blocks) {
    if ((!block.dropped.empty() || !block.cut.empty()) && keep.empty()) keep.assign(n, 1);
    for (std::size_t row : block.dropped) keep[row] = 0;
    for (std::size_t row : block.cut) keep[row] = 0;
  }
  if (keep.empty()) return;
  for (ColumnData& column : result.columns) {
    std::visit([&](auto& values) { compact(values, keep); }, column.values);
    if (!column.validity.empty()) compact(column.validity, keep);
  }
}

}  // namespace

void CsvFile::State::append(std::vector<ChunkScan>& scans, std::size_t expected_rows) {
  std::vector<std::size_t> offset(scans.size() + 1, rows);
  for (std::size_t c = 0; c < scans.size(); ++c) offset[c + 1] = offset[c] + scans[c].starts.size();
  if (offset.back() > capacity) {
    // Not cleared first: one thread's clearing of the fresh array took as long as the scan under
    // load. Grown by half at least, so that a file denser than expected moves its rows rarely.
    capacity = std::max({offset.back(), expected_rows, capacity + capacity / 2});
    auto grown = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, std::size_t{1} << 16),
                      [&](const tbb::blocked_range<std::size_t>& part) {
                        std::copy(row_starts.get() + part.begin(), row_starts.get() + part.end(),
                                  grown.get() + part.begin());
                      });
    row_starts = std::move(grown);
  }
  tbb::parallel_for(std::size_t{0}, scans.size(), [&](std::size_t c) {
    std::copy(scans[c].starts.begin(), scans[c].starts.end(), row_starts.get() + offset[c]);
    std::vector<std::uint64_t>().swap(scans[c].starts);
  });
  rows = offset.back();
}

void JoinedRows::add(const JoinedRows& later) {
  if (count == 0 && later.count > 0) {
    first_offset = later.first_offset;
    first_fields = later.first_fields;
  }
  count += later.count;
}

void UnjoinedRows::add(const UnjoinedRows& later) {
  JoinedRows::add(later);
  for (std::size_t bit = 0; bit < unjoined_marks; ++bit) flagged[bit] += later.flagged[bit];
}

void UnreadInstants::add(const UnreadInstants& later) {
  if (count == 0 && later.count > 0) {
    first_row = later.first_row;
    first_text = later.first_text;
  }
  count += later.count;
  other_order_reads += later.other_order_reads;
}

void InstantsOrder::add(const InstantsOrder& later) {
  if (!later.first) return;
  goes_back = goes_back || later.goes_back || (last && *later.first < *last);
  if (!first) first = later.first;
  last = later.last;
}

void BlankInstants::add(const BlankInstants& later) {
  for (const auto& [column, unread] : later.by_column) by_column[column].add(unread);
}

CsvFile CsvFile::open(const std::filesystem::path& path, const OpenOptions& options) {
  return open(ByteSource::map_file(path), options);
}

CsvFile CsvFile::from_bytes(std::string bytes, const OpenOptions& options,
                            std::shared_ptr<const ByteSource> made_from) {
  return open(ByteSource::from_bytes(std::move(bytes), std::move(made_from)), options);
}

CsvFile CsvFile::open(std::shared_ptr<const ByteSource> source, const OpenOptions& options) {
  // `source` is kept here, not moved: a failed parse drops its copy, and the check after it
  // still reads the mapping.
  return platform::read_intact<CsvError>(source->mapped(),
                                         [&] { return parse_header(source, options); });
}

CsvFile CsvFile::parse_header(std::shared_ptr<const ByteSource> source,
                              const OpenOptions& options) {
  auto state = std::make_shared<State>();
  state->source = std::move(source);
  state->data = state->source->bytes();
  state->quote = options.quote;
  state->windows_1252 = options.windows_1252;
  const std::string_view data = state->data;

  std::size_t pos = 0;
  if (data.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  if (pos >= data.size()) throw CsvError("the file is empty");
  if (!starts_as_text(data.substr(pos), options.windows_1252))
    throw CsvError("the file is not a text file (it holds binary data or is not UTF-8 text)");

  if (options.separator) {
    state->separator = *options.separator;
  } else {
    const std::size_t line_end = bounded_line_end(data, pos);
    if (auto declared = declared_separator(data.substr(pos, line_end - pos))) {
      std::string converted;
      if (declared->size() != 1 || !is_ascii(*declared)) {
        throw CsvError("the separator \"" +
                       std::string(as_utf8(*declared, options.windows_1252, converted)) +
                       "\" that the first line declares is not a single byte");
      }
      state->separator = declared->front();
      state->separator_line = true;
      pos = std::min(line_end + 1, data.size());
    }
  }
  pos = std::clamp(options.header_at, pos, data.size());
  if (state->separator == state->quote || state->separator == '\n' || state->separator == '\r') {
    throw CsvError("the separator cannot be a quote character or a line end");
  }
  if (row_is_blank(data, pos))
    throw CsvError(pos >= data.size() ? "the file has no header line" : "the header line is empty");
  if (bounded_line_end(data, pos) - pos > max_line_bytes)
    throw CsvError(too_long("the header line"));

  std::size_t after_first_row = pos;
  std::vector<std::string> fields = split_row_text(data, pos, state->separator, state->quote,
                                                   state->windows_1252, after_first_row);
  if (options.joined && fields.size() >= options.joined->first + options.joined->count)
    state->joined = options.joined;
  join_fields(fields, state->joined);
  if (options.has_header) {
    state->names = std::move(fields);
    state->data_begin = after_first_row;
    for (std::size_t skipped = 0; skipped < options.skipped_rows;) {
      const std::size_t row = state->data_begin;
      if (row >= data.size()) break;
      if (row_is_blank(data, row)) {
        state->data_begin = std::min(bounded_line_end(data, row) + 1, data.size());
        continue;
      }
      std::vector<std::string> cells = split_row_text(data, row, state->separator, state->quote,
                                                      state->windows_1252, state->data_begin);
      join_fields(cells, state->joined);
      if (options.skipped_rows_are_names)
        for (std::size_t i = 0; i < cells.size() && i < state->names.size(); ++i) {
          const std::string_view cell = core::trim(cells[i]);
          if (cell.empty()) continue;
          std::string& name = state->names[i];
          name = core::trim(name).empty() ? std::string(cell) : name + " " + std::string(cell);
        }
      ++skipped;
    }
  } else {
    for (std::size_t i = 0; i < fields.size(); ++i)
      state->names.push_back("column_" + std::to_string(i + 1));
    state->data_begin = pos;
  }
  state->data = data.substr(0, end_before_trailing_comments(data, state->data_begin));
  return CsvFile(std::move(state));
}

const std::vector<std::string>& CsvFile::column_names() const { return state_->names; }
std::optional<std::size_t> CsvFile::joined_column() const {
  if (!state_->joined) return std::nullopt;
  return state_->joined->first;
}
char CsvFile::separator() const { return state_->separator; }
bool CsvFile::has_separator_line() const { return state_->separator_line; }

std::span<const std::uint64_t> CsvFile::row_offsets() const {
  return platform::read_intact<CsvError>(state_->source->mapped(),
                                         [this] { return build_row_index(); });
}

std::span<const std::uint64_t> CsvFile::build_row_index(bool read_next) const {
  State& s = *state_;
  s.index_once.call([&s, read_next] {
    // Isolated: while this thread waits for the chunks inside the once, it takes no other
    // task that could index this same file.
    tbb::this_task_arena::isolate([&s, read_next] {
      const bool release = s.data.size() >= release_threshold &&
                           !(read_next && s.data.size() <= kept_for_read_limit);
      const RowScan scan(s.data, s.data_begin, s.quote, s.mapped_data(), *s.source, release);
      bool in_quote = false;
      std::vector<ChunkScan> scans = scan.scan(0, scan.chunk_count(), in_quote, true);
      s.index(scans);
    });
  });
  return s.starts();
}

std::size_t CsvFile::row_count() const { return row_offsets().size(); }

bool CsvFile::has_more_rows_than(std::size_t count) const {
  const State& s = *state_;
  if (s.index_once.done()) return s.rows > count;
  return platform::read_intact<CsvError>(s.source->mapped(), [&] {
    return scan_rows(s.data, s.data_begin, s.data.size(), false, true, s.quote, count + 1)
               .starts.size() > count;
  });
}

std::size_t CsvFile::line_at(std::uint64_t offset) const {
  return platform::read_intact<CsvError>(state_->source->mapped(), [&] {
    const std::string_view bytes = state_->source->bytes();
    const auto before = bytes.substr(0, std::min<std::uint64_t>(offset, bytes.size()));
    // Counted on every core: a row far down a large file is told without a long wait.
    const std::size_t lines = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, before.size(), std::size_t{1} << 20), std::size_t{0},
        [&](const tbb::blocked_range<std::size_t>& part, std::size_t count) {
          return count + static_cast<std::size_t>(std::count(before.begin() + part.begin(),
                                                             before.begin() + part.end(), '\n'));
        },
        std::plus<>());
    if (bytes.size() >= release_threshold) state_->source->release(0, before.size());
    return lines + 1;
  });
}

std::vector<std::string> CsvFile::cells_spread_over(std::size_t column, std::size_t count) const {
  return platform::read_intact<CsvError>(state_->source->mapped(), [&] {
    const State& s = *state_;
    const std::string_view data = s.data;
    std::vector<std::string> cells;
    std::size_t pos = s.data_begin;  // past the last row looked at
    for (std::size_t k = 0; k < count; ++k) {
      std::size_t at = s.data_begin + (data.size() - s.data_begin) / count * k;
      if (k > 0) {
        at = data.find('\n', std::max(at, pos));
        if (at == std::string_view::npos) break;
        ++at;
      }
      while (at < data.size() && row_is_blank(data, at)) at = bounded_line_end(data, at) + 1;
      if (at >= data.size()) break;
      std::vector<std::string> fields =
          split_row_text(data, at, s.separator, s.quote, s.windows_1252, pos);
      join_fields(fields, s.joined);
      if (column < fields.size()) cells.push_back(std::move(fields[column]));
    }
    return cells;
  });
}

ReadResult CsvFile::read(const ReadRequest& request) const {
  return platform::read_intact<CsvError>(state_->source->mapped(),
                                         [&] { return read_rows(request); });
}

ReadResult CsvFile::read_rows(const ReadRequest& request) const {
  const State& s = *state_;
  if (request.rows.stride == 0) throw CsvError("the row stride must be at least 1");
  // The rows to read: straight from the file start for a short head, else through the index.
  std::vector<std::uint64_t> head_starts;
  std::span<const std::uint64_t> starts;
  const RowSelection& rows = request.rows;
  if (!s.index_once.done() && rows.first == 0 && rows.stride == 1 && rows.count &&
      *rows.count <= direct_head_limit) {
    head_starts =
        scan_rows(s.data, s.data_begin, s.data.size(), false, true, s.quote, *rows.count).starts;
    starts = head_starts;
  } else {
    starts = build_row_index(rows.first == 0 && rows.stride == 1 && !rows.count);
  }
  const std::size_t available =
      rows.first >= starts.size() ? 0 : 1 + (starts.size() - rows.first - 1) / rows.stride;
  // Through the index each page a block takes is checked against the page the index was made
  // from, once the block is read: its values are the file's as indexed, or the read is
  // refused. A short head read before the index is checked at the file's ends only.
  return read_rows_at(
      request,
      {starts, rows.first, rows.stride, std::min(available, rows.count.value_or(available)), 0},
      head_starts.empty() ? s.mapped_data() : nullptr,
      rows.stride == 1 && s.data.size() >= release_threshold);
}

void CsvFile::read_windows(const ReadRequest& request,
                           const std::function<void(ReadResult& window)>& take,
                           std::size_t indexed_first_bytes) const {
  State& s = *state_;
  // Of a file indexed as it is read this many bytes at a time: memory holds one window's rows.
  constexpr std::size_t window_bytes = std::size_t{64} << 20;
  // A file up to `indexed_first_bytes` is indexed first in one pass on every core: indexed as
  // it is read, its windows' passes overlap too little to keep every core busy. A large one
  // gives its pages back as the index passes over them, as each window does after it, so that
  // memory never holds the whole file; the windows map them again from the page cache.
  // Through the index each window is read on every core, with no scan beside it to overlap:
  // smaller windows cost no time and hold less memory.
  constexpr std::size_t indexed_window_bytes = std::size_t{16} << 20;
  platform::read_intact<CsvError>(s.source->mapped(), [&] {
    if (s.data.size() <= indexed_first_bytes) build_row_index();
    bool read_while_indexing = false;
    s.index_once.call([&] {
      // The rows of each window of the file are found, read and checked while its pages are in
      // memory, a few windows at once.
      tbb::this_task_arena::isolate([&] {
        read_while_indexing = true;
        const platform::MappedFile* mapped = s.mapped_data();
        const RowScan scan(s.data, s.data_begin, s.quote, mapped, *s.source,
                           s.data.size() >= release_threshold);
        const std::size_t chunks = scan.chunk_count();
        const std::size_t per_window = std::max<std::size_t>(1, window_bytes / scan.chunk_bytes());
        // Each window's row starts are written once, into the index; the rows of a window are
        // read from there. A window's last row ends where the next window's first row starts,
        // and is read with the next window.
        s.rows = 0;
        std::size_t rows_taken = 0;  // the rows handed to a window's read
        bool in_quote = false;
        // Three windows at once: the chunks of one are scanned while the rows of the one before
        // are read and the chunks of the one before that are checked, then handed on.
        struct Window {
          std::size_t first = 0, last = 0;                             // its chunks
          std::size_t first_row = 0, count = 0;                        // the rows it reads
          std::optional<std::pair<std::size_t, std::size_t>> carried;  // the row carried into it
          std::optional<ReadResult> rows;
        };
        std::unique_ptr<Window> to_read, to_check;
        for (std::size_t next = 0; next < chunks || to_read || to_check; next += per_window) {
          const std::size_t next_last = std::min(chunks, next + per_window);
          std::vector<ChunkScan> scans;
          // Taken before the scan, which adds to the index only once the window's read is done.
          const std::span<const std::uint64_t> indexed = s.starts();
          try {
            tbb::parallel_invoke(
                [&] {
                  if (next < chunks) scans = scan.scan(next, next_last, in_quote, false);
                },
                [&] {
                  if (to_read)
                    to_read->rows =
                        read_rows_at(request, {indexed, to_read->first_row, 1, to_read->count, 0},
                                     nullptr, false);
                },
                [&] {
                  if (to_check) scan.check(to_check->first, to_check->last);
                });
          } catch (...) {
            // A fault met in bytes that changed is the change.
            if (to_read) scan.check(to_read->first, to_read->last);
            throw;
          }
          if (to_check) {
            // The row carried from the window before was read after that window's check.
            if (to_check->carried && mapped)
              if (auto why =
                      mapped->why_pages_differ(to_check->carried->first, to_check->carried->second))
                throw CsvError(*why);
            take(*to_check->rows);
            to_check.reset();
          }
          to_check = std::move(to_read);
          if (next < chunks) {
            const std::size_t rows_before = s.rows;
            std::size_t found = rows_before;
            for (const ChunkScan& chunk : scans) found += chunk.starts.size();
            // Room for the whole file's rows at the density found so far, and an eighth more.
            const double scanned = static_cast<double>(next_last) / static_cast<double>(chunks);
            s.append(scans, static_cast<std::size_t>(static_cast<double>(found) / scanned * 1.125));
            const std::size_t unread = s.rows - rows_taken;
            const std::size_t count = unread - (next_last < chunks && unread > 0);
            const std::span<const std::uint64_t> starts = s.starts();
            std::optional<std::pair<std::size_t, std::size_t>> carried;
            if (rows_taken < rows_before && count > 0)
              carried.emplace(starts[rows_taken], rows_taken + 1 < starts.size()
                                                      ? starts[rows_taken + 1]
                                                      : s.data.size());
            to_read = std::make_unique<Window>(
                Window{next, next_last, rows_taken, count, carried, std::nullopt});
            rows_taken += count;
          }
        }
      });
    });
    if (read_while_indexing) return true;
    const std::span<const std::uint64_t> starts = s.starts();
    const std::size_t row_bytes =
        starts.size() < 2 ? 1 : (starts.back() - starts.front()) / (starts.size() - 1) + 1;
    const std::size_t window_rows = std::max<std::size_t>(1, indexed_window_bytes / row_bytes);
    for (std::size_t first = 0; first < starts.size(); first += window_rows) {
      ReadResult window =
          read_rows_at(request, {starts, first, 1, std::min(window_rows, starts.size() - first), 0},
                       s.mapped_data(), s.data.size() >= release_threshold);
      take(window);
    }
    return true;
  });
}

ReadResult CsvFile::read_rows_at(const ReadRequest& request, const RowsRead& rows,
                                 const platform::MappedFile* indexed, bool release) const {
  const State& s = *state_;
  const std::size_t width = s.names.size();
  if (request.drop_rows_with_bad && *request.drop_rows_with_bad >= request.columns.size()) {
    throw CsvError("the drop column is not among the requested columns");
  }
  std::vector<int> slot_of_field(width, -1);
  for (std::size_t i = 0; i < request.columns.size(); ++i) {
    const std::size_t column = request.columns[i].column;
    if (column >= width)
      throw CsvError("column " + std::to_string(column) + " is beyond the header");
    if (slot_of_field[column] >= 0)
      throw CsvError("column \"" + s.names[column] + "\" is requested twice");
    const bool joined = s.joined && column == s.joined->first;
    if (request.columns[i].type == CellType::Instant && !joined &&
        !request.instant_readers.contains(i))
      throw CsvError("column \"" + s.names[column] + "\" is read as date-times without a reader");
    slot_of_field[column] = static_cast<int>(i);
  }

  const std::span<const std::uint64_t> starts = rows.starts;
  const std::size_t n = rows.count;
  const auto at = [&](std::size_t k) { return rows.first + k * rows.stride; };
  const auto file_row = [&](std::size_t k) { return rows.file_rows_before + at(k); };
  // Short lines can ask for far more cells than the file holds bytes; refuse tables that big.
  const double cells = static_cast<double>(n) * static_cast<double>(request.columns.size());
  if (cells > max_cells_per_byte * static_cast<double>(s.data.size()) + (1u << 20)) {
    throw CsvError("the file's " + std::to_string(n) + " rows are too short for its " +
                   std::to_string(width) + " columns to be read as a table");
  }

  ReadResult result;
  result.columns.resize(request.columns.size());
  // The number columns are allocated together: filling new memory is a fair part of a large
  // read. Every row of a number column gets its value or NaN, so arrays kept from columns gone
  // serve as they are.
  std::vector<data::FillValues> numbers;
  std::vector<std::size_t> number_of_column(request.columns.size());
  const auto as_numbers = [&](std::size_t i) {
    return request.columns[i].type == CellType::Text && request.text_numbers.contains(i);
  };
  for (std::size_t i = 0; i < request.columns.size(); ++i) {
    number_of_column[i] = numbers.size();
    if (request.columns[i].type == CellType::Float32) numbers.emplace_back(std::vector<float>());
    if (request.columns[i].type == CellType::Float64 || as_numbers(i))
      numbers.emplace_back(std::vector<double>());
  }
  data::values_to_fill(numbers, n);
  tbb::parallel_for(std::size_t{0}, request.columns.size(), [&](std::size_t i) {
    ColumnData& column = result.columns[i];
    column.name = s.names[request.columns[i].column];
    if (request.columns[i].type == CellType::Text && !as_numbers(i)) {
      column.values = TextValues{};
    } else if (request.columns[i].type == CellType::Instant) {
      column.values =
          data::DatetimeValues{std::vector<data::DatetimeMicros>(n), std::vector<std::uint16_t>(n)};
    } else {
      std::visit([&](auto& values) { column.values = std::move(values); },
                 numbers[number_of_column[i]]);
    }
  });
  std::vector<Slot> slots;
  for (std::size_t i = 0; i < request.columns.size(); ++i) {
    Slot slot{request.columns[i].type};
    if (auto* f = std::get_if<std::vector<float>>(&result.columns[i].values)) slot.f32 = f->data();
    if (auto* d = std::get_if<std::vector<double>>(&result.columns[i].values)) slot.f64 = d->data();
    if (auto* t = std::get_if<data::DatetimeValues>(&result.columns[i].values)) {
      slot.micros = t->micros.data();
      slot.nanos = t->nanos.data();
      // The joined column's instants are made by its join, without a reader.
      if (s.joined && request.columns[i].column == s.joined->first)
        slot.instant = nullptr;
      else
        slot.instant = &request.instant_readers.at(i);
    }
    slots.push_back(slot);
  }

  // Enough blocks for every thread to take several: a read waits for its slowest.
  const std::size_t block_rows =
      std::clamp<std::size_t>(n / (RowScan::threads() * 4) + 1, 1024, rows_per_block);
  const std::size_t block_count = (n + block_rows - 1) / block_rows;
  std::vector<BlockResult> blocks(block_count);
  // A strict read stops at its first fault; blocks after a failed one are skipped, blocks
  // before it still run so that the earliest fault is the one reported.
  std::atomic<std::size_t> first_failed_block{block_count};
  const core::ReadStop* stop = core::current_read_stop();
  const platform::MappedFile* mapped = s.source->mapped();
  tbb::parallel_for(std::size_t{0}, block_count, [&](std::size_t b) {
    core::check_read_stop(stop);
    if (b > first_failed_block.load()) return;
    const auto fail = [&] {
      std::size_t current = first_failed_block.load();
      while (b < current && !first_failed_block.compare_exchange_weak(current, b)) {
      }
    };
    // The bytes taken, as runs of rows: rows less than a page apart share a run, so that a
    // read of every n-th row checks no page twice and none it does not take.
    constexpr std::size_t near_rows = 4096;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    // Whether the pages taken since the last look differ from the indexed ones; the block's
    // fault then says so. Looked at every megabyte or so: what a thread has read and not yet
    // checked stays in a page cache much smaller than the file.
    std::size_t checked_runs = 0, checked_to = 0;
    const auto taken_changed = [&] {
      if (!indexed || runs.empty()) return false;
      for (std::size_t r = checked_runs; r < runs.size(); ++r) {
        auto why = indexed->why_pages_differ(std::max(runs[r].first, checked_to), runs[r].second);
        if (!why) continue;
        blocks[b].error = std::move(why);
        blocks[b].bad_cell_column.reset();
        return true;
      }
      checked_runs = runs.size() - 1;
      checked_to = runs.back().second;
      return false;
    };
    BlockParser parser(s.data, s.separator, s.quote, s.windows_1252, s.joined, slot_of_field, slots,
                       s.names, request, blocks[b]);
    const std::size_t first = b * block_rows;
    const std::size_t last = std::min(n, first + block_rows);
    const std::size_t end = at(last) < starts.size() ? starts[at(last)] : s.data.size();
    // Each row adds one end to each text column: room for them all is made at once.
    for (std::size_t slot = 0; slot < slots.size(); ++slot)
      if (slots[slot].type == CellType::Text)
        blocks[b].texts[slot].offsets.reserve(last - first + 1);
    for (std::size_t k = first; k < last; ++k) {
      const std::size_t begin = starts[at(k)];
      const std::size_t next =
          at(k) + 1 < starts.size() ? starts[at(k) + 1] : bounded_line_end(s.data, begin);
      if (runs.empty() || begin > runs.back().second + near_rows)
        runs.emplace_back(begin, next);
      else
        runs.back().second = next;
      if (next - begin > max_line_bytes)
        blocks[b].error = too_long("data row " + std::to_string(file_row(k) + 1));
      // Rows past where the file was cut would each be scanned to the end of the zeros there.
      if (mapped && mapped->pages_missing()) blocks[b].error = "the file was cut short";
      if (blocks[b].error || !parser.parse_row(begin, next, k, file_row(k))) {
        taken_changed();  // a fault met in bytes that changed is the change, not the fault
        return fail();
      }
      if (next - std::max(runs.back().first, checked_to) >= bytes_per_check && taken_changed())
        return fail();
    }
    if (taken_changed()) return fail();
    for (const auto& [slot, to_numbers] : request.text_numbers)
      if (as_numbers(slot))
        block_text_to_numbers(blocks[b], slot, first, last, slots[slot].f64, to_numbers);
    if (release) s.source->release(starts[at(first)], end);
  });

  for (const BlockResult& block : blocks) {
    if (block.bad_cell_column)
      throw BadCellError(*block.error, *block.bad_cell_column, block.bad_cell);
    if (block.error) throw CsvError(*block.error);
  }

  merge_blocks(blocks, request, n, result);
  return result;
}

}  // namespace trazzo::formats::csv
