#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "formats/excel/zip_writer.hpp"

namespace trazzo::formats::excel::fixtures {

// The body of one binary record, built field by field.
class RecordBody {
 public:
  RecordBody& u8(std::uint8_t value);
  RecordBody& u16(std::uint16_t value);
  RecordBody& u32(std::uint32_t value);
  RecordBody& f64(double value);
  RecordBody& wide(const std::string& utf8);  // a count of UTF-16 units, then the units
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A record: its type and size as 7-bit groups, then the body.
std::string record(std::uint32_t type, const RecordBody& body = {});

// The records of one worksheet, cell by cell.
class XlsbSheetWriter {
 public:
  XlsbSheetWriter& row(std::uint32_t row);
  XlsbSheetWriter& real(std::uint32_t column, double value, std::uint32_t style = 0);
  XlsbSheetWriter& rk(std::uint32_t column, std::uint32_t rk, std::uint32_t style = 0);
  XlsbSheetWriter& boolean(std::uint32_t column, bool value);
  XlsbSheetWriter& error(std::uint32_t column, std::uint8_t code);
  XlsbSheetWriter& text(std::uint32_t column, const std::string& value);
  XlsbSheetWriter& rich_text(std::uint32_t column, const std::string& value);
  XlsbSheetWriter& shared_text(std::uint32_t column, std::uint32_t index);
  XlsbSheetWriter& blank(std::uint32_t column);
  XlsbSheetWriter& formula_number(std::uint32_t column, double value, std::uint32_t style = 0);
  XlsbSheetWriter& formula_text(std::uint32_t column, const std::string& value);
  XlsbSheetWriter& formula_boolean(std::uint32_t column, bool value);
  XlsbSheetWriter& formula_error(std::uint32_t column, std::uint8_t code);
  XlsbSheetWriter& raw(const std::string& bytes);
  std::string part() const;

 private:
  static RecordBody cell(std::uint32_t column, std::uint32_t style);
  std::string records_;
};

// A whole .xlsb workbook.
class XlsbWriter {
 public:
  void use_1904_dates() { date1904_ = true; }
  std::uint32_t shared_string(const std::string& text);
  void number_format(std::uint16_t id, const std::string& code);
  // A cell style showing numbers with `format_id`; returns its index.
  std::uint32_t style(std::uint16_t format_id);
  XlsbSheetWriter& sheet(const std::string& name);
  // Replaces the named part's bytes, to break the file on purpose.
  void override_part(const std::string& name, std::string bytes) {
    overrides_[name] = std::move(bytes);
  }
  std::vector<std::uint8_t> build(ZipEntries how = ZipEntries::deflated) const;

 private:
  bool date1904_ = false;
  std::vector<std::string> shared_strings_;
  std::vector<std::pair<std::uint16_t, std::string>> formats_;
  std::vector<std::uint16_t> styles_{0};
  std::vector<std::pair<std::string, XlsbSheetWriter>> sheets_;
  std::map<std::string, std::string> overrides_;
};

}  // namespace trazzo::formats::excel::fixtures
