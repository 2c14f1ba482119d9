#pragma once
// Right-click menus built from a list of entries: plain entries with a shortcut hint,
// separators with a header, flyout submenus, an inline rename field, a number editor and a
// date-time editor. UI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/window.hpp"

namespace trazzo::gui {

struct ContextMenuItem {
  enum class Kind { plain, separator, submenu, rename, input_number, input_datetime };
  Kind kind = Kind::plain;
  std::string label;                      // a separator's header; not shown by the date-time editor
  std::string shortcut;                   // plain entries: a hint only
  std::function<void()> callback;         // plain entries: runs after the menu is gone
  std::vector<ContextMenuItem> children;  // submenus: plain entries, separators and submenus
  // Rename: the current name, and what a new one goes to.
  std::string rename_value;
  std::function<void(const std::string&)> rename_callback;
  // Number and date-time editors (date-times in epoch seconds, UTC).
  std::optional<double> value;
  double speed = 0.01;
  std::function<void(double)> input_callback;
  std::function<void(double before, double after)> commit_callback;  // once per finished edit

  static ContextMenuItem entry(std::string label, std::function<void()> callback,
                               std::string shortcut = {});
  static ContextMenuItem separator(std::string header = {});
  static ContextMenuItem submenu(std::string label, std::vector<ContextMenuItem> children);
};

inline constexpr int context_menu_header_max_chars = 35;
inline constexpr float context_menu_width = 150;
inline constexpr float context_menu_datetime_width = 280;

// Closes the other popups and opens the menu at the pointer. Returns the menu's popup.
std::shared_ptr<Popup> show_context_menu(const std::vector<ContextMenuItem>& items,
                                         float width = context_menu_width);

// The inline rename entry of a menu, built into `parent`: a row labelled `item.label` that
// turns into a focused field holding `item.rename_value`, all of it selected. Enter passes a
// new, trimmed, non-empty name to `item.rename_callback` and closes `popup`; Escape turns the
// field back into the row.
void add_rename_item(Item& parent, const std::weak_ptr<Popup>& popup, const ContextMenuItem& item);

// The date-time editor of a menu, built into `parent`: a text field and an AM/PM choice,
// showing `item.value` (epoch seconds, UTC) and calling `item.input_callback` and
// `item.commit_callback` once per finished edit that changes the value.
void add_datetime_editor(Item& parent, const ContextMenuItem& item);

// The date-time editor's field: "2024-01-05 03:07:00.000000" and "AM" or "PM", in UTC.
std::pair<std::string, std::string> format_datetime_field(double epoch_seconds);
// Reads "YYYY-MM-DD hh:mm[:ss[.ffffff]]" on the 12-hour clock with its designator; none when
// the text is not a valid date and time.
std::optional<double> parse_datetime_field(std::string_view text, std::string_view designator);

}  // namespace trazzo::gui
