#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/excel/workbook.hpp"
#include "formats/excel/zip_archive.hpp"

namespace trazzo::formats::excel {

// Throws ExcelError when a text of `bytes` is longer than a workbook can hold.
void check_text_size(std::uint64_t bytes, const ReadLimits& limits);

std::unique_ptr<WorkbookReader> make_xlsx_reader(ZipArchive archive, std::string workbook_part,
                                                 const ReadLimits& limits);
std::unique_ptr<WorkbookReader> make_xlsb_reader(ZipArchive archive, std::string workbook_part,
                                                 const ReadLimits& limits);
std::unique_ptr<WorkbookReader> make_xls_reader(std::span<const std::uint8_t> file,
                                                const ReadLimits& limits);

}  // namespace trazzo::formats::excel
