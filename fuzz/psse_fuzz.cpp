// libFuzzer target: any bytes as a PSS/E channel output file; no crash, consistent shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/psse/out_file.hpp"

using namespace trazzo::formats::psse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  try {
    const OutTable table = OUTFileReader::read_to_table(bytes);
    if (table.names.size() != table.columns.size() || table.names.empty()) std::abort();
    for (const auto& column : table.columns) {
      if (column.size() != table.row_count()) std::abort();
    }
  } catch (const OutFileError&) {
  }
  return 0;
}
