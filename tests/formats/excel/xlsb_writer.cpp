#include "formats/excel/xlsb_writer.hpp"

#include <cstring>

#include "formats/excel/zip_writer.hpp"

namespace trazzo::formats::excel::fixtures {

namespace {

std::u16string to_utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string seven_bit_groups(std::uint32_t value) {
  std::string bytes;
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    bytes += static_cast<char>(byte);
  } while (value != 0);
  return bytes;
}

namespace type {
constexpr std::uint32_t kBeginSheet = 0x81, kEndSheet = 0x82, kBeginSheetData = 0x91,
                        kEndSheetData = 0x92;
constexpr std::uint32_t kBeginBook = 0x83, kEndBook = 0x84, kWorkbookProperties = 0x99;
constexpr std::uint32_t kBeginSheets = 0x8F, kEndSheets = 0x90, kSheetEntry = 0x9C;
constexpr std::uint32_t kBeginSst = 0x9F, kEndSst = 0xA0, kSstItem = 0x13;
constexpr std::uint32_t kBeginStyleSheet = 0x116, kEndStyleSheet = 0x117;
constexpr std::uint32_t kBeginFormats = 0x267, kEndFormats = 0x268, kFormat = 0x2C;
constexpr std::uint32_t kBeginCellStyles = 0x269, kEndCellStyles = 0x26A;
constexpr std::uint32_t kBeginStyleStyles = 0x272, kEndStyleStyles = 0x273, kStyle = 0x2F;
}  // namespace type

std::string style_record(std::uint16_t format_id) {
  RecordBody body;
  body.u16(0).u16(format_id).u16(0).u16(0).u16(0).u8(0).u8(0).u32(0);
  return record(type::kStyle, body);
}

}  // namespace

