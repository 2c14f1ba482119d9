#include "live/record_path.hpp"

#include <filesystem>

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

}  // namespace trazzo::live
