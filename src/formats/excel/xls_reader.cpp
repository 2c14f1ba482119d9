// Reader of the BIFF8 workbooks .xls (Excel 97 to 2003): a "Workbook" stream inside a
// compound file, holding the workbook's global records and then one run of records per
// sheet, each record a 16-bit type, a 16-bit length and the body.

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "formats/excel/byte_reader.hpp"
#include "formats/excel/compound_file.hpp"
#include "formats/excel/number_format.hpp"
#include "formats/excel/readers.hpp"
#include "formats/excel/sheet_builder.hpp"

namespace trazzo::formats::excel {

namespace {

namespace record {
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kRichString = 0x00D6;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kBof = 0x0809;
}  // namespace record

constexpr std::uint16_t kBiff8 = 0x0600;

struct Record {
  std::uint16_t type;
  std::string_view body;
};

// Walks the records of the workbook stream from a given offset.
class RecordCursor {
 public:
  RecordCursor(std::string_view stream, std::size_t offset) : stream_(stream), offset_(offset) {
    if (offset > stream.size())
      throw ExcelError("a sheet starts past the end of the workbook stream");
  }

  std::optional<Record> next() {
    if (offset_ == stream_.size()) return std::nullopt;
    if (stream_.size() - offset_ < 4) throw ExcelError("the workbook stream ends inside a record");
    ByteReader header(stream_.substr(offset_, 4), 0);
    const std::uint16_t type = header.u16();
    const std::uint16_t length = header.u16();
    if (stream_.size() - offset_ - 4 < length)
      throw ExcelError(fmt::format("record {:#x} runs past the end", type));
    const Record found{type, stream_.substr(offset_ + 4, length)};
    offset_ += 4 + std::size_t{length};
    return found;
  }
  // The record after the current one, without moving.
  std::optional<std::uint16_t> peek_type() const {
    if (stream_.size() - offset_ < 4) return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(stream_[offset_]) |
                                      static_cast<std::uint8_t>(stream_[offset_ + 1]) << 8);
  }

 private:
  std::string_view stream_;
  std::size_t offset_;
};

// Characters stored one byte each (the low bytes of UTF-16) or two bytes each.
std::string characters(std::string_view bytes, bool two_bytes) {
  if (two_bytes) return core::utf16le_to_utf8(bytes);
  std::string text;
  for (char c : bytes) core::append_utf8(text, static_cast<std::uint8_t>(c));
  return text;
}

// A string inside one record: a character count (`count_bytes` wide), option flags, and
// the characters; rich text runs and phonetic data after them are not needed.
std::string record_string(ByteReader& fields, int count_bytes) {
  const std::size_t count = count_bytes == 1 ? fields.u8() : fields.u16();
  const std::uint8_t flags = fields.u8();
  if (flags & 0x08) fields.u16();  // rich text run count
  if (flags & 0x04) fields.u32();  // phonetic data size
  const bool two_bytes = flags & 0x01;
  return characters(fields.take(count * (two_bytes ? 2 : 1)), two_bytes);
}

// Strings that may go on in CONTINUE records (the shared string table, a formula's
// string result): the record and its CONTINUE records read as one sequence of bytes,
// except that a string's characters that go on in the next record start there with a
// fresh flags byte saying how wide they are.
class ContinuedStrings {
 public:
  void add_segment(std::string_view bytes) { segments_.push_back(bytes); }

  // The shared string table: two counts, which need not be trusted, then the strings.
  void read_table(std::vector<std::string>& out) {
    skip(8);
    while (!at_end()) out.push_back(next_string());
  }

  std::string next_string() {
    std::size_t count = little_endian(2);
    const std::uint8_t flags = byte();
    const std::size_t runs = (flags & 0x08) ? little_endian(2) : 0;
    const std::size_t phonetic = (flags & 0x04) ? little_endian(4) : 0;
    bool two_bytes = flags & 0x01;
    std::string text;
    while (count > 0) {
      if (at_end()) throw ExcelError("a string ends before its last character");
      const std::string_view segment = segments_[segment_].substr(position_);
      const std::size_t width = two_bytes ? 2 : 1;
      const std::size_t here = std::min(count, segment.size() / width);
      text += characters(segment.substr(0, here * width), two_bytes);
      position_ += here * width;
      count -= here;
      if (count > 0) {
        if (position_ != segments_[segment_].size())
          throw ExcelError("a string splits a character");
        ++segment_;
        position_ = 0;
        if (segment_ == segments_.size())
          throw ExcelError("a string ends before its last character");
        two_bytes = byte() & 0x01;
      }
    }
    skip(4 * runs + phonetic);
    return text;
  }

