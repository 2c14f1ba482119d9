// libFuzzer target: any text as an SMA inverter export; no crash, consistent shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/sma/sma_export.hpp"

using namespace trazzo::formats::sma;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const SmaTable table = read_sma_text(text);
    if (table.names.size() != table.columns.size() || table.validity.size() != table.columns.size())
      std::abort();
    if (!table.index_validity.empty() && table.index_validity.size() != table.row_count())
      std::abort();
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (table.columns[c].size() != table.row_count()) std::abort();
      if (!table.validity[c].empty() && table.validity[c].size() != table.row_count()) std::abort();
    }
  } catch (const SmaError&) {
  }
  return 0;
}
