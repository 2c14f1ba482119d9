#include "live/c37118/stream.hpp"

#include <string_view>

#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace trazzo::live::c37118 {
namespace {

// ASCII text with U+FFFD for every byte from 0x80 up.
std::string ascii_text(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80)
      out += static_cast<char>(b);
    else
      out += core::replacement_character;
  }
  return out;
}

// A 16-byte name field: cut at the first NUL, decoded, trimmed.
std::string name_field(ByteView raw) {
  std::size_t n = 0;
  while (n < raw.size() && raw[n] != 0) ++n;
  return std::string(core::trim_unicode(ascii_text(raw.first(n))));
}

// Reads the fields of a configuration frame, failing with the truncated message.
class ConfigReader {
 public:
  explicit ConfigReader(ByteView frame) : frame_(frame) {}
  void seek(std::size_t at) { at_ = at; }
  // Names the PMU block the reads are in ("PMU 2 of 65,535: "), "" outside the blocks: a
  // frame that claims more PMUs than it holds says so.
  void set_block(std::string block) { block_ = std::move(block); }
  ByteView take(std::size_t n, const char* what) {
    if (at_ > frame_.size() || frame_.size() - at_ < n) {
      throw C37118Error("truncated configuration frame: " + block_ + what + " needs " +
                        std::to_string(n) + " bytes at offset " + std::to_string(at_) +
                        ", frame has " + std::to_string(frame_.size()));
    }
    const ByteView out = frame_.subspan(at_, n);
    at_ += n;
    return out;
  }
  std::uint16_t u16(const char* what) {
    const ByteView b = take(2, what);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
  }
  std::uint32_t u32(const char* what) {
    const ByteView b = take(4, what);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
  }

 private:
  ByteView frame_;
  std::size_t at_ = 0;
  std::string block_;
};

PmuConfig read_pmu(ConfigReader& in) {
  std::string station = name_field(in.take(16, "STN"));
  const std::uint16_t idcode = in.u16("IDCODE");
  const std::uint16_t format = in.u16("FORMAT");
  const std::size_t phnmr = in.u16("PHNMR");
  const std::size_t annmr = in.u16("ANNMR");
  const std::size_t dgnmr = in.u16("DGNMR");
  const std::size_t n = phnmr + annmr + 16 * dgnmr;
  const ByteView name_bytes = in.take(16 * n, "channel names");
  auto name = [&](std::size_t k) { return name_field(name_bytes.subspan(16 * k, 16)); };

  std::vector<PhasorDef> phasors;
  for (std::size_t k = 0; k < phnmr; ++k) {
    const std::uint32_t u = in.u32("PHUNIT");
    std::string nm = name(k);
    if (nm.empty()) nm = "Phasor " + std::to_string(k + 1);
    phasors.push_back({std::move(nm), (u >> 24) != 0, static_cast<double>(u & 0xFFFFFF) * 1e-05});
  }
  std::vector<AnalogDef> analogs;
  for (std::size_t k = 0; k < annmr; ++k) {
    const std::uint32_t u = in.u32("ANUNIT");
    std::int32_t s = static_cast<std::int32_t>(u & 0xFFFFFF);
    if (s & 0x800000) s -= 16'777'216;
    std::string nm = name(phnmr + k);
    if (nm.empty()) nm = "Analog " + std::to_string(k + 1);
    analogs.push_back(
        {std::move(nm), static_cast<int>(u >> 24), s == 0 ? 1.0 : static_cast<double>(s)});
  }
  std::vector<std::vector<std::string>> digital_names;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> digital_masks;
  for (std::size_t w = 0; w < dgnmr; ++w) {
    std::vector<std::string> bits;
    for (std::size_t b = 0; b < 16; ++b) bits.push_back(name(phnmr + annmr + 16 * w + b));
    digital_names.push_back(std::move(bits));
    const std::uint16_t first = in.u16("DIGUNIT");
    digital_masks.emplace_back(first, in.u16("DIGUNIT"));
  }
  const std::uint16_t fnom = in.u16("FNOM");
  const std::uint16_t cfgcnt = in.u16("CFGCNT");
  if (station.empty()) station = "PMU " + std::to_string(idcode);
  return PmuConfig(std::move(station), idcode, format & 1, format & 2, format & 4, format & 8,
                   std::move(phasors), std::move(analogs), std::move(digital_names),
                   std::move(digital_masks), (fnom & 1) ? 50.0 : 60.0, cfgcnt);
}

