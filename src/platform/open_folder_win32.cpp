#include "platform/open_folder.hpp"

#include <string>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace trazzo::platform {

void open_in_file_browser(const std::filesystem::path& folder,
                          std::function<void(const std::string& reason)> on_failure) {
  // Explorer opens the folder; the path goes as UTF-16, so any letter in it works.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) on_failure("Explorer could not open it (error " + std::to_string(result) + ")");
}

}  // namespace trazzo::platform
