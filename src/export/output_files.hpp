#pragma once
// Where screenshots and vector exports go and what they are called: the folder of the
// preference "screenshot_folder" or the platform's default, and file names made of the plot
// tab's display name and the local time.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace trazzo::exporting {

// A file name made safe: each of < > : " / \ | ? * becomes "_", spaces and dots are stripped
// from both ends, at most 100 characters (whole UTF-8 characters), "Plot" when nothing is left.
std::string sanitize_filename(std::string_view name);

// The default folder on an operating system ("Windows", "Darwin", any other) for a home folder:
// Pictures/Trazzo, Documents/Trazzo, Trazzo.
std::filesystem::path default_screenshot_folder(std::string_view os_name,
                                                const std::filesystem::path& home);
// The default folder of this platform in the user's home folder.
std::filesystem::path get_default_screenshot_folder();

// The preference "screenshot_folder" when it is a non-empty text, else the default folder.
std::filesystem::path screenshot_folder();

// Creates the folder and its missing parents; false (the failure logged) when that fails.
bool ensure_screenshot_folder_exists(const std::filesystem::path& folder);

// "<name>_<YYYYmmdd_HHMMSS><extension>" with the name made safe, in local time.
std::string timestamped_file_name(std::string_view plot_name, std::string_view extension,
                                  std::chrono::system_clock::time_point when);

// The screenshot folder, made ready (the working folder when it cannot be), and in it the
// timestamped file for `plot_name` now.
std::filesystem::path automatic_output_path(std::string_view plot_name, std::string_view extension);

}  // namespace trazzo::exporting
