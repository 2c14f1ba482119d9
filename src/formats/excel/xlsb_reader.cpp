// Reader of the binary workbooks .xlsb: the parts hold sequences of records, each a
// variable-length type and size followed by the record's body.

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "formats/excel/byte_reader.hpp"
#include "formats/excel/package.hpp"
#include "formats/excel/readers.hpp"

namespace trazzo::formats::excel {

namespace {

namespace record {
constexpr std::uint32_t kRowHeader = 0x00;
constexpr std::uint32_t kCellRk = 0x02;
constexpr std::uint32_t kCellError = 0x03;
constexpr std::uint32_t kCellBool = 0x04;
constexpr std::uint32_t kCellReal = 0x05;
constexpr std::uint32_t kCellString = 0x06;
constexpr std::uint32_t kCellSharedString = 0x07;
constexpr std::uint32_t kFormulaString = 0x08;
constexpr std::uint32_t kFormulaNumber = 0x09;
constexpr std::uint32_t kFormulaBool = 0x0A;
constexpr std::uint32_t kFormulaError = 0x0B;
// Short cells: no column field; each stands one column right of the row's previous cell.
constexpr std::uint32_t kShortBlank = 0x0C;
constexpr std::uint32_t kShortRk = 0x0D;
constexpr std::uint32_t kShortError = 0x0E;
constexpr std::uint32_t kShortBool = 0x0F;
constexpr std::uint32_t kShortReal = 0x10;
constexpr std::uint32_t kShortString = 0x11;
constexpr std::uint32_t kShortSharedString = 0x12;
constexpr std::uint32_t kSharedStringItem = 0x13;
constexpr std::uint32_t kNumberFormat = 0x2C;
constexpr std::uint32_t kCellStyle = 0x2F;
constexpr std::uint32_t kCellRichString = 0x3E;
constexpr std::uint32_t kWorkbookProperties = 0x99;
constexpr std::uint32_t kSheetEntry = 0x9C;
constexpr std::uint32_t kBeginCellStyles = 0x269;
constexpr std::uint32_t kEndCellStyles = 0x26A;
}  // namespace record

struct Record {
  std::uint32_t type;
  std::string_view body;
};

// A count of UTF-16 units and the units; the count 0xFFFFFFFF marks a null string.
std::string wide_string(ByteReader& fields, const ReadLimits& limits) {
  const std::uint32_t count = fields.u32();
  if (count == 0xFFFFFFFF) return {};
  check_text_size(std::uint64_t{count} * 2, limits);
  if (count > fields.remaining() / 2) {
    throw ExcelError(fmt::format("string in record {:#x} runs past its end", fields.record_type()));
  }
  return core::utf16le_to_utf8(fields.take(std::size_t{count} * 2));
}

// Parses records out of a byte stream that arrives in chunks.
class RecordStream {
 public:
  explicit RecordStream(std::string_view part) : part_(part) {}

  // Feeds a chunk and calls on_record for every complete record; false once
  // on_record has asked to stop.
  template <typename OnRecord>
  bool feed(std::span<const char> chunk, OnRecord&& on_record) {
    pending_.append(chunk.data(), chunk.size());
    std::size_t position = 0;
    bool more = true;
    while (more) {
      std::optional<Record> next = parse(position);
      if (!next) break;
      more = on_record(*next);
    }
    pending_.erase(0, position);
    return more;
  }

  void finish() const {
    if (!pending_.empty()) throw ExcelError(fmt::format("part {} ends inside a record", part_));
  }

 private:
  // Record type: up to two bytes of 7 bits; size: up to four bytes of 7 bits.
  std::optional<std::uint32_t> varint(std::size_t& position, int max_bytes) const {
    std::uint32_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (position >= pending_.size()) return std::nullopt;
      const auto byte = static_cast<std::uint8_t>(pending_[position++]);
      value |= std::uint32_t{byte & 0x7Fu} << (7 * i);
      if ((byte & 0x80) == 0) return value;
    }
    throw ExcelError(fmt::format("part {} holds a malformed record header", part_));
  }

  std::optional<Record> parse(std::size_t& position) const {
    std::size_t at = position;
    const auto type = varint(at, 2);
    if (!type) return std::nullopt;
    const auto size = varint(at, 4);
    if (!size || pending_.size() - at < *size) return std::nullopt;
    position = at + *size;
    return Record{*type, std::string_view(pending_).substr(at, *size)};
  }

