#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "live/c37118/stream.hpp"
#include "live/cws.hpp"

namespace trazzo::live {

// The last configuration seen for each stream that publishes its configuration only now
// and then, in one JSON file per protocol under ~/.trazzo/stream_configs. Every call reads
// or rewrites the whole (small) file under one process-wide lock.
namespace config_cache {

inline constexpr std::string_view C37118_PROTOCOL = "c37118";
inline constexpr std::string_view CWS_PROTOCOL = "sel_cws";

std::filesystem::path cache_dir();
std::filesystem::path path_for(std::string_view protocol);

// The entry stored under `key`, or none when the file or the key is missing or unreadable,
// or the value is not an object.
std::optional<nlohmann::ordered_json> load(std::string_view protocol, std::string_view key);
// Stores `entry` with "saved_at" under `key`, keeping the other keys; a file-system failure
// is logged as a warning and goes no further.
void save(std::string_view protocol, std::string_view key, const nlohmann::ordered_json& entry);

// C37.118 listen-only entries, keyed by sender address and ID code.
std::string c37118_key(std::string_view ip, std::uint16_t idcode);
void save_c37118(std::string_view ip, c37118::ByteView cfg_frame);
// A cached configuration for data frames of `frame_len` bytes with `idcode` from `ip`.
std::optional<c37118::StreamConfig> load_c37118(std::string_view ip, std::uint16_t idcode,
                                                std::size_t frame_len);

// SEL CWS entries, keyed by ChannelID.
void save_cws(const cws::CwsConfig& cfg);
std::optional<cws::CwsConfig> load_cws(std::uint64_t channel_id);

}  // namespace config_cache
}  // namespace trazzo::live
