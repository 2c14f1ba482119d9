#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trazzo::formats::excel {

// The bytes of the first stream named `name` (compared without regard to ASCII letter
// case) in a compound file, the container of .xls workbooks. Throws ExcelError for a
// broken container or a missing stream.
std::string read_compound_stream(std::span<const std::uint8_t> file, std::u16string_view name);

}  // namespace trazzo::formats::excel
