// Reader of the XML workbooks .xlsx and .xlsm.

#include <charconv>
#include <functional>
#include <type_traits>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "formats/excel/package.hpp"
#include "formats/excel/readers.hpp"
#include "formats/excel/xml_stream.hpp"

namespace trazzo::formats::excel {

namespace {

template <typename Number>
std::optional<Number> parse_other_number(std::string_view text);

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  if constexpr (std::is_same_v<Number, std::uint32_t>) {
    // Plain digits, as nearly every row number, reference and style is written.
    if (!text.empty() && text.size() <= 9) {
      std::uint32_t value = 0;
      std::size_t i = 0;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      if (i == text.size()) return value;
    }
  }
  return parse_other_number<Number>(text);
}

template <typename Number>
std::optional<Number> parse_other_number(std::string_view text) {
  text = core::trim(text);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool is_true(std::string_view text) { return text == "1" || text == "true"; }

// "B12" as zero-based (row, column); a reference without digits has no row.
struct CellReference {
  std::uint32_t column = 0;
  std::optional<std::uint32_t> row;
};

CellReference parse_reference(std::string_view text) {
  CellReference reference;
  std::size_t i = 0;
  std::uint32_t column = 0;
  for (; i < text.size(); ++i) {
    const char letter = core::to_upper(text[i]);
    if (letter < 'A' || letter > 'Z') break;
    column = column * 26 + static_cast<std::uint32_t>(letter - 'A' + 1);
    if (column > kMaxColumns)
      throw ExcelError(fmt::format("cell reference {} lies outside a worksheet", text));
  }
  if (column == 0) throw ExcelError(fmt::format("cell reference '{}' is not valid", text));
  reference.column = column - 1;
  if (i < text.size()) {
    const auto row = parse_number<std::uint32_t>(text.substr(i));
    if (!row || *row == 0 || *row > kMaxRows)
      throw ExcelError(fmt::format("cell reference '{}' is not valid", text));
    reference.row = *row - 1;
  }
  return reference;
}

class WorkbookHandler : public XmlHandler {
 public:
  using SheetFound = std::function<void(std::string, std::string_view)>;
  WorkbookHandler(SheetFound on_sheet, CellStyles& styles)
      : on_sheet_(std::move(on_sheet)), styles_(styles) {}

  void start(std::string_view name, const char** attributes) override {
    if (name == "sheet") {
      const auto sheet_name = attribute(attributes, "name");
      const auto id = attribute(attributes, "id");
      if (!sheet_name) throw ExcelError("a sheet of the workbook has no name");
      on_sheet_(decode_ooxml_escapes(std::string(*sheet_name)), id.value_or(""));
    } else if (name == "workbookPr") {
      if (is_true(attribute(attributes, "date1904").value_or("")))
        styles_.set_date_system(DateSystem::Excel1904);
    }
  }
  void end(std::string_view) override {}

 private:
  SheetFound on_sheet_;
  CellStyles& styles_;
};

// Collects the text of <t> elements inside `item` elements, leaving out phonetic runs.
// Shared strings are <si> items; an inline string is an <is> item.
class StringItemText {
 public:
  StringItemText(std::string_view item, const ReadLimits& limits) : item_(item), limits_(limits) {}

  void start(std::string_view name) {
    if (name == item_) {
      in_item_ = true;
      text_.clear();
    } else if (name == "rPh") {
      in_phonetic_ = true;
    } else if (name == "t" && in_item_ && !in_phonetic_) {
      in_text_ = true;
    }
  }
  // True when `name` closes an item; its text is then in take().
  bool end(std::string_view name) {
    if (name == "t") in_text_ = false;
    if (name == "rPh") in_phonetic_ = false;
    if (name != item_ || !in_item_) return false;
    in_item_ = false;
    return true;
  }
  void text(std::string_view text) {
    if (!in_text_) return;
    check_text_size(text_.size() + text.size(), limits_);
    text_ += text;
  }
  std::string take() { return decode_ooxml_escapes(std::move(text_)); }

 private:
  std::string_view item_;
  const ReadLimits& limits_;
  bool in_item_ = false, in_phonetic_ = false, in_text_ = false;
  std::string text_;
};

class SharedStringsHandler : public XmlHandler {
 public:
  SharedStringsHandler(std::vector<std::string>& out, const ReadLimits& limits)
      : item_("si", limits), out_(out) {}
  void start(std::string_view name, const char**) override { item_.start(name); }
  void end(std::string_view name) override {
    if (item_.end(name)) out_.push_back(item_.take());
  }
  void text(std::string_view text) override { item_.text(text); }

 private:
  StringItemText item_;
  std::vector<std::string>& out_;
};

class StylesHandler : public XmlHandler {
 public:
  explicit StylesHandler(CellStyles& styles) : styles_(styles) {}

  void start(std::string_view name, const char** attributes) override {
    if (name == "numFmts") {
      in_formats_ = true;
    } else if (name == "cellXfs") {
      in_cell_styles_ = true;
    } else if (name == "numFmt" && in_formats_) {
      const auto id = parse_number<std::uint32_t>(attribute(attributes, "numFmtId").value_or(""));
      if (id) styles_.add_format_code(*id, attribute(attributes, "formatCode").value_or(""));
    } else if (name == "xf" && in_cell_styles_) {
      styles_.add_style(
          parse_number<std::uint32_t>(attribute(attributes, "numFmtId").value_or("0")).value_or(0));
    }
  }
  void end(std::string_view name) override {
    if (name == "numFmts") in_formats_ = false;
    if (name == "cellXfs") in_cell_styles_ = false;
  }

 private:
  CellStyles& styles_;
  bool in_formats_ = false, in_cell_styles_ = false;
};

// What the t attribute of a cell says its value is.
enum class ValueType : std::uint8_t { number, shared_string, text, boolean, error, date };

ValueType value_type(std::optional<std::string_view> type) {
  if (!type || *type == "n") return ValueType::number;
  if (*type == "s") return ValueType::shared_string;
  if (*type == "str" || *type == "inlineStr") return ValueType::text;
  if (*type == "b") return ValueType::boolean;
  if (*type == "e") return ValueType::error;
  if (*type == "d") return ValueType::date;
  return ValueType::number;
}

class WorksheetHandler : public XmlHandler {
 public:
  WorksheetHandler(SheetBuilder& builder, const CellStyles& styles)
      : builder_(builder), styles_(styles), inline_string_("is", builder.limits()) {}

  bool done() const override { return done_; }

  void start(std::string_view name, const char** attributes) override {
    if (done_) return;
    if (name == "row") {
      const auto r = parse_number<std::uint32_t>(attribute(attributes, "r").value_or(""));
      if (r && (*r == 0 || *r > kMaxRows))
        throw ExcelError(fmt::format("row number {} is not valid", *r));
      row_ = r ? *r - 1 : next_row_;
      next_row_ = row_ + 1;
      next_column_ = 0;
      done_ = builder_.past_row_limit(row_);
    } else if (name == "c") {
      in_cell_ = true;
      has_value_ = false;
      value_.clear();
      // One pass over the attributes: a sheet holds millions of cells.
      std::optional<std::string_view> reference, type, style;
      for (const char** a = attributes; a[0] && a[1]; a += 2) {
        const bool one_letter = a[0][0] != '\0' && a[0][1] == '\0';  // as nearly every name is
        const std::string_view key = one_letter ? std::string_view(a[0], 1) : local_name(a[0]);
        auto* value = key == "r" ? &reference : key == "t" ? &type : key == "s" ? &style : nullptr;
        if (value && !*value) *value = a[1];  // the first of x:r and r, as attribute() takes
      }
      const CellReference parsed =
          reference ? parse_reference(*reference) : CellReference{next_column_, row_};
      column_ = parsed.column;
      cell_row_ = parsed.row.value_or(row_);
      type_ = value_type(type);
      style_ = style ? parse_number<std::uint32_t>(*style).value_or(0) : 0;
    } else if (in_cell_ && name == "v") {
      in_value_ = true;
      has_value_ = true;
    } else if (in_cell_) {
      has_value_ = has_value_ || name == "is";
      inline_string_.start(name);
    }
  }

  void end(std::string_view name) override {
    if (done_) return;
    if (name == "v") {
      in_value_ = false;
    } else if (name == "c" && in_cell_) {
      in_cell_ = false;
      if (has_value_) emit();
      next_column_ = column_ + 1;
    } else if (inline_string_.end(name)) {
      value_ = inline_string_.take();
    }
  }

  void text(std::string_view text) override {
    if (in_value_) {
      check_text_size(value_.size() + text.size(), builder_.limits());
      value_ += text;
    } else if (in_cell_) {
      inline_string_.text(text);
    }
  }

 private:
  void emit() {
    switch (type_) {
      case ValueType::shared_string: {
        const auto index = parse_number<std::uint32_t>(value_);
        if (!index) throw ExcelError(fmt::format("shared string index '{}' is not valid", value_));
        builder_.add_shared_text(cell_row_, column_, *index);
        return;
      }
      case ValueType::text:
        builder_.add_text(cell_row_, column_, CellKind::String,
                          decode_ooxml_escapes(std::move(value_)));
        return;
      case ValueType::boolean:
        builder_.add_number(cell_row_, column_, CellKind::Boolean,
                            is_true(core::trim(value_)) ? 1.0 : 0.0);
        return;
      case ValueType::error:
        builder_.add_text(cell_row_, column_, CellKind::Error, std::string(core::trim(value_)));
        return;
      case ValueType::date:
        if (const auto date = parse_iso_date_time(core::trim(value_))) {
          builder_.add_number(cell_row_, column_, date->kind, date->number);
        } else {
          builder_.add_text(cell_row_, column_, CellKind::String, std::move(value_));
        }
        return;
      case ValueType::number: {
        // Dates repeat down their column, the rows of a day one after another: a date as the
        // last one read there is taken as it was read.
        const bool date = styles_.kind_of_style(style_) == CellKind::Date;
        if (date && column_ == last_date_.column && style_ == last_date_.style &&
            value_ == last_date_.text) {
          builder_.add_number(cell_row_, column_, last_date_.kind, last_date_.number);
        } else if (const auto number = parse_number<double>(value_)) {
          const Cell cell = styles_.number_cell(style_, *number);
          if (date) {
            last_date_.column = column_;
            last_date_.style = style_;
            last_date_.text.assign(value_);
            last_date_.kind = cell.kind;
            last_date_.number = cell.number;
          }
          builder_.add_number(cell_row_, column_, cell.kind, cell.number, cell.past_a_clock);
        } else if (!core::trim(value_).empty()) {
          builder_.add_text(cell_row_, column_, CellKind::String,
                            std::move(value_));  // keep what is there
        }
        return;
      }
    }
  }

  SheetBuilder& builder_;
  const CellStyles& styles_;
  bool done_ = false;
  std::uint32_t row_ = 0, next_row_ = 0, next_column_ = 0;
  bool in_cell_ = false, in_value_ = false, has_value_ = false;
  std::uint32_t column_ = 0, cell_row_ = 0, style_ = 0;
  ValueType type_ = ValueType::number;
  std::string value_;
  StringItemText inline_string_;
  struct ReadDate {
    std::uint32_t column = kMaxColumns, style = 0;
    std::string text;
    CellKind kind = CellKind::Date;
    double number = 0;
  } last_date_;
};

// Parses a part with the plain reader, or where it declines, afresh with expat: `make_handler`
// gives a handler that starts from nothing, each time it is called.
template <class MakeHandler>
void parse_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                MakeHandler&& make_handler) {
  {
    auto handler = make_handler();
    if (parse_plain_xml_part(archive, part, max_bytes, handler)) return;
  }
  auto handler = make_handler();
  parse_xml_part(archive, part, max_bytes, handler);
}

class XlsxReader : public ZipWorkbookReader {
 public:
  XlsxReader(ZipArchive archive, std::string workbook_part, const ReadLimits& limits)
      : ZipWorkbookReader(std::move(archive), std::move(workbook_part), limits) {
    WorkbookHandler workbook(
        [this](std::string name, std::string_view id) { add_sheet(std::move(name), id); }, styles_);
    parse_xml_part(archive_, workbook_part_, limits_.max_part_bytes, workbook);
    if (const std::string part = related_part("sharedStrings"); !part.empty()) {
      parse_part(archive_, part, limits_.max_part_bytes, [this] {
        shared_strings_->clear();
        return SharedStringsHandler(*shared_strings_, limits_);
      });
    }
    if (const std::string part = related_part("styles"); !part.empty()) {
      StylesHandler handler(styles_);
      parse_xml_part(archive_, part, limits_.max_part_bytes, handler);
    }
  }

 private:
  void read_worksheet(const std::string& part, SheetBuilder& builder) const override {
    parse_part(archive_, part, limits_.max_part_bytes, [&] {
      builder.restart();
      return WorksheetHandler(builder, styles_);
    });
  }
};

}  // namespace

std::unique_ptr<WorkbookReader> make_xlsx_reader(ZipArchive archive, std::string workbook_part,
                                                 const ReadLimits& limits) {
  return std::make_unique<XlsxReader>(std::move(archive), std::move(workbook_part), limits);
}

}  // namespace trazzo::formats::excel
