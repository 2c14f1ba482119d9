// Feeds arbitrary bytes to the C37.118 splitter in chunks and decodes whatever frames
// come out, against a configuration parsed from the input itself.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "live/c37118/stream.hpp"

using namespace trazzo::live::c37118;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  check_frame(input);
  try {
    parse_header(input);
    const StreamConfig cfg = parse_config(input);
    parse_data(input, cfg);
  } catch (const C37118Error&) {
  } catch (const std::out_of_range&) {
  }

  FrameReader reader;
  std::optional<StreamConfig> cfg;
  const std::size_t chunk = size ? 1 + data[0] % 64 : 1;
  for (std::size_t at = 0; at < size; at += chunk) {
    for (const Bytes& frame : reader.feed(input.subspan(at, std::min(chunk, size - at)))) {
      try {
        const int type = frame_type(frame);
        if (type == FRAME_CFG1 || type == FRAME_CFG2)
          cfg = parse_config(frame);
        else if (type == FRAME_DATA && cfg)
          parse_data(frame, *cfg);
      } catch (const C37118Error&) {
      }
    }
  }
  return 0;
}
