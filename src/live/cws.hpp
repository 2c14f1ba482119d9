#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

namespace trazzo::live::cws {

// A malformed SEL CWS packet or cache entry.
class CwsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t FRAME_DATA = 0x0001;
inline constexpr std::uint16_t FRAME_CONFIG = 0x0101;
inline constexpr std::size_t HEADER_SIZE = 16;
inline constexpr std::size_t DATA_OFFSET = 24;
inline constexpr int DEFAULT_PORT = 4073;

struct FrameHeader {
  std::uint16_t frame_id;
  std::uint32_t size;
  std::uint64_t channel_id;
  std::uint16_t pkt_count;
};

// The common 16-byte header; throws CwsError "short packet".
FrameHeader frame_header(std::span<const std::uint8_t> buf);

// One decoded data packet: sample set i is at soc + frac[i] (UTC); values are channel-major
// (nch rows of frac.size() samples).
struct Block {
  std::int64_t soc = 0;
  std::vector<double> frac;
  std::vector<double> values;
};

// The configuration of one channel group.
class CwsConfig {
 public:
  CwsConfig(std::uint64_t channel_id, std::string name, std::int32_t sample_rate,
            std::vector<double> scalars, std::vector<std::string> signals, int num_digitals = 0,
            std::optional<double> cached_at = std::nullopt);

  std::uint64_t channel_id;
  std::string name;
  std::int32_t sample_rate;
  std::vector<double> scalars;
  std::vector<std::string> signals;
  int num_digitals;
  std::optional<double> cached_at;

  const std::vector<std::string>& columns() const { return columns_; }
  std::uint64_t idcode() const { return channel_id; }
  std::string station() const;
  std::size_t nch() const { return scalars.size(); }
  using LayoutKey = std::tuple<std::uint64_t, std::int32_t, std::vector<std::string>>;
  LayoutKey layout_key() const { return {channel_id, sample_rate, columns_}; }
  double sample_period() const { return sample_rate > 0 ? 1.0 / sample_rate : 0.0; }

  // Decodes one data packet of this group. The caller has checked that the packet holds
  // DATA_OFFSET bytes plus whole sample sets and that nch() > 0.
  Block decode(std::span<const std::uint8_t> buf) const;

  // The same group with the same scaling (scale factors equal within 1e-8 + 1e-5 |b|).
  bool same_as(const CwsConfig* other) const;

  // The cache entry form, and back; from_json throws CwsError on a missing member, a
  // value of the wrong kind or a text that is not a number.
  nlohmann::ordered_json to_json() const;
  static CwsConfig from_json(const nlohmann::ordered_json& d);

 private:
  std::vector<std::string> columns_;
};

// Parses a configuration packet (the FrameID is not checked); throws CwsError.
CwsConfig parse_config(std::span<const std::uint8_t> buf);

// 16 hexadecimal digits, zero-padded.
std::string channel_hex(std::uint64_t channel_id, bool upper = false);

}  // namespace trazzo::live::cws
