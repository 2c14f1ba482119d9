#pragma once

#include <string_view>

namespace trazzo::core {

// Name and version of the program, shown in the About menu and logged by the update check.
inline constexpr std::string_view app_version = "0.2.2";
inline constexpr std::string_view app_name = "Trazzo";

}  // namespace trazzo::core
