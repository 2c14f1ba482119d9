// libFuzzer target: any text as a Ventrix .out table and as an .inf channel list; no crash,
// consistent shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/ventrix/output_set.hpp"

using namespace trazzo::formats::ventrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int skip_rows = data[0] & 1;
  const std::size_t channels = (data[0] >> 1) % 12;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  parse_inf_text(text);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < channels; ++i) names.push_back("c" + std::to_string(i));
  try {
    const OutTable table = read_out_text(
        text, names, skip_rows, (data[0] & 0x80) ? std::optional<std::size_t>(3) : std::nullopt);
    if (table.channels.size() != channels || table.validity.size() != channels) std::abort();
    for (std::size_t c = 0; c < channels; ++c) {
      if (table.channels[c].size() != table.row_count()) std::abort();
      if (!table.validity[c].empty() && table.validity[c].size() != table.row_count()) std::abort();
    }
  } catch (const VentrixError&) {
  }
  return 0;
}
