#include "live/cws.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "live/connection_settings.hpp"

namespace trazzo::live::cws {

namespace {

std::uint64_t read_be(std::span<const std::uint8_t> buf, std::size_t offset, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | buf[offset + i];
  return v;
}

float read_f32(std::span<const std::uint8_t> buf, std::size_t offset) {
  const auto bits = static_cast<std::uint32_t>(read_be(buf, offset, 4));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

std::string utf8_replacing(std::string_view bytes) {
  std::string out;
  for (char32_t cp : core::decode_utf8(bytes)) core::append_utf8(out, cp);
  return out;
}

// A JSON value as a 64-bit float: a number, or a text that reads whole as one.
double to_double(const nlohmann::ordered_json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string text(core::trim(v.get<std::string>()));
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size()) return d;
    throw CwsError("not a number: " + text);
  }
  throw CwsError("not a number");
}

long long to_integer(const nlohmann::ordered_json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  const double d = to_double(v);
  if (!std::isfinite(d) || std::fabs(d) > 9.2e18) throw CwsError("not an integer");
  return static_cast<long long>(std::trunc(d));
}

const nlohmann::ordered_json& required(const nlohmann::ordered_json& d, const char* key) {
  const auto it = d.find(key);
  if (it == d.end()) throw CwsError(std::string("missing ") + key);
  return *it;
}

bool close_to(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-8 + 1e-5 * std::fabs(b);
}

}  // namespace

std::string channel_hex(std::uint64_t channel_id, bool upper) {
  return upper ? fmt::format("{:016X}", channel_id) : fmt::format("{:016x}", channel_id);
}

FrameHeader frame_header(std::span<const std::uint8_t> buf) {
  if (buf.size() < HEADER_SIZE) throw CwsError("short packet");
  return {static_cast<std::uint16_t>(read_be(buf, 0, 2)),
          static_cast<std::uint32_t>(read_be(buf, 2, 4)), read_be(buf, 6, 8),
          static_cast<std::uint16_t>(read_be(buf, 14, 2))};
}

CwsConfig::CwsConfig(std::uint64_t channel_id_, std::string name_, std::int32_t sample_rate_,
                     std::vector<double> scalars_, std::vector<std::string> signals_,
                     int num_digitals_, std::optional<double> cached_at_)
    : channel_id(channel_id_),
      name(std::move(name_)),
      sample_rate(sample_rate_),
      scalars(std::move(scalars_)),
      signals(std::move(signals_)),
      num_digitals(num_digitals_),
      cached_at(cached_at_) {
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    std::string candidate = i < signals.size() ? signals[i] : "CH" + std::to_string(i + 1);
    candidate = core::trim(candidate);
    if (candidate.empty()) candidate = "CH";
    auto [it, first] = seen.try_emplace(candidate, 0);
    if (first) {
      columns_.push_back(candidate);
    } else {
      ++it->second;
      columns_.push_back(candidate + "_" + std::to_string(it->second));
    }
  }
}

std::string CwsConfig::station() const {
  return name.empty() ? "CWS " + channel_hex(channel_id, true) : name;
}

Block CwsConfig::decode(std::span<const std::uint8_t> buf) const {
  const std::size_t n = nch();
  Block block;
  const auto ts = static_cast<std::int64_t>(read_be(buf, 16, 8));
  const std::size_t sets = n == 0 ? 0 : (buf.size() - DATA_OFFSET) / (4 * n);
  block.values.resize(n * sets);
  const std::uint8_t* p = buf.data() + DATA_OFFSET;
  for (std::size_t i = 0; i < sets; ++i) {
    for (std::size_t ch = 0; ch < n; ++ch, p += 4) {
      const auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 |
                                                 static_cast<std::uint32_t>(p[1]) << 16 |
                                                 static_cast<std::uint32_t>(p[2]) << 8 | p[3]);
      block.values[ch * sets + i] = static_cast<double>(raw) * scalars[ch];
    }
  }
  std::int64_t soc = ts / 1'000'000'000;
  std::int64_t ns = ts % 1'000'000'000;
  if (ns < 0) {
    ns += 1'000'000'000;
    --soc;
  }
  block.soc = soc;
  block.frac.resize(sets);
  const double base = static_cast<double>(ns) / 1e9;
  for (std::size_t i = 0; i < sets; ++i)
    block.frac[i] = base + (sample_rate > 0 ? static_cast<double>(i) / sample_rate : 0.0);
  return block;
}

