#include "live/record_path.hpp"

#include <filesystem>
#include <regex>

#include "core/paths.hpp"
#include "core/strings.hpp"
#include "core/system_time.hpp"
#include "core/utf8_path.hpp"
#include "live/live_source.hpp"

namespace trazzo::live {

std::string default_record_path(std::string_view name, std::time_t now) {
  std::tm local{};
  core::local_time(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  std::string safe = safe_file_name(name);
  if (safe.empty()) safe = "pmu";
  return (core::home_folder() / core::path_from_utf8(safe + "_" + stamp + ".csv")).string();
}

std::string with_csv_extension(std::string path) {
  if (!core::iends_with(path, ".csv")) path += ".csv";
  return path;
}

std::string continued_record_path(const std::string& path) {
  static const std::regex numbered("(.*)_layout([0-9]{1,9})");
  const std::filesystem::path p = core::path_from_utf8(path);
  std::string stem = core::utf8_path(p.stem());
  int layout = 2;
  if (std::smatch m; std::regex_match(stem, m, numbered)) {
    stem = m[1].str();
    layout = std::stoi(m[2].str()) + 1;
  }
  const std::string extension = core::utf8_path(p.extension());
  for (;; ++layout) {
    auto next = p;
    next.replace_filename(
        core::path_from_utf8(stem + "_layout" + std::to_string(layout) + extension));
    // A folder that cannot be read gives false: the recorder then tells why it cannot write.
    std::error_code error;
    if (!std::filesystem::exists(next, error)) return core::utf8_path(next);
  }
}

}  // namespace trazzo::live