 private:
  bool at_end() {
    while (segment_ < segments_.size() && position_ == segments_[segment_].size()) {
      ++segment_;
      position_ = 0;
    }
    return segment_ == segments_.size();
  }
  std::uint8_t byte() {
    if (at_end()) throw ExcelError("a string ends before its last character");
    return static_cast<std::uint8_t>(segments_[segment_][position_++]);
  }
  std::uint32_t little_endian(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint32_t{byte()} << (8 * i);
    return value;
  }
  void skip(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) byte();
  }

  std::vector<std::string_view> segments_;
  std::size_t segment_ = 0;
  std::size_t position_ = 0;
};

struct SheetEntry {
  std::string name;
  std::uint32_t offset;
  bool worksheet;
};

class XlsReader : public WorkbookReader {
 public:
  XlsReader(std::span<const std::uint8_t> file, const ReadLimits& limits)
      : limits_(limits), stream_(read_compound_stream(file, u"Workbook")) {
    read_globals();
  }

  const std::vector<std::string>& sheet_names() const override { return sheet_names_; }

  Sheet read_sheet(std::size_t index, std::optional<std::size_t> max_rows) override {
    if (index >= sheets_.size())
      throw ExcelError(fmt::format("the workbook has no sheet {}", index));
    SheetBuilder builder(limits_, max_rows, shared_strings_);
    if (sheets_[index].worksheet) {
      try {
        read_cells(sheets_[index].offset, builder);
      } catch (const ExcelError& error) {
        throw ExcelError(fmt::format("sheet '{}': {}", sheets_[index].name, error.what()));
      }
    }
    return builder.build();
  }

 private:
  void read_globals() {
    RecordCursor cursor(stream_, 0);
    const auto bof = cursor.next();
    if (!bof || bof->type != record::kBof)
      throw ExcelError("the workbook stream does not start with a BOF record");
    ByteReader version(bof->body, bof->type);
    if (version.u16() != kBiff8)
      throw ExcelError("only Excel 97 and later .xls workbooks (BIFF8) can be read");

    auto shared = std::make_shared<std::vector<std::string>>();
    while (const auto r = cursor.next()) {
      if (r->type == record::kEof) break;
      ByteReader fields(r->body, r->type);
      switch (r->type) {
        case record::kFilePass:
          throw ExcelError("the workbook is encrypted");
        case record::kDateMode:
          if (fields.u16() == 1) styles_.set_date_system(DateSystem::Excel1904);
          break;
        case record::kFormat: {
          const std::uint16_t id = fields.u16();
          styles_.add_format_code(id, record_string(fields, 2));
          break;
        }
        case record::kXf:
          fields.u16();  // font
          styles_.add_style(fields.u16());
          break;
        case record::kBoundSheet: {
          const std::uint32_t offset = fields.u32();
          fields.u8();  // visibility
          const bool worksheet = fields.u8() == 0;
          sheets_.push_back({record_string(fields, 1), offset, worksheet});
          sheet_names_.push_back(sheets_.back().name);
          break;
        }
        case record::kSst: {
          ContinuedStrings strings;
          strings.add_segment(r->body);
          while (cursor.peek_type() == record::kContinue) strings.add_segment(cursor.next()->body);
          strings.read_table(*shared);
          break;
        }
        default:
          break;
      }
    }
    shared_strings_ = std::move(shared);
  }

  void add_number(SheetBuilder& builder, std::uint16_t row, std::uint16_t column,
                  std::uint16_t style, double value) const {
    const Cell cell = styles_.number_cell(style, value);
    builder.add_number(row, column, cell.kind, cell.number, cell.past_a_clock);
  }

