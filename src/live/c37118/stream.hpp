#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "live/c37118/frame.hpp"
#include "live/c37118/pmu.hpp"

namespace trazzo::live::c37118 {

// One parsed CFG-1 or CFG-2 frame.
struct StreamConfig {
  int frame_type;
  int version;
  std::uint16_t idcode;
  std::uint32_t time_base;  // never 0
  std::vector<PmuConfig> pmus;
  std::int16_t data_rate;  // positive: frames per second; negative: seconds per frame
  // Seconds since the epoch of the disk-cache entry this configuration was restored from;
  // none for a configuration parsed from the network.
  std::optional<double> cached_at;

  double frame_period() const;
  double frames_per_second() const;
  // Length in bytes of every data frame this configuration describes.
  std::size_t data_size() const;
};

StreamConfig parse_config(ByteView frame);

// The free text of a header frame.
std::string parse_header(ByteView frame);

// One decoded data frame: a row per PMU, in configuration order, STAT last.
struct DataFrameValues {
  double timestamp;
  int time_quality;
  std::vector<std::vector<double>> rows;
};

DataFrameValues parse_data(ByteView frame, const StreamConfig& cfg);

inline constexpr std::uint32_t STAT_DATA_ERROR_MASK = 0xC000;
inline constexpr std::uint32_t STAT_SYNC_ERROR = 0x2000;
inline constexpr std::uint32_t STAT_SORT_BY_ARRIVAL = 0x1000;
inline constexpr std::uint32_t STAT_TRIGGER = 0x0800;
inline constexpr std::uint32_t STAT_CONFIG_CHANGE = 0x0400;

// A short text for a STAT word, "ok" when nothing is flagged.
std::string describe_stat(std::uint32_t stat);

}  // namespace trazzo::live::c37118
