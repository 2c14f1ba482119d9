#include "core/config_file.hpp"

#include <mutex>
#include <stdexcept>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/python_json.hpp"
#include "core/utf8_path.hpp"

namespace trazzo::core {

namespace {

std::mutex& writer_lock() {
  static std::mutex lock;
  return lock;
}

bool truthy(const nlohmann::ordered_json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_null()) return false;
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
  return true;
}

}  // namespace

std::filesystem::path config_path() { return user_folder() / "config.json"; }

nlohmann::ordered_json read_config() {
  constexpr std::size_t max_config_bytes = std::size_t{4} << 20;
  const std::optional<std::string> text = read_small_file(config_path(), max_config_bytes);
  if (!text) return nlohmann::ordered_json::object();
  auto config = nlohmann::ordered_json::parse(*text);
  if (!config.is_object()) throw std::runtime_error("config.json does not hold a JSON object");
  return config;
}

void write_config_value(std::string_view key, const nlohmann::ordered_json& value) {
  std::lock_guard lock(writer_lock());
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  try {
    config = read_config();
  } catch (const std::exception&) {
    // a broken file is replaced
  }
  config[std::string(key)] = value;
  write_file_atomically(config_path(), dump_python_json(config, 2));
}

std::optional<std::filesystem::path> remembered_folder(std::string_view key) {
  try {
    const auto config = read_config();
    const auto it = config.find(std::string(key));
    if (it == config.end() || !it->is_string()) return std::nullopt;
    std::filesystem::path folder = path_from_utf8(it->get<std::string>());
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
  } catch (const std::exception& e) {
    error_logger().error("Failed to read the folder kept as {}: {}", key, e.what());
    return std::nullopt;
  }
}

void remember_folder(std::string_view key, const std::filesystem::path& folder) {
  try {
    write_config_value(key, utf8_path(folder));
  } catch (const std::exception& e) {
    error_logger().error("Failed to keep the folder {} as {}: {}", utf8_path(folder), key,
                         e.what());
  }
}

bool auto_update_enabled() {
  try {
    const auto config = read_config();
    return config.contains("auto_update") ? truthy(config["auto_update"]) : true;
  } catch (const std::exception& e) {
    error_logger().error("Failed to read auto-update setting: {}", e.what());
    return true;
  }
}

}  // namespace trazzo::core