bool CwsConfig::same_as(const CwsConfig* other) const {
  if (other == nullptr || layout_key() != other->layout_key() ||
      scalars.size() != other->scalars.size())
    return false;
  for (std::size_t i = 0; i < scalars.size(); ++i)
    if (!close_to(scalars[i], other->scalars[i])) return false;
  return true;
}

nlohmann::ordered_json CwsConfig::to_json() const {
  nlohmann::ordered_json d;
  d["channel_id"] = channel_hex(channel_id);
  d["name"] = name;
  d["sample_rate"] = sample_rate;
  d["scalars"] = scalars;
  d["signals"] = signals;
  d["num_digitals"] = num_digitals;
  return d;
}

CwsConfig CwsConfig::from_json(const nlohmann::ordered_json& d) {
  if (!d.is_object()) throw CwsError("not an object");
  const auto& id = required(d, "channel_id");
  if (!id.is_string()) throw CwsError("channel_id is not text");
  const std::string hex(core::trim(id.get<std::string>()));
  if (hex.empty() || hex.size() > 16 ||
      hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw CwsError("channel_id is not hexadecimal");
  const std::uint64_t channel_id = std::stoull(hex, nullptr, 16);
  std::string name;
  if (const auto it = d.find("name"); it != d.end()) {
    if (!it->is_string()) throw CwsError("name is not text");
    name = it->get<std::string>();
  }
  const long long rate = to_integer(required(d, "sample_rate"));
  if (rate < INT32_MIN || rate > INT32_MAX) throw CwsError("sample_rate out of range");
  const auto& scalar_values = required(d, "scalars");
  if (!scalar_values.is_array()) throw CwsError("scalars is not a list");
  std::vector<double> scalars;
  for (const auto& v : scalar_values) scalars.push_back(to_double(v));
  std::vector<std::string> signals;
  if (const auto it = d.find("signals"); it != d.end()) {
    if (!it->is_array()) throw CwsError("signals is not a list");
    for (const auto& v : *it) {
      if (!v.is_string()) throw CwsError("signal name is not text");
      signals.push_back(v.get<std::string>());
    }
  }
  int digitals = 0;
  if (const auto it = d.find("num_digitals"); it != d.end())
    digitals = static_cast<int>(to_integer(*it));
  std::optional<double> cached_at;
  if (const auto it = d.find("saved_at"); it != d.end() && !it->is_null()) {
    const double saved = to_double(*it);
    if (saved != 0.0) cached_at = saved;
  }
  return CwsConfig(channel_id, std::move(name), static_cast<std::int32_t>(rate), std::move(scalars),
                   std::move(signals), digitals, cached_at);
}

CwsConfig parse_config(std::span<const std::uint8_t> buf) {
  const FrameHeader header = frame_header(buf);
  if (buf.size() < 24)
    throw CwsError(
        fmt::format("truncated config frame: {} bytes, the counts and rate need 24", buf.size()));
  const auto analogs = static_cast<std::size_t>(read_be(buf, 16, 2));
  const auto digitals = static_cast<int>(read_be(buf, 18, 2));
  const auto rate = static_cast<std::int32_t>(static_cast<std::uint32_t>(read_be(buf, 20, 4)));
  const std::size_t names_start = 24 + 4 * analogs;
  if (buf.size() < names_start)
    throw CwsError(fmt::format("truncated config frame: {} bytes, {} scalars need {}", buf.size(),
                               analogs, names_start));
  std::vector<double> scalars(analogs);
  for (std::size_t i = 0; i < analogs; ++i) scalars[i] = read_f32(buf, 24 + 4 * i);
  const std::size_t end =
      std::min<std::uint64_t>(buf.size(), 6 + static_cast<std::uint64_t>(header.size));
  std::vector<std::string> names;
  std::size_t piece = names_start;
  for (std::size_t i = names_start; i <= end && end > names_start; ++i) {
    if (i == end || buf[i] == 0) {
      if (i > piece)
        names.push_back(utf8_replacing(
            std::string_view(reinterpret_cast<const char*>(buf.data() + piece), i - piece)));
      piece = i + 1;
    }
  }
  std::string channel_name;
  std::vector<std::string> signals;
  if (!names.empty()) {
    channel_name = names.front();
    signals.assign(names.begin() + 1, names.end());
  }
  return CwsConfig(header.channel_id, std::move(channel_name), rate, std::move(scalars),
                   std::move(signals), digitals);
}

}  // namespace trazzo::live::cws