std::uint32_t read_u32(ByteView b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

double StreamConfig::frame_period() const {
  if (data_rate > 0) return 1.0 / data_rate;
  if (data_rate < 0) return -static_cast<double>(data_rate);
  return 0.0;
}

double StreamConfig::frames_per_second() const {
  const double p = frame_period();
  return p > 0 ? 1.0 / p : 0.0;
}

std::size_t StreamConfig::data_size() const {
  std::size_t size = 14 + 2;
  for (const auto& pmu : pmus) size += pmu.size();
  return size;
}

StreamConfig parse_config(ByteView frame) {
  const int type = frame_type(frame);
  if (type != FRAME_CFG1 && type != FRAME_CFG2)
    throw C37118Error("not a CFG-1/2 frame (type " + std::to_string(type) + ")");
  const std::uint16_t idcode = frame_idcode(frame);
  ConfigReader in(frame);
  in.seek(14);
  std::uint32_t time_base = in.u32("TIME_BASE") & 0xFFFFFF;
  if (time_base == 0) time_base = 1'000'000;
  const std::size_t num_pmu = in.u16("NUM_PMU");
  std::vector<PmuConfig> pmus;
  for (std::size_t k = 0; k < num_pmu; ++k) {
    in.set_block("PMU " + core::group_thousands(k + 1) + " of " + core::group_thousands(num_pmu) +
                 ": ");
    pmus.push_back(read_pmu(in));
  }
  in.set_block("");
  const auto data_rate = static_cast<std::int16_t>(in.u16("DATA_RATE"));
  return StreamConfig{type,      frame_version(frame), idcode, time_base, std::move(pmus),
                      data_rate, std::nullopt};
}

std::string parse_header(ByteView frame) {
  if (frame.size() <= 16) return "";
  std::string text = ascii_text(frame.subspan(14, frame.size() - 16));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return std::string(core::trim_unicode(text));
}

DataFrameValues parse_data(ByteView frame, const StreamConfig& cfg) {
  if (frame_type(frame) != FRAME_DATA) throw C37118Error("not a data frame");
  if (frame.size() != cfg.data_size()) {
    throw C37118Error("data frame is " + std::to_string(frame.size()) +
                      " bytes, configuration expects " + std::to_string(cfg.data_size()));
  }
  const std::uint32_t soc = read_u32(frame, 6);
  const std::uint32_t fracsec = read_u32(frame, 10);
  DataFrameValues values{
      static_cast<double>(soc) + static_cast<double>(fracsec & 0xFFFFFF) / cfg.time_base,
      static_cast<int>(fracsec >> 24),
      {}};
  std::size_t offset = 14;
  for (const auto& pmu : cfg.pmus) {
    auto [row, next] = pmu.decode(frame, offset);
    values.rows.push_back(std::move(row));
    offset = next;
  }
  return values;
}

std::string describe_stat(std::uint32_t stat) {
  static const char* const error_texts[] = {nullptr, "PMU error", "test mode", "data invalid"};
  std::string out;
  auto add = [&](const char* part) {
    if (!out.empty()) out += ", ";
    out += part;
  };
  if (const auto code = (stat & STAT_DATA_ERROR_MASK) >> 14) add(error_texts[code]);
  if (stat & STAT_SYNC_ERROR) add("not time-synchronised");
  if (stat & STAT_CONFIG_CHANGE) add("config change pending");
  return out.empty() ? "ok" : out;
}

}  // namespace trazzo::live::c37118
