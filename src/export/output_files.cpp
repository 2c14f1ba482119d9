#include "export/output_files.hpp"

#include <ctime>

#include <fmt/chrono.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/system_time.hpp"
#include "core/utf8.hpp"
#include "core/utf8_path.hpp"

namespace trazzo::exporting {

namespace fs = std::filesystem;

std::string sanitize_filename(std::string_view name) {
  std::u32string chars;
  for (const char32_t c : core::decode_utf8(name)) {
    chars += std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos ? U'_' : c;
  }
  const auto strip = std::u32string_view(U" .");
  const auto first = chars.find_first_not_of(strip);
  if (first == std::u32string::npos) return "Plot";
  chars = chars.substr(first, chars.find_last_not_of(strip) - first + 1);
  if (chars.size() > 100) chars.resize(100);
  return core::to_utf8(chars);
}

fs::path default_screenshot_folder(std::string_view os_name, const fs::path& home) {
  if (os_name == "Windows") return home / "Pictures" / "Trazzo";
  if (os_name == "Darwin") return home / "Documents" / "Trazzo";
  return home / "Trazzo";
}

fs::path get_default_screenshot_folder() {
#if defined(_WIN32)
  constexpr std::string_view os = "Windows";
#elif defined(__APPLE__)
  constexpr std::string_view os = "Darwin";
#else
  constexpr std::string_view os = "Linux";
#endif
  return default_screenshot_folder(os, core::home_folder());
}

fs::path screenshot_folder() {
  const auto custom = core::preferences().get("screenshot_folder", nullptr);
  if (custom.is_string() && !custom.get<std::string>().empty())
    return core::path_from_utf8(custom.get<std::string>());
  return get_default_screenshot_folder();
}

bool ensure_screenshot_folder_exists(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error && !fs::is_directory(folder, error))
    error = std::make_error_code(std::errc::not_a_directory);
  if (error) {
    core::get_logger("ERROR").error("Failed to create screenshot folder {}: {}", folder.string(),
                                    error.message());
    return false;
  }
  core::get_logger("DEBUG").debug("Screenshot folder ready: {}", folder.string());
  return true;
}

std::string timestamped_file_name(std::string_view plot_name, std::string_view extension,
                                  std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  core::local_time(&t, &local);
  return fmt::format("{}_{:%Y%m%d_%H%M%S}{}", sanitize_filename(plot_name), local, extension);
}

fs::path automatic_output_path(std::string_view plot_name, std::string_view extension) {
  fs::path folder = screenshot_folder();
  if (!ensure_screenshot_folder_exists(folder)) {
    folder = fs::current_path();
    core::get_logger("DEBUG").warning("Using fallback directory: {}", folder.string());
  }
  return folder / core::path_from_utf8(timestamped_file_name(plot_name, extension,
                                                             std::chrono::system_clock::now()));
}

}  // namespace trazzo::exporting
