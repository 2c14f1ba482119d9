#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trazzo::formats::excel::fixtures {

// How an archive holds its entries: deflated, as the spreadsheet programs write them, or stored
// as they are, laid out with no zip writer to set up (for a fuzz target that makes thousands a
// second).
enum class ZipEntries { deflated, stored };

// A zip archive holding the given (name, content) entries.
std::vector<std::uint8_t> make_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                                   ZipEntries how = ZipEntries::deflated);

// A one-sheet .xlsx package named "S" around the given worksheet XML and, when not
// empty, shared strings and styles parts.
std::vector<std::uint8_t> xlsx_package(const std::string& sheet_xml,
                                       const std::string& shared_strings = "",
                                       const std::string& styles = "",
                                       ZipEntries how = ZipEntries::deflated);

// Wraps the rows of a worksheet into a worksheet part.
std::string worksheet(const std::string& rows);

}  // namespace trazzo::formats::excel::fixtures
