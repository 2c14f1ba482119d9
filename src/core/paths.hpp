#pragma once

#include <filesystem>

namespace trazzo::core {

// The user's home folder as the platform reports it ($HOME; the user profile on Windows).
// Tests point it elsewhere with set_home_folder_override.
std::filesystem::path home_folder();

// Replaces the home folder for this process; an empty path restores the real one.
void set_home_folder_override(const std::filesystem::path& folder);

// ~/.trazzo, the per-user folder of the program.
std::filesystem::path user_folder();
// ~/.trazzo/logs
std::filesystem::path logs_folder();
// ~/.trazzo/preferences.json
std::filesystem::path preferences_path();
// ~/.trazzo/logs/faulthandler.log
std::filesystem::path crash_log_path();

// Writes `bytes` to `target` through a temporary file in the same folder that is then
// renamed over the target, so a failed write never leaves a truncated file. Creates missing
// parent folders. Throws std::filesystem::filesystem_error or std::system_error on failure.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace trazzo::core
