// Reader of the BIFF workbooks .xls, through FreeXL.

#include <freexl.h>

#include <fmt/format.h>

#include "formats/excel/number_format.hpp"
#include "formats/excel/readers.hpp"
#include "formats/excel/sheet_builder.hpp"

namespace trazzo::formats::excel {

namespace {

std::string freexl_error_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "file not found";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
    case FREEXL_BIFF_PASSWORD: return "the workbook is password protected";
    case FREEXL_CRAFTED_FILE: return "the file is corrupted or crafted";
    default: return fmt::format("the file is not a readable .xls workbook (FreeXL error {})", code);
  }
}

struct HandleCloser {
  void operator()(const void* handle) const { freexl_close(handle); }
};

class XlsReader : public WorkbookReader {
 public:
  XlsReader(const std::filesystem::path& path, const ReadLimits& limits) : limits_(limits) {
    const void* handle = nullptr;
    const int opened = freexl_open(path.c_str(), &handle);
    handle_.reset(handle);
    if (opened != FREEXL_OK) throw ExcelError(fmt::format("cannot read {}: {}", path.string(), freexl_error_text(opened)));
    unsigned int count = 0;
    check(freexl_get_info(handle_.get(), FREEXL_BIFF_SHEET_COUNT, &count));
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
      const char* name = nullptr;
      check(freexl_get_worksheet_name(handle_.get(), static_cast<unsigned short>(i), &name));
      sheet_names_.emplace_back(name ? name : "");
    }
  }

  const std::vector<std::string>& sheet_names() const override { return sheet_names_; }

  Sheet read_sheet(std::size_t index, std::optional<std::size_t> max_rows) override {
    if (index >= sheet_names_.size()) throw ExcelError(fmt::format("the workbook has no sheet {}", index));
    check(freexl_select_active_worksheet(handle_.get(), static_cast<unsigned short>(index)));
    unsigned int rows = 0;
    unsigned short columns = 0;
    check(freexl_worksheet_dimensions(handle_.get(), &rows, &columns));
    SheetBuilder builder(limits_, max_rows);
    for (unsigned int row = 0; row < rows && !builder.past_row_limit(row); ++row) {
      for (unsigned short column = 0; column < columns; ++column) {
        FreeXL_CellValue value;
        check(freexl_get_cell_value(handle_.get(), row, column, &value));
        add_cell(builder, row, column, value);
      }
    }
    return builder.build();
  }

 private:
  static void add_cell(SheetBuilder& builder, unsigned int row, unsigned short column, const FreeXL_CellValue& value) {
    switch (value.type) {
      case FREEXL_CELL_INT:
        builder.add_number(row, column, CellKind::Number, static_cast<double>(value.value.int_value));
        break;
      case FREEXL_CELL_DOUBLE: builder.add_number(row, column, CellKind::Number, value.value.double_value); break;
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
        builder.add_text(row, column, CellKind::String, value.value.text_value ? value.value.text_value : "");
        break;
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME: add_date_time(builder, row, column, value); break;
      default: break;
    }
  }

  // FreeXL gives dates as "2024-01-05", date-times as "2024-01-05 10:00:00" and
  // times of day as "10:00:00", which are placed on 1899-12-31 as in the other formats.
  static void add_date_time(SheetBuilder& builder, unsigned int row, unsigned short column,
                            const FreeXL_CellValue& value) {
    const std::string text = value.value.text_value ? value.value.text_value : "";
    const std::string full = value.type == FREEXL_CELL_TIME ? "1899-12-31 " + text : text;
    if (const auto date = parse_iso_date_time(full)) {
      builder.add_number(row, column, date->kind, date->number);
    } else {
      builder.add_text(row, column, CellKind::String, text);
    }
  }

  static void check(int code) {
    if (code != FREEXL_OK) throw ExcelError(freexl_error_text(code));
  }

  ReadLimits limits_;
  std::unique_ptr<const void, HandleCloser> handle_;
  std::vector<std::string> sheet_names_;
};

}  // namespace

std::unique_ptr<WorkbookReader> make_xls_reader(const std::filesystem::path& path, const ReadLimits& limits) {
  return std::make_unique<XlsReader>(path, limits);
}

}  // namespace trazzo::formats::excel
