#include "live/config_cache.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/python_json.hpp"
#include "live/stream_connection.hpp"

namespace trazzo::live::config_cache {

namespace {

std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}

// Non-finite numbers are written as NaN, Infinity and -Infinity, which the JSON parser
// does not take: they pass through the parser as marker texts and are turned back after.
constexpr std::string_view NAN_MARK = "\x01NaN";
constexpr std::string_view INF_MARK = "\x01Infinity";
constexpr std::string_view NEG_INF_MARK = "\x01-Infinity";

std::string mark_non_finite(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    auto take = [&](std::string_view token, std::string_view mark) {
      if (text.compare(i, token.size(), token) != 0) return false;
      out += "\"\\u0001" + std::string(mark.substr(1)) + "\"";
      i += token.size() - 1;
      return true;
    };
    if (take("-Infinity", NEG_INF_MARK) || take("Infinity", INF_MARK) || take("NaN", NAN_MARK))
      continue;
    out += c;
  }
  return out;
}

void unmark_non_finite(nlohmann::ordered_json& value) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (s == NAN_MARK)
      value = std::numeric_limits<double>::quiet_NaN();
    else if (s == INF_MARK)
      value = std::numeric_limits<double>::infinity();
    else if (s == NEG_INF_MARK)
      value = -std::numeric_limits<double>::infinity();
  } else if (value.is_structured()) {
    for (auto& item : value) unmark_non_finite(item);
  }
}

// The whole file as an object; empty when it cannot be read or parsed.
nlohmann::ordered_json read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nlohmann::ordered_json::object();
  std::ostringstream text;
  text << in.rdbuf();
  nlohmann::ordered_json data =
      nlohmann::ordered_json::parse(mark_non_finite(text.str()), nullptr, false);
  if (data.is_discarded() || !data.is_object()) return nlohmann::ordered_json::object();
  unmark_non_finite(data);
  return data;
}

std::optional<std::vector<std::uint8_t>> from_hex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = digit(text[2 * i]);
    const int lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return bytes;
}

}  // namespace

std::filesystem::path cache_dir() { return core::user_folder() / "stream_configs"; }

std::filesystem::path path_for(std::string_view protocol) {
  return cache_dir() / (std::string(protocol) + ".json");
}

std::optional<nlohmann::ordered_json> load(std::string_view protocol, std::string_view key) {
  nlohmann::ordered_json data;
  {
    std::lock_guard lock(cache_lock());
    data = read_file(path_for(protocol));
  }
  const auto it = data.find(std::string(key));
  if (it == data.end() || !it->is_object()) return std::nullopt;
  return *it;
}

void save(std::string_view protocol, std::string_view key, const nlohmann::ordered_json& entry) {
  const std::filesystem::path path = path_for(protocol);
  std::lock_guard lock(cache_lock());
  nlohmann::ordered_json data = read_file(path);
  nlohmann::ordered_json stored = entry.is_object() ? entry : nlohmann::ordered_json::object();
  stored["saved_at"] = wall_seconds();
  data[std::string(key)] = std::move(stored);
  try {
    core::write_file_atomically(path, core::dump_python_json(data, 2, "\n"));
  } catch (const std::exception& e) {
    core::get_logger("PMU").warning("Could not cache " + std::string(protocol) +
                                    " config: " + e.what());
  }
}

std::string c37118_key(std::string_view ip, std::uint16_t idcode) {
  return std::string(ip) + "/" + std::to_string(idcode);
}

void save_c37118(std::string_view ip, c37118::ByteView cfg_frame) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(cfg_frame.size() * 2);
  for (std::uint8_t b : cfg_frame) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  nlohmann::ordered_json entry;
  entry["frame"] = hex;
  save(C37118_PROTOCOL, c37118_key(ip, c37118::frame_idcode(cfg_frame)), entry);
}

std::optional<c37118::StreamConfig> load_c37118(std::string_view ip, std::uint16_t idcode,
                                                std::size_t frame_len) {
  const auto entry = load(C37118_PROTOCOL, c37118_key(ip, idcode));
  if (!entry || entry->empty()) return std::nullopt;
  const auto frame = entry->find("frame");
  if (frame == entry->end() || !frame->is_string()) return std::nullopt;
  const auto bytes = from_hex(frame->get<std::string>());
  if (!bytes) return std::nullopt;
  std::optional<c37118::StreamConfig> cfg;
  try {
    cfg = c37118::parse_config(*bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (cfg->data_size() != frame_len) return std::nullopt;
  double saved = 0.0;
  if (const auto it = entry->find("saved_at"); it != entry->end() && it->is_number())
    saved = it->get<double>();
  cfg->cached_at = saved != 0.0 ? saved : wall_seconds();
  return cfg;
}

void save_cws(const cws::CwsConfig& cfg) {
  save(CWS_PROTOCOL, cws::channel_hex(cfg.channel_id), cfg.to_json());
}

std::optional<cws::CwsConfig> load_cws(std::uint64_t channel_id) {
  const auto entry = load(CWS_PROTOCOL, cws::channel_hex(channel_id));
  if (!entry || entry->empty()) return std::nullopt;
  try {
    return cws::CwsConfig::from_json(*entry);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace trazzo::live::config_cache
