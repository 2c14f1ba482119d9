#include "live/c37118/pmu.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "core/strings.hpp"
#include "core/unique_names.hpp"

namespace trazzo::live::c37118 {
namespace {

// Reads the big-endian fields of one block in order.
class BlockReader {
 public:
  BlockReader(ByteView buf, std::size_t offset) : buf_(buf), at_(offset) {}
  std::uint16_t u16() {
    const std::uint16_t v = static_cast<std::uint16_t>((buf_[at_] << 8) | buf_[at_ + 1]);
    at_ += 2;
    return v;
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  float f32() {
    const std::uint32_t bits = (std::uint32_t{buf_[at_]} << 24) |
                               (std::uint32_t{buf_[at_ + 1]} << 16) |
                               (std::uint32_t{buf_[at_ + 2]} << 8) | buf_[at_ + 3];
    at_ += 4;
    return std::bit_cast<float>(bits);
  }

 private:
  ByteView buf_;
  std::size_t at_;
};

constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

}  // namespace

std::optional<char> phase_letter(std::string_view name) {
  if (name.size() < 2) return std::nullopt;
  for (char c : core::to_upper(name.substr(1))) {
    if (c == 'A' || c == 'B' || c == 'C') return c;
  }
  return std::nullopt;
}

PowerPlan power_plan(const std::vector<PhasorDef>& phasors) {
  PowerPlan plan;
  std::vector<std::size_t> currents;
  for (std::size_t i = 0; i < phasors.size(); ++i)
    (phasors[i].is_current ? currents : plan.volts).push_back(i);
  const std::size_t n = plan.volts.size();
  if (n == 0 || currents.size() != n || (n != 1 && n != 3)) return plan;

  if (n == 3) {
    std::map<char, std::size_t> v_by_phase, i_by_phase;
    std::set<std::optional<char>> v_keys, i_keys;
    for (std::size_t v : plan.volts) {
      const auto letter = phase_letter(phasors[v].name);
      v_keys.insert(letter);
      if (letter) v_by_phase[*letter] = v;
    }
    for (std::size_t c : currents) {
      const auto letter = phase_letter(phasors[c].name);
      i_keys.insert(letter);
      if (letter) i_by_phase[*letter] = c;
    }
    const std::set<std::optional<char>> abc = {'A', 'B', 'C'};
    if (v_keys == abc && i_keys == abc) {
      for (char p : {'A', 'B', 'C'}) plan.pairs.emplace_back(v_by_phase[p], i_by_phase[p]);
    } else {
      for (std::size_t k = 0; k < 3; ++k) plan.pairs.emplace_back(plan.volts[k], currents[k]);
    }
    return plan;
  }

  plan.pairs.emplace_back(plan.volts[0], currents[0]);
  const std::string& vname = phasors[plan.volts[0]].name;
  const std::string rest = vname.empty() ? "" : core::to_upper(vname).substr(1);
  for (std::string_view hint : SEQUENCE_HINTS) {
    if (rest.find(hint) != std::string::npos) plan.factor = 3.0;
  }
  return plan;
}

std::vector<std::string> dedupe(const std::vector<std::string>& names) {
  core::UniqueNames unique;
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    const std::string stripped(core::trim_unicode(name));
    out.push_back(unique.next(stripped.empty() ? "Channel" : stripped));
  }
  return out;
}

PmuConfig::PmuConfig(std::string station_, std::uint16_t idcode_, bool phasor_polar_,
                     bool phasor_float_, bool analog_float_, bool freq_float_,
                     std::vector<PhasorDef> phasors_, std::vector<AnalogDef> analogs_,
                     std::vector<std::vector<std::string>> digital_names_,
                     std::vector<std::pair<std::uint16_t, std::uint16_t>> digital_masks_,
                     double fnom_, std::uint16_t cfgcnt_)
    : station(std::move(station_)),
      idcode(idcode_),
      phasor_polar(phasor_polar_),
      phasor_float(phasor_float_),
      analog_float(analog_float_),
      freq_float(freq_float_),
      phasors(std::move(phasors_)),
      analogs(std::move(analogs_)),
      digital_names(std::move(digital_names_)),
      digital_masks(std::move(digital_masks_)),
      fnom(fnom_),
      cfgcnt(cfgcnt_) {
  size_ = 2 + (phasor_float ? 8 : 4) * phasors.size() + (freq_float ? 8 : 4) +
          (analog_float ? 4 : 2) * analogs.size() + 2 * digital_names.size();

  std::vector<std::string> names;
  for (const auto& p : phasors) {
    names.push_back(p.name + " Mag");
    names.push_back(p.name + " Ang");
  }
  names.push_back("Freq");
  names.push_back("dF/dt");
  for (const auto& a : analogs) names.push_back(a.name);
  for (std::size_t w = 0; w < digital_names.size(); ++w) {
    for (std::size_t b = 0; b < 16; ++b) {
      const std::string given = b < digital_names[w].size() ? digital_names[w][b] : "";
      names.push_back(
          !given.empty() ? given : "Digital " + std::to_string(w + 1) + "." + std::to_string(b));
    }
  }
  plan_ = power_plan(phasors);
  if (!plan_.pairs.empty()) {
    names.push_back("P (MW)");
    names.push_back("Q (Mvar)");
  }
  if (!plan_.volts.empty()) names.push_back("V avg");
  names.push_back("STAT");
  columns_ = dedupe(names);
}

PmuConfig::LayoutKey PmuConfig::layout_key() const {
  return {idcode, phasor_polar, phasor_float, analog_float, freq_float, columns_};
}

std::pair<std::vector<double>, std::size_t> PmuConfig::decode(ByteView buf,
                                                              std::size_t offset) const {
  if (offset > buf.size() || buf.size() - offset < size_)
    throw C37118Error("PMU block reaches past the frame");
  BlockReader in(buf, offset);
  std::vector<double> row(columns_.size());
  std::size_t col = 0;
  const std::uint16_t stat = in.u16();

  std::vector<double> magnitude, angle;
  magnitude.reserve(phasors.size());
  angle.reserve(phasors.size());
  for (const auto& p : phasors) {
    double mag = 0, ang = 0;
    if (phasor_float) {
      const double a = in.f32(), b = in.f32();
      if (phasor_polar) {
        mag = a;
        ang = b;
      } else {
        mag = std::hypot(a, b);
        ang = std::atan2(b, a);
      }
    } else if (phasor_polar) {
      mag = in.u16() * p.scale;
      ang = in.i16() * 0.0001;
    } else {
      const double a = in.i16() * p.scale, b = in.i16() * p.scale;
      mag = std::hypot(a, b);
      ang = std::atan2(b, a);
    }
    magnitude.push_back(mag);
    angle.push_back(ang);
    row[col++] = mag;
    row[col++] = ang * degrees_per_radian;
  }

  if (freq_float) {
    const double freq = in.f32(), dfreq = in.f32();
    row[col++] = std::abs(freq) >= FLOAT_FREQ_DEVIATION_LIMIT ? freq : fnom + freq;
    row[col++] = dfreq;
  } else {
    const double freq = in.i16(), dfreq = in.i16();
    row[col++] = fnom + freq / 1000;
    row[col++] = dfreq / 100;
  }
  for (const auto& a : analogs)
    row[col++] = analog_float ? static_cast<double>(in.f32()) : in.i16() * a.scale;
  for (std::size_t w = 0; w < digital_names.size(); ++w) {
    const std::uint16_t word = in.u16();
    for (int b = 0; b < 16; ++b) row[col++] = (word >> b) & 1;
  }
  if (!plan_.pairs.empty()) {
    double p = 0, q = 0;
    for (const auto& [v, i] : plan_.pairs) {
      const double s = magnitude[v] * magnitude[i];
      const double d = angle[v] - angle[i];
      p += s * std::cos(d);
      q += s * std::sin(d);
    }
    row[col++] = p * plan_.factor / 1'000'000;
    row[col++] = q * plan_.factor / 1'000'000;
  }
  if (!plan_.volts.empty()) {
    double sum = 0;
    for (std::size_t k : plan_.volts) sum += magnitude[k];
    row[col++] = sum / static_cast<double>(plan_.volts.size());
  }
  row[col] = stat;
  return {std::move(row), offset + size_};
}

}  // namespace trazzo::live::c37118
