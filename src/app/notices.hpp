#pragma once
// The window that lists the open-source packages the program is built from, with their
// licences.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::gui {
class Item;
struct Theme;
}  // namespace trazzo::gui

namespace trazzo::app {

// One open-source package of the program, as the notices list it.
struct ThirdPartyPackage {
  std::string_view licence;  // the heading of the group it is listed under
  std::string_view name;
  std::string_view version;
  std::string_view holders;
  // Its libraries the program links on the running system, by the names the linker knows them
  // by; none for a package compiled in from its headers, and for the compiler's runtime.
  std::vector<std::string_view> libraries;
};

// The packages of the program as built for the running system, in the order listed.
std::vector<ThirdPartyPackage> third_party_packages();

// The notices: an introduction, then each licence's packages, then the fonts.
std::string third_party_text();

// A new "Third Party Licenses" window on `host` at (100, 100), 600 by 500, each call another,
// drawn with `theme`.
void show_third_party_info(gui::Item& host, std::shared_ptr<gui::Theme> theme);

}  // namespace trazzo::app
