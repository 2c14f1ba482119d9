// libFuzzer target: any bytes as a Blackbox RTS recording; no crash, consistent shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/blackbox/recording.hpp"

using namespace trazzo::formats::blackbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  looks_like_recording(bytes);
  decode_dt_string(bytes.first(std::min(size, DT_TEXT_LEN)));
  try {
    const Recording recording = read_recording(bytes);
    if (recording.names.size() != recording.channels.size() + 1) std::abort();
    for (const auto& channel : recording.channels) {
      if (channel.size() != recording.time.size()) std::abort();
    }
  } catch (const BlackboxError&) {
  }
  return 0;
}
