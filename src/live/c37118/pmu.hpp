#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "live/c37118/frame.hpp"

namespace trazzo::live::c37118 {

struct PhasorDef {
  std::string name;
  bool is_current;
  double scale;  // volts or amperes per count of an integer phasor
};

struct AnalogDef {
  std::string name;
  int kind;      // the analog kind byte as sent
  double scale;  // factor of an integer analog value
};

// How three-phase power and the average voltage are derived from a PMU's phasors.
struct PowerPlan {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (voltage index, current index)
  double factor = 1.0;
  std::vector<std::size_t> volts;  // voltage phasor indices, ascending
};

// Texts in a voltage phasor's name that mark a positive-sequence quantity.
inline constexpr std::string_view SEQUENCE_HINTS[] = {"1", "POS", "PS", "+"};

// "A", "B" or "C" from a phasor name, looking past its first character.
std::optional<char> phase_letter(std::string_view name);
PowerPlan power_plan(const std::vector<PhasorDef>& phasors);

// A 32-bit float FREQ at least this large (in magnitude) is the frequency itself;
// a smaller one is the deviation from nominal.
inline constexpr double FLOAT_FREQ_DEVIATION_LIMIT = 20.0;

// One PMU of a configuration, with the layout of its block in data frames, the names
// of its decoded values and the power plan, all computed once at construction.
class PmuConfig {
 public:
  PmuConfig(std::string station, std::uint16_t idcode, bool phasor_polar, bool phasor_float,
            bool analog_float, bool freq_float, std::vector<PhasorDef> phasors,
            std::vector<AnalogDef> analogs, std::vector<std::vector<std::string>> digital_names,
            std::vector<std::pair<std::uint16_t, std::uint16_t>> digital_masks, double fnom,
            std::uint16_t cfgcnt);

  std::string station;
  std::uint16_t idcode;
  bool phasor_polar;
  bool phasor_float;
  bool analog_float;
  bool freq_float;
  std::vector<PhasorDef> phasors;
  std::vector<AnalogDef> analogs;
  std::vector<std::vector<std::string>> digital_names;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> digital_masks;
  double fnom;
  std::uint16_t cfgcnt;

  const std::vector<std::string>& columns() const { return columns_; }
  // Bytes of this PMU's block in a data frame.
  std::size_t size() const { return size_; }

  // Equal keys mean the same data layout: IDCODE, number formats and column names.
  using LayoutKey = std::tuple<std::uint16_t, bool, bool, bool, bool, std::vector<std::string>>;
  LayoutKey layout_key() const;

  // Decodes the block at `offset` of a data frame into one value per column; returns
  // the row and the offset of the next block. Throws C37118Error when the block
  // does not fit in `buf`.
  std::pair<std::vector<double>, std::size_t> decode(ByteView buf, std::size_t offset) const;

 private:
  std::vector<std::string> columns_;
  std::size_t size_ = 0;
  PowerPlan plan_;
};

// Channel names made unique: blank names become "Channel", repeats get "_1", "_2", ...
std::vector<std::string> dedupe(const std::vector<std::string>& names);

}  // namespace trazzo::live::c37118
