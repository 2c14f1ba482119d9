#pragma once
// How the file groups show in the tree view of the sidebar: the group filter written as
// `group:Name` and `-group:Name` tokens in the search bar (the bar's text is the filter's only
// state), the slim filter row under the search bar, the colour stripe beside each grouped file
// header, and the order of the file area in which each group's files sit together.
// UI thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "gui/appearance.hpp"
#include "gui/context_menu.hpp"
#include "gui/item.hpp"
#include "gui/virtual_list.hpp"
#include "gui/widgets.hpp"
#include "sidebar/group_model.hpp"

namespace trazzo::sidebar {

inline constexpr float stripe_width = 2;

// --- group filter -------------------------------------------------------------------------

struct GroupTerms {
  std::vector<std::string> include;  // lower-case names, in text order, repeats kept
  std::vector<std::string> exclude;
  bool empty() const { return include.empty() && exclude.empty(); }
};

// The text without its group tokens (empty names too), white-space runs collapsed, trimmed.
std::string strip_group_tokens(std::string_view text);
GroupTerms parse_group_terms(std::string_view text);
// Whether the file's group (lower-cased; "unsorted" for none) passes the terms.
bool file_passes(const gui::Item& file, const GroupTerms& terms);
// The include token that names the group: quoted when the name holds a blank or a quote.
std::string group_token(const std::string& name);

// What the groups need, reached as core::app().services<GroupServices>(): the sidebar's search
// (filled by install_search) and the active theme (filled by install_group_stripes). Without a
// bar the filter is inactive; without a theme no group has a colour.
struct GroupServices {
  std::weak_ptr<gui::InputText> search_bar{};
  std::function<void()> run_search{};   // one search pass over the file area, at once
  const gui::Appearance* appearance{};  // its group cycle and its text colour
};
// Every hook above, for the wiring test; a hook added to GroupServices goes here too.
constexpr auto hooks_of(std::type_identity<GroupServices>) {
  return std::tuple{core::hook("search_bar", &GroupServices::search_bar),
                    core::hook("run_search", &GroupServices::run_search),
                    core::hook("appearance", &GroupServices::appearance)};
}

// Replaces the bar's group tokens by `tokens` (put first) and runs a search pass.
void set_search_group_tokens(const std::vector<std::string>& tokens);
void show_only_group(const GroupName& name);  // nullopt: the files in no group
void show_all_groups();
bool filter_active();
// "Show Only Group '<name>'" when the files share one group, "Show All Groups" while filtering.
std::vector<gui::ContextMenuItem> filter_menu_items(const FileHeaders& files);

// --- colours ------------------------------------------------------------------------------

// A group's colour from the theme's group cycle at its index (modulo the cycle), or none for
// Unsorted, names that are no group, and an empty cycle.
std::optional<gui::Rgba> group_color(const GroupName& name, GroupModel* model = nullptr);
gui::Rgba text_rgba();
ImVec4 to_float(const gui::Rgba& color);

// --- stripes ------------------------------------------------------------------------------

// A bar `stripe_width` wide in a group's colour down the left edge of its anchor row; it takes
// no room in the layout and is drawn exactly while its anchor is.
class Stripe : public gui::Item, public gui::Overlay {
 public:
  explicit Stripe(gui::Rgba color) : gui::Item("stripe"), color(color) {}
  gui::Rgba color;
  std::weak_ptr<gui::Item> header;  // the file header the stripe belongs to (tree stripes)

 protected:
  void draw_content() override;
};

std::shared_ptr<Stripe> make_stripe(gui::Item& parent, gui::Rgba color,
                                    const std::shared_ptr<gui::Item>& anchor);
// Draws a stripe beside every shown file header that is in a group; replaces all stripes of
// the file area when which headers are striped, their order or a colour changed.
void sync_stripes(GroupModel* model = nullptr);
// Moves the area's stripes behind its other children when they are not last already.
void keep_overlay_last(gui::Item& area);
bool is_overlay(const gui::Item& item);
std::shared_ptr<Stripe> stripe_of(const gui::Item& file);

// --- order --------------------------------------------------------------------------------

// Sorts the file headers of the file area stably by their group's place in the group order
// (files in no listed group last); the other children first, the stripes last. Writes only
// when the order of the headers changes.
void normalize_order(GroupModel* model = nullptr);

// --- filter row ---------------------------------------------------------------------------

// Builds the hidden filter row in `parent` (right under the search row): its label reads
// "Showing A, B · Hiding C" and its close button removes every group token.
void build_filter_row(gui::Item& parent, const gui::Appearance& appearance, float dpi = 1);
// The groups take their colours from `appearance`; the file rows' group stripes follow its
// theme switches and the selection.
void install_group_stripes(gui::Appearance& appearance);
void refresh_filter_row();
// The row and its label, once installed.
std::shared_ptr<gui::Item> filter_row();
std::shared_ptr<gui::Text> filter_label();

}  // namespace trazzo::sidebar
