#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/read_stop.hpp"
#include "core/utf8.hpp"
#include "formats/sma/sma_export.hpp"
#include "formats/sma/text.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::formats::sma {
namespace {

constexpr std::size_t inference_rows = 100;
// Records read between two looks at the read stop.
constexpr std::size_t records_per_stop_check = 4096;

// Position just past `lines` line ends (LF, CR LF or CR), or the end of the text.
std::size_t skip_lines(std::string_view text, std::size_t lines) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < lines && pos < text.size(); ++i) {
    pos = text.find_first_of("\r\n", pos);
    if (pos == std::string_view::npos) return text.size();
    pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
  }
  return pos;
}

// Reads the records from `pos` on, one at a time into the same fields; fields may be enclosed
// in double quotes (with "" for a quote inside). Blank lines are passed over. Ends with
// core::ReadStopped once the calling thread's read stop is asked for.
class RecordReader {
 public:
  RecordReader(std::string_view text, std::size_t pos, char delimiter,
               const platform::MappedFile* mapped = nullptr)
      : text_(text),
        pos_(pos),
        delimiter_(delimiter),
        stop_(core::current_read_stop()),
        mapped_(mapped),
        released_(pos) {}

  // The next record into `record` (its fields overwritten, its size set); false at the end.
  bool next(std::vector<std::string>& record) {
    std::size_t fields = 0;
    std::string* field = nullptr;
    const auto new_field = [&] {
      if (record.size() <= fields) record.emplace_back();
      field = &record[fields++];
      field->clear();
    };
    const auto end_field = [&] {
      if (!std::all_of(field->begin(), field->end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        *field = core::to_utf8(text::decode_lossy(*field));
    };
    bool quoted = false, any = false;
    new_field();
    for (; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (quoted) {
        if (c != '"')
          *field += c;
        else if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"')
          *field += text_[++pos_];
        else
          quoted = false;
        continue;
      }
      if (c == '"' && field->empty()) {
        quoted = any = true;
      } else if (c == delimiter_) {
        any = true;
        end_field();
        new_field();
      } else if (c == '\n' || c == '\r') {
        if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        if (!any) continue;  // a blank line
        ++pos_;
        return finish(record, fields, end_field);
      } else {
        *field += c;
        any = true;
      }
    }
    if (!any) return false;
    return finish(record, fields, end_field);
  }

 private:
  template <class EndField>
  bool finish(std::vector<std::string>& record, std::size_t fields, const EndField& end_field) {
    end_field();
    record.resize(fields);
    if (++records_ % records_per_stop_check == 0) {
      core::check_read_stop(stop_);
      release_read_pages();
    }
    return true;
  }
  // The mapped pages behind the read are let go: memory holds the columns, not the file.
  void release_read_pages() {
    if (!mapped_) return;
    const auto offset = static_cast<std::size_t>(text_.data() - mapped_->text().data());
    mapped_->release(offset + released_, offset + pos_);
    released_ = pos_;
  }

  std::string_view text_;
  std::size_t pos_;
  char delimiter_;
  const core::ReadStop* stop_;
  const platform::MappedFile* mapped_;
  std::size_t released_;  // the read's text before this has been let go
  std::size_t records_ = 0;
};

bool is_null_marker(std::string_view cell) { return cell.empty() || cell == "-" || cell == "N/A"; }

bool fits(CellKind kind, const std::string& cell) {
  switch (kind) {
    case CellKind::integer:
      return text::is_integer_text(cell);
    case CellKind::floating:
      return text::is_integer_text(cell) || text::is_float_text(cell);
    case CellKind::boolean:
      return text::is_bool_text(cell);
    case CellKind::text:
      return true;
  }
  return false;
}

CellKind infer_kind(const std::vector<std::vector<std::string>>& records, std::size_t column) {
  bool all_int = true, all_number = true, all_bool = true, any = false;
  for (std::size_t r = 0; r < std::min(inference_rows, records.size()); ++r) {
    if (column >= records[r].size() || is_null_marker(records[r][column])) continue;
    const std::string& cell = records[r][column];
    any = true;
    const bool integer = text::is_integer_text(cell);
    all_int = all_int && integer;
    all_number = all_number && (integer || text::is_float_text(cell));
    all_bool = all_bool && text::is_bool_text(cell);
  }
  if (!any) return CellKind::text;
  if (all_int) return CellKind::integer;
  if (all_number) return CellKind::floating;
  if (all_bool) return CellKind::boolean;
  return CellKind::text;
}

}  // namespace

std::vector<std::string> split_fields(std::string_view line, char delimiter) {
  std::vector<std::string> record;
  if (!RecordReader(line, 0, delimiter).next(record)) record.clear();
  return record;
}

std::vector<std::string> ensure_unique_column_names(const std::vector<std::string>& names) {
  std::unordered_map<std::string, int> counts;
  std::vector<std::string> result;
  for (const std::string& raw : names) {
    std::string name = text::trim(raw);
    if (name.empty()) name = "unnamed";
    auto [it, fresh] = counts.try_emplace(name, 0);
    result.push_back(fresh ? name : name + "_" + std::to_string(++it->second));
  }
  return result;
}

void read_data_rows(std::string_view text, const HeaderInfo& header, RowSink& sink,
                    const platform::MappedFile* mapped) {
  try {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The first rows tell each column's kind; every row then goes straight to the sink, so
    // that no row is held as strings of its own.
    const std::size_t data_start = skip_lines(text, header.data_start_row);
    RecordReader reader(text, data_start, header.delimiter[0], mapped);
    std::vector<std::vector<std::string>> first_rows;
    for (std::vector<std::string> record;
         first_rows.size() < inference_rows && reader.next(record);)
      first_rows.push_back(record);
    if (first_rows.empty())
      throw SmaError(fmt::format("no data rows after line {}", header.data_start_row));
    const std::size_t width = first_rows.front().size();

    std::vector<std::string> names;
    if (!header.column_names.empty()) {
      names.assign(header.column_names.begin(),
                   header.column_names.begin() + std::min(width, header.column_names.size()));
      while (names.size() < width) names.push_back("Column_" + std::to_string(names.size()));
      names = ensure_unique_column_names(names);
      std::unordered_set<std::string> seen;
      for (const std::string& name : names) {
        if (!seen.insert(name).second)
          throw SmaError(fmt::format("column name '{}' occurs more than once", name));
      }
    } else {
      for (std::size_t c = 0; c < width; ++c) names.push_back("Column_" + std::to_string(c));
    }
    std::vector<ColumnHead> columns(width);
    for (std::size_t c = 0; c < width; ++c) {
      columns[c].name = std::move(names[c]);
      // The other layouts are converted from each cell's text as the file declares it.
      columns[c].kind =
          header.layout == Layout::version_rows ? infer_kind(first_rows, c) : CellKind::text;
    }

    // The rows the rest of the text holds at the first rows' length, so that the sink's
    // columns need not grow by doubling past what they need.
    std::size_t first_bytes = 0;
    for (const auto& record : first_rows)
      for (const auto& field : record) first_bytes += field.size() + 1;
    const double rows_per_byte = static_cast<double>(first_rows.size()) /
                                 static_cast<double>(std::max<std::size_t>(first_bytes, 1));
    const auto expected_rows =
        static_cast<std::size_t>(1.05 * rows_per_byte *
                                 static_cast<double>(text.size() - data_start)) +
        first_rows.size();
    sink.begin(columns, expected_rows);

    std::size_t rows = 0;
    std::vector<std::optional<std::string_view>> cells(width);
    const auto take = [&](const std::vector<std::string>& record) {
      for (std::size_t c = 0; c < width; ++c) {
        if (c >= record.size() || is_null_marker(record[c]) || !fits(columns[c].kind, record[c]))
          cells[c].reset();
        else
          cells[c] = record[c];
      }
      sink.take(cells);
      ++rows;
    };
    for (const auto& record : first_rows) take(record);
    first_rows.clear();
    for (std::vector<std::string> record; reader.next(record);) take(record);
    core::get_logger("SMA_LOADER").debug("Loaded raw data: {} rows, {} columns", rows, width);
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Failed to load SMA data with polars: {}", e.what());
    throw;
  }
}

}  // namespace trazzo::formats::sma
