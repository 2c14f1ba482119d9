#include "formats/excel/zip_writer.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace trazzo::formats::excel::fixtures {

namespace {

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("building a test zip failed: ") + what);
}

}  // namespace

std::vector<std::uint8_t> make_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                                   ZipEntries how) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  check(buffer != nullptr, "buffer");
  zip_source_keep(buffer.get());
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  check(archive != nullptr, "open");
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    check(source != nullptr, "add");
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    check(index >= 0, "add");
    if (how == ZipEntries::stored)
      check(
          zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0,
          "store");
  }
  check(zip_close(archive) == 0, "close");

  check(zip_source_open(buffer.get()) == 0, "reopen");
  zip_source_seek(buffer.get(), 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer.get());
  zip_source_seek(buffer.get(), 0, SEEK_SET);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  check(zip_source_read(buffer.get(), bytes.data(), bytes.size()) == size, "read");
  zip_source_close(buffer.get());
  return bytes;
}

std::string worksheet(const std::string& rows) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

std::vector<std::uint8_t> xlsx_package(const std::string& sheet_xml,
                                       const std::string& shared_strings, const std::string& styles,
                                       ZipEntries how) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string workbook_rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type=")" +
      rel + R"(worksheet" Target="/xl/worksheets/sheet1.xml"/>)";
  std::vector<std::pair<std::string, std::string>> entries{
      {"_rels/.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type=")" +
           rel + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
       R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/worksheets/sheet1.xml", sheet_xml},
  };
  if (!shared_strings.empty()) {
    workbook_rels += R"(<Relationship Id="rId2" Type=")" + rel +
                     R"(sharedStrings" Target="sharedStrings.xml"/>)";
    entries.emplace_back("xl/sharedStrings.xml", shared_strings);
  }
  if (!styles.empty()) {
    workbook_rels +=
        R"(<Relationship Id="rId3" Type=")" + rel + R"(styles" Target="./styles.xml"/>)";
    entries.emplace_back("xl/styles.xml", styles);
  }
  entries.emplace_back("xl/_rels/workbook.xml.rels", workbook_rels + "</Relationships>");
  return make_zip(entries, how);
}

}  // namespace trazzo::formats::excel::fixtures
