#pragma once

#include <string_view>

namespace trazzo::core {

// Name and version of the program, shown in the About menu and logged by the update check.
inline constexpr std::string_view app_version = "0.2.2";
inline constexpr std::string_view app_name = "Trazzo";

// The release number and the commit the build is made from ("0.2.2+1a2b3c4d"), by which two
// builds of one release are told apart; the release number alone outside a git checkout.
std::string_view build_version();

}  // namespace trazzo::core