  void read_cells(std::uint32_t offset, SheetBuilder& builder) const {
    RecordCursor cursor(stream_, offset);
    const auto bof = cursor.next();
    if (!bof || bof->type != record::kBof)
      throw ExcelError("the sheet does not start with a BOF record");
    int depth = 1;  // embedded charts bring their own BOF and EOF
    // A formula whose result is a string leaves it to the STRING record after it.
    bool string_follows = false;
    std::uint16_t string_row = 0, string_column = 0;
    while (const auto r = cursor.next()) {
      if (r->type == record::kBof) ++depth;
      if (r->type == record::kEof && --depth == 0) return;
      if (depth != 1) continue;
      ByteReader fields(r->body, r->type);
      if (r->type == record::kString) {
        ContinuedStrings result;
        result.add_segment(r->body);
        while (cursor.peek_type() == record::kContinue) result.add_segment(cursor.next()->body);
        if (string_follows)
          builder.add_text(string_row, string_column, CellKind::String, result.next_string());
        string_follows = false;
        continue;
      }
      if (!is_cell(r->type)) continue;
      string_follows = false;
      const std::uint16_t row = fields.u16();
      const std::uint16_t column = fields.u16();
      if (builder.past_row_limit(row)) continue;
      if (r->type == record::kMulRk) {
        // Pairs of style and RK number, then the last column.
        for (std::uint16_t c = column; fields.remaining() > 2; ++c) {
          const std::uint16_t style = fields.u16();
          add_number(builder, row, c, style, rk_number(fields.u32()));
        }
        continue;
      }
      const std::uint16_t style = fields.u16();
      switch (r->type) {
        case record::kNumber:
          add_number(builder, row, column, style, fields.f64());
          break;
        case record::kRk:
          add_number(builder, row, column, style, rk_number(fields.u32()));
          break;
        case record::kLabelSst:
          builder.add_shared_text(row, column, fields.u32());
          break;
        case record::kLabel:
        case record::kRichString:
          builder.add_text(row, column, CellKind::String, record_string(fields, 2));
          break;
        case record::kBoolErr: {
          const std::uint8_t value = fields.u8();
          if (fields.u8()) {
            builder.add_text(row, column, CellKind::Error, error_code_text(value));
          } else {
            builder.add_number(row, column, CellKind::Boolean, value ? 1.0 : 0.0);
          }
          break;
        }
        case record::kFormula:
          string_follows = read_formula_result(builder, row, column, style, fields);
          string_row = row;
          string_column = column;
          break;
      }
    }
    throw ExcelError("the sheet has no EOF record");
  }

  static bool is_cell(std::uint16_t type) {
    switch (type) {
      case record::kNumber:
      case record::kRk:
      case record::kMulRk:
      case record::kLabelSst:
      case record::kLabel:
      case record::kRichString:
      case record::kBoolErr:
      case record::kFormula:
        return true;
      default:
        return false;
    }
  }

  // A formula's cached result: a number, or a tag in the top two bytes marking a
  // string (in the STRING record that follows), a boolean, an error or an empty string.
  // True when the string follows.
  bool read_formula_result(SheetBuilder& builder, std::uint16_t row, std::uint16_t column,
                           std::uint16_t style, ByteReader& fields) const {
    const std::string_view result = fields.take(8);
    if (static_cast<std::uint8_t>(result[6]) != 0xFF ||
        static_cast<std::uint8_t>(result[7]) != 0xFF) {
      ByteReader number(result, record::kFormula);
      add_number(builder, row, column, style, number.f64());
      return false;
    }
    const auto value = static_cast<std::uint8_t>(result[2]);
    switch (result[0]) {
      case 0:
        return true;
      case 1:
        builder.add_number(row, column, CellKind::Boolean, value ? 1.0 : 0.0);
        break;
      case 2:
        builder.add_text(row, column, CellKind::Error, error_code_text(value));
        break;
      case 3:
        builder.add_text(row, column, CellKind::String, {});
        break;
    }
    return false;
  }

  ReadLimits limits_;
  std::string stream_;
  std::vector<SheetEntry> sheets_;
  std::vector<std::string> sheet_names_;
  std::shared_ptr<const std::vector<std::string>> shared_strings_;
  CellStyles styles_;
};

}  // namespace

std::unique_ptr<WorkbookReader> make_xls_reader(std::span<const std::uint8_t> file,
                                                const ReadLimits& limits) {
  return std::make_unique<XlsReader>(file, limits);
}

}  // namespace trazzo::formats::excel