  std::string_view part_;
  std::string pending_;
};

template <typename OnRecord>
void read_records(const ZipArchive& archive, const std::string& part, const ReadLimits& limits,
                  OnRecord&& on_record) {
  RecordStream stream(part);
  bool complete = true;
  archive.read(part, limits.max_part_bytes, [&](std::span<const char> chunk) {
    complete = stream.feed(chunk, on_record);
    return complete;
  });
  if (complete) stream.finish();
}

class XlsbReader : public ZipWorkbookReader {
 public:
  XlsbReader(ZipArchive archive, std::string workbook_part, const ReadLimits& limits)
      : ZipWorkbookReader(std::move(archive), std::move(workbook_part), limits) {
    read_records(archive_, workbook_part_, limits_, [this](const Record& r) {
      ByteReader fields(r.body, r.type);
      if (r.type == record::kWorkbookProperties) {
        if (fields.u32() & 0x1) styles_.set_date_system(DateSystem::Excel1904);
      } else if (r.type == record::kSheetEntry) {
        fields.u32();  // visibility
        fields.u32();  // tab id
        const std::string relationship_id = wide_string(fields, limits_);
        add_sheet(wide_string(fields, limits_), relationship_id);
      }
      return true;
    });
    if (const std::string part = related_part("sharedStrings"); !part.empty()) {
      read_records(archive_, part, limits_, [this](const Record& r) {
        if (r.type == record::kSharedStringItem) {
          ByteReader fields(r.body, r.type);
          fields.u8();  // rich text and phonetic flags
          shared_strings_->push_back(wide_string(fields, limits_));
        }
        return true;
      });
    }
    if (const std::string part = related_part("styles"); !part.empty()) {
      bool in_cell_styles = false;
      read_records(archive_, part, limits_, [this, &in_cell_styles](const Record& r) {
        ByteReader fields(r.body, r.type);
        if (r.type == record::kNumberFormat) {
          const std::uint16_t id = fields.u16();
          styles_.add_format_code(id, wide_string(fields, limits_));
        } else if (r.type == record::kBeginCellStyles) {
          in_cell_styles = true;
        } else if (r.type == record::kEndCellStyles) {
          in_cell_styles = false;
        } else if (r.type == record::kCellStyle && in_cell_styles) {
          fields.u16();  // parent style
          styles_.add_style(fields.u16());
        }
        return true;
      });
    }
  }

 private:
  void read_worksheet(const std::string& part, SheetBuilder& builder) const override {
    std::uint32_t row = 0;
    std::optional<std::uint32_t> previous_column;  // of the row's last cell record
    read_records(archive_, part, limits_, [&](const Record& r) {
      ByteReader fields(r.body, r.type);
      if (r.type == record::kRowHeader) {
        row = fields.u32();
        previous_column.reset();
        return !builder.past_row_limit(row);
      }
      if (r.type > record::kShortSharedString && r.type != record::kCellRichString) return true;
      const bool short_cell = r.type >= record::kShortBlank && r.type <= record::kShortSharedString;
      const std::uint32_t column =
          short_cell ? (previous_column ? *previous_column + 1 : 0) : fields.u32();
      previous_column = column;
      const std::uint32_t style = fields.u32() & 0xFFFFFF;
      const auto number = [&](double value) {
        const Cell cell = styles_.number_cell(style, value);
        builder.add_number(row, column, cell.kind, cell.number, cell.past_a_clock);
      };
      switch (r.type) {
        case record::kCellRk:
        case record::kShortRk:
          number(rk_number(fields.u32()));
          break;
        case record::kCellReal:
        case record::kShortReal:
        case record::kFormulaNumber:
          number(fields.f64());
          break;
        case record::kCellBool:
        case record::kShortBool:
        case record::kFormulaBool:
          builder.add_number(row, column, CellKind::Boolean, fields.u8() ? 1.0 : 0.0);
          break;
        case record::kCellError:
        case record::kShortError:
        case record::kFormulaError:
          builder.add_text(row, column, CellKind::Error, error_code_text(fields.u8()));
          break;
        case record::kCellString:
        case record::kShortString:
        case record::kFormulaString:
          builder.add_text(row, column, CellKind::String, wide_string(fields, limits_));
          break;
        case record::kCellRichString:
          fields.u8();  // rich text and phonetic flags
          builder.add_text(row, column, CellKind::String, wide_string(fields, limits_));
          break;
        case record::kCellSharedString:
        case record::kShortSharedString:
          builder.add_shared_text(row, column, fields.u32());
          break;
      }
      return true;
    });
  }
};

}  // namespace

std::unique_ptr<WorkbookReader> make_xlsb_reader(ZipArchive archive, std::string workbook_part,
                                                 const ReadLimits& limits) {
  return std::make_unique<XlsbReader>(std::move(archive), std::move(workbook_part), limits);
}

}  // namespace trazzo::formats::excel
