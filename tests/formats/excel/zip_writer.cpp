#include "formats/excel/zip_writer.hpp"

#include <zip.h>
#include <zlib.h>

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

void put16(std::vector<std::uint8_t>& out, std::size_t value) {
  for (int shift = 0; shift < 16; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put32(std::vector<std::uint8_t>& out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Stored entries laid out by hand: each local header with its bytes, then the directory. A fuzz
// target makes thousands of these a second, and libzip's writer (its sources, and the local time
// it stamps on each entry) cost more than reading the archive back.
std::vector<std::uint8_t> stored_zip(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::uint8_t> out, directory;
  for (const auto& [name, content] : entries) {
    check(content.size() < 0xFFFFFFFF && entries.size() < 0xFFFF, "size");
    const uLong crc = crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()),
                              content.size());
    const std::size_t offset = out.size();
    const auto header = [&](std::vector<std::uint8_t>& to, bool central) {
      put32(to, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(to, 20);  // made by: version 2.0
      put16(to, 10);               // needs version 1.0: stored
      put16(to, 0x0800);           // names in UTF-8
      put16(to, 0);                // stored
      put16(to, 0);                // 00:00:00
      put16(to, 0x21);             // 1980-01-01
      put32(to, crc);
      put32(to, content.size());
      put32(to, content.size());
      put16(to, name.size());
      put16(to, 0);  // no extra field
      if (central) {
        put16(to, 0);  // no comment
        put16(to, 0);  // disk
        put16(to, 0);  // internal attributes
        put32(to, 0);  // external attributes
        put32(to, offset);
      }
      to.insert(to.end(), name.begin(), name.end());
    };
    header(out, false);
    out.insert(out.end(), content.begin(), content.end());
    header(directory, true);
  }
  const std::size_t directory_offset = out.size();
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);  // this disk
  put16(out, 0);  // the directory's disk
  put16(out, entries.size());
  put16(out, entries.size());
  put32(out, directory.size());
  put32(out, directory_offset);
  put16(out, 0);  // no comment
  return out;
}

}  // namespace

std::vector<std::uint8_t> make_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                                   ZipEntries how) {
  if (how == ZipEntries::stored) return stored_zip(entries);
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
