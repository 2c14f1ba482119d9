#pragma once

// Builds SEL CWS packets for tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trazzo::live::cws::testing {

struct PacketWriter {
  std::vector<std::uint8_t> bytes;
  void be(std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void f32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    be(bits, 4);
  }
};

// A configuration packet; `names` is the raw names region (NULs included).
inline std::vector<std::uint8_t> config_packet(std::uint64_t channel_id, std::int32_t rate,
                                               const std::vector<float>& scalars,
                                               const std::string& names, int digitals = 0) {
  PacketWriter w;
  w.be(0x0101, 2);
  const std::size_t size = 10 + 8 + 4 * scalars.size() + names.size();
  w.be(size, 4);
  w.be(channel_id, 8);
  w.be(0, 2);
  w.be(scalars.size(), 2);
  w.be(static_cast<std::uint64_t>(digitals), 2);
  w.be(static_cast<std::uint32_t>(rate), 4);
  for (float s : scalars) w.f32(s);
  w.bytes.insert(w.bytes.end(), names.begin(), names.end());
  return w.bytes;
}

// A data packet: `raw` holds the sample sets one after another (nch values each).
inline std::vector<std::uint8_t> data_packet(std::uint64_t channel_id, std::int64_t ns,
                                             const std::vector<std::int32_t>& raw) {
  PacketWriter w;
  w.be(0x0001, 2);
  w.be(10 + 8 + 4 * raw.size(), 4);
  w.be(channel_id, 8);
  w.be(0, 2);
  w.be(static_cast<std::uint64_t>(ns), 8);
  for (std::int32_t v : raw) w.be(static_cast<std::uint32_t>(v), 4);
  return w.bytes;
}

}  // namespace trazzo::live::cws::testing
