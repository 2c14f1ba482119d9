#pragma once
// ~/.trazzo/config.json: small program state outside the preferences (the auto-update switch,
// the last news text seen). One writer at a time; every write goes through a temporary file
// renamed over the old one, keeping the keys it does not change.

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trazzo::core {

std::filesystem::path config_path();
// The file's object; an empty object when it is missing. Throws when it can't be read or
// does not hold a JSON object.
nlohmann::ordered_json read_config();
// Sets one key, keeping the others (a broken file is replaced). Throws on a failed write.
void write_config_value(std::string_view key, const nlohmann::ordered_json& value);
// A folder a dialog last used, kept across starts under `key`: none when it was never kept, the
// file cannot be read or the folder no longer exists.
std::optional<std::filesystem::path> remembered_folder(std::string_view key);
// Keeps `folder` under `key`; a failed write is logged, the folder is then only not kept.
void remember_folder(std::string_view key, const std::filesystem::path& folder);
// The auto-update switch: on when the file or the key is missing or the file is unreadable.
bool auto_update_enabled();

}  // namespace trazzo::core