RecordBody& RecordBody::u8(std::uint8_t value) {
  bytes_ += static_cast<char>(value);
  return *this;
}
RecordBody& RecordBody::u16(std::uint16_t value) { return u8(value & 0xFF).u8(value >> 8); }
RecordBody& RecordBody::u32(std::uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
RecordBody& RecordBody::f64(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
}
RecordBody& RecordBody::wide(const std::string& utf8) {
  const std::u16string units = to_utf16(utf8);
  u32(static_cast<std::uint32_t>(units.size()));
  for (char16_t unit : units) u16(unit);
  return *this;
}

std::string record(std::uint32_t type, const RecordBody& body) {
  return seven_bit_groups(type) +
         seven_bit_groups(static_cast<std::uint32_t>(body.bytes().size())) + body.bytes();
}

RecordBody XlsbSheetWriter::cell(std::uint32_t column, std::uint32_t style) {
  RecordBody body;
  body.u32(column).u32(style);
  return body;
}

XlsbSheetWriter& XlsbSheetWriter::row(std::uint32_t row) {
  RecordBody body;
  body.u32(row).u32(0).u16(0).u16(0).u8(0).u32(0);
  return raw(record(0x00, body));
}
XlsbSheetWriter& XlsbSheetWriter::blank(std::uint32_t column) {
  return raw(record(0x01, cell(column, 0)));
}
XlsbSheetWriter& XlsbSheetWriter::rk(std::uint32_t column, std::uint32_t rk, std::uint32_t style) {
  return raw(record(0x02, cell(column, style).u32(rk)));
}
XlsbSheetWriter& XlsbSheetWriter::error(std::uint32_t column, std::uint8_t code) {
  return raw(record(0x03, cell(column, 0).u8(code)));
}
XlsbSheetWriter& XlsbSheetWriter::boolean(std::uint32_t column, bool value) {
  return raw(record(0x04, cell(column, 0).u8(value ? 1 : 0)));
}
XlsbSheetWriter& XlsbSheetWriter::real(std::uint32_t column, double value, std::uint32_t style) {
  return raw(record(0x05, cell(column, style).f64(value)));
}
XlsbSheetWriter& XlsbSheetWriter::text(std::uint32_t column, const std::string& value) {
  return raw(record(0x06, cell(column, 0).wide(value)));
}
XlsbSheetWriter& XlsbSheetWriter::shared_text(std::uint32_t column, std::uint32_t index) {
  return raw(record(0x07, cell(column, 0).u32(index)));
}
XlsbSheetWriter& XlsbSheetWriter::formula_text(std::uint32_t column, const std::string& value) {
  return raw(record(0x08, cell(column, 0).wide(value).u16(0).u32(0)));
}
XlsbSheetWriter& XlsbSheetWriter::formula_number(std::uint32_t column, double value,
                                                 std::uint32_t style) {
  return raw(record(0x09, cell(column, style).f64(value).u16(0).u32(0)));
}
XlsbSheetWriter& XlsbSheetWriter::formula_boolean(std::uint32_t column, bool value) {
  return raw(record(0x0A, cell(column, 0).u8(value ? 1 : 0).u16(0).u32(0)));
}
XlsbSheetWriter& XlsbSheetWriter::formula_error(std::uint32_t column, std::uint8_t code) {
  return raw(record(0x0B, cell(column, 0).u8(code).u16(0).u32(0)));
}
XlsbSheetWriter& XlsbSheetWriter::rich_text(std::uint32_t column, const std::string& value) {
  return raw(record(0x3E, cell(column, 0).u8(0).wide(value)));
}
XlsbSheetWriter& XlsbSheetWriter::raw(const std::string& bytes) {
  records_ += bytes;
  return *this;
}

std::string XlsbSheetWriter::part() const {
  return record(type::kBeginSheet) + record(type::kBeginSheetData) + records_ +
         record(type::kEndSheetData) + record(type::kEndSheet);
}

std::uint32_t XlsbWriter::shared_string(const std::string& text) {
  shared_strings_.push_back(text);
  return static_cast<std::uint32_t>(shared_strings_.size() - 1);
}

void XlsbWriter::number_format(std::uint16_t id, const std::string& code) {
  formats_.emplace_back(id, code);
}

std::uint32_t XlsbWriter::style(std::uint16_t format_id) {
  styles_.push_back(format_id);
  return static_cast<std::uint32_t>(styles_.size() - 1);
}

XlsbSheetWriter& XlsbWriter::sheet(const std::string& name) {
  return sheets_.emplace_back(name, XlsbSheetWriter{}).second;
}

std::vector<std::uint8_t> XlsbWriter::build(ZipEntries how) const {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::vector<std::pair<std::string, std::string>> parts;
  std::string workbook =
      record(type::kBeginBook) +
      record(type::kWorkbookProperties, RecordBody().u32(date1904_ ? 1 : 0).u32(0).wide("")) +
      record(type::kBeginSheets);
  std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    const std::string file = "sheet" + std::to_string(i + 1) + ".bin";
    workbook += record(
        type::kSheetEntry,
        RecordBody().u32(0).u32(static_cast<std::uint32_t>(i + 1)).wide(id).wide(sheets_[i].first));
    rels += R"(<Relationship Id=")" + id + R"(" Type=")" + rel +
            R"(worksheet" Target="worksheets/)" + file + R"("/>)";
    parts.emplace_back("xl/worksheets/" + file, sheets_[i].second.part());
  }
  workbook += record(type::kEndSheets) + record(type::kEndBook);
  parts.emplace_back("xl/workbook.bin", workbook);

  std::string sst =
      record(type::kBeginSst, RecordBody()
                                  .u32(static_cast<std::uint32_t>(shared_strings_.size()))
                                  .u32(static_cast<std::uint32_t>(shared_strings_.size())));
  for (const std::string& text : shared_strings_)
    sst += record(type::kSstItem, RecordBody().u8(0).wide(text));
  parts.emplace_back("xl/sharedStrings.bin", sst + record(type::kEndSst));

  std::string styles =
      record(type::kBeginStyleSheet) +
      record(type::kBeginFormats, RecordBody().u32(static_cast<std::uint32_t>(formats_.size())));
  for (const auto& [id, code] : formats_)
    styles += record(type::kFormat, RecordBody().u16(id).wide(code));
  // A style-level entry with a date format, which cell style indexes must not count.
  styles +=
      record(type::kEndFormats) + record(type::kBeginStyleStyles, RecordBody().u32(1)) +
      style_record(14) + record(type::kEndStyleStyles) +
      record(type::kBeginCellStyles, RecordBody().u32(static_cast<std::uint32_t>(styles_.size())));
  for (std::uint16_t format_id : styles_) styles += style_record(format_id);
  parts.emplace_back("xl/styles.bin",
                     styles + record(type::kEndCellStyles) + record(type::kEndStyleSheet));

  rels +=
      R"(<Relationship Id="rIdS" Type=")" + rel + R"(sharedStrings" Target="sharedStrings.bin"/>)";
  rels += R"(<Relationship Id="rIdY" Type=")" + rel + R"(styles" Target="styles.bin"/>)";
  parts.emplace_back("xl/_rels/workbook.bin.rels", rels + "</Relationships>");
  parts.emplace_back(
      "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type=")" +
          rel + R"(officeDocument" Target="xl/workbook.bin"/></Relationships>)");
  for (auto& [name, bytes] : parts) {
    if (const auto found = overrides_.find(name); found != overrides_.end()) bytes = found->second;
  }
  return make_zip(parts, how);
}

}  // namespace trazzo::formats::excel::fixtures
