#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/excel/number_format.hpp"
#include "formats/excel/sheet_builder.hpp"
#include "formats/excel/workbook.hpp"
#include "formats/excel/zip_archive.hpp"

namespace trazzo::formats::excel {

// A link from one part of a zip workbook to another.
struct Relationship {
  std::string type;    // the type URI
  std::string target;  // the target part's name inside the archive
};

// The relationships of `part` (from its _rels part), by id; empty when it has none.
std::unordered_map<std::string, Relationship> read_relationships(const ZipArchive& archive,
                                                                 std::string_view part,
                                                                 const ReadLimits& limits);

// The archive's main workbook part ("xl/workbook.xml", "xl/workbook.bin", ...).
std::string main_workbook_part(const ZipArchive& archive, const ReadLimits& limits);

// True when the relationship type URI ends in "/" followed by `kind`.
bool has_type(const Relationship& relationship, std::string_view kind);

// What the xlsx and xlsb readers share: the sheet list, the shared strings and the
// cell styles of a zip workbook. A subclass fills them in its constructor.
class ZipWorkbookReader : public WorkbookReader {
 public:
  const std::vector<std::string>& sheet_names() const override { return sheet_names_; }
  Sheet read_sheet(std::size_t index, std::optional<std::size_t> max_rows) override;

 protected:
  ZipWorkbookReader(ZipArchive archive, std::string workbook_part, const ReadLimits& limits);

  // Adds a sheet listed by the workbook with its relationship id.
  void add_sheet(std::string name, std::string_view relationship_id);
  // The part of the workbook's first relationship of the given kind, or "".
  std::string related_part(std::string_view kind) const;
  // Reads the cells of one worksheet part into `builder`.
  virtual void read_worksheet(const std::string& part, SheetBuilder& builder) const = 0;

  ZipArchive archive_;
  std::string workbook_part_;
  ReadLimits limits_;
  std::unordered_map<std::string, Relationship> workbook_relationships_;
  std::vector<std::string> sheet_names_;
  std::vector<std::string> sheet_parts_;  // "" for a sheet that is not a worksheet (a chart sheet)
  std::shared_ptr<std::vector<std::string>> shared_strings_ =
      std::make_shared<std::vector<std::string>>();
  CellStyles styles_;
};

}  // namespace trazzo::formats::excel
