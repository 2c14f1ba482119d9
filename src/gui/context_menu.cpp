#include "gui/context_menu.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/widgets.hpp"

namespace trazzo::gui {

namespace {

using Kind = ContextMenuItem::Kind;
constexpr double number_limit = 1e8;

void add_separator(Item& parent, const ContextMenuItem& item) {
  parent.add<Separator>(core::elide_middle(item.label, context_menu_header_max_chars));
}

void add_entry(Item& parent, const std::weak_ptr<Popup>& popup, const ContextMenuItem& item) {
  auto entry = parent.add<MenuItem>(item.label, item.shortcut);
  entry->hooks.callback.add([popup, callback = item.callback](Item&) {
    if (auto p = popup.lock()) p->remove();
    if (callback) callback();
  });
}

void add_submenu(Item& parent, const std::weak_ptr<Popup>& popup, const ContextMenuItem& item) {
  auto menu = parent.add<Menu>(item.label);
  for (const ContextMenuItem& child : item.children) {
    if (child.kind == Kind::separator)
      add_separator(*menu, child);
    else if (child.kind == Kind::submenu)
      add_submenu(*menu, popup, child);
    else
      add_entry(*menu, popup, child);
  }
}

void add_number(Item& parent, const ContextMenuItem& item) {
  auto row = parent.add<SameLine>();
  row->add<Text>(item.label);
  auto slider = row->add<InputDouble>("##number", NumberStyle::drag);
  slider->value = item.value.value_or(1.0);
  slider->speed = static_cast<float>(item.speed);
  slider->min_value = -number_limit;
  slider->max_value = number_limit;
  slider->format = "%g";
  slider->width = 90;
  slider->hooks.callback.add([input = item.input_callback](Item& self) {
    if (input) input(static_cast<InputDouble&>(self).value);
  });
  if (!item.commit_callback) return;
  auto start = std::make_shared<std::optional<double>>();
  slider->hooks.activate.add(
      [start](Item& self) { *start = static_cast<InputDouble&>(self).value; });
  slider->hooks.deactivate.add([start, commit = item.commit_callback](Item& self) {
    const std::optional<double> before = std::exchange(*start, std::nullopt);
    const double after = static_cast<InputDouble&>(self).value;
    if (before && *before != after) commit(*before, after);
  });
}

}  // namespace

void add_rename_item(Item& parent, const std::weak_ptr<Popup>& popup, const ContextMenuItem& item) {
  auto row = parent.add<Selectable>(item.label);
  row->keep_popup_open = true;
  auto field = parent.add<InputText>("##rename");
  // The name as the field can show it: a byte that is no UTF-8 (a Latin-1 letter in a file's
  // name) as U+FFFD. A name left as shown stays as it was.
  const std::string shown = core::valid_utf8(item.rename_value);
  field->value = shown;
  field->set_show(false);
  field->auto_select_all = true;
  field->on_enter = true;
  field->width = -1;
  std::weak_ptr<Selectable> weak_row = row;
  std::weak_ptr<InputText> weak_field = field;
  row->hooks.callback.add([weak_field, shown](Item& self) {
    auto f = weak_field.lock();
    if (!f) return;
    self.set_show(false);
    f->set_show(true);
    f->value = shown;
    f->focus();
  });
  field->hooks.callback.add([popup, shown, rename = item.rename_callback](Item& self) {
    const std::string text(core::trim(static_cast<InputText&>(self).value));
    if (!text.empty() && text != shown && rename) rename(text);
    if (auto p = popup.lock()) p->remove();
  });
  field->hooks.key_press.add([weak_row](Item& self, const KeyEvent& key) {
    if (key.key != 256 /* GLFW_KEY_ESCAPE */) return;
    self.set_show(false);
    if (auto r = weak_row.lock()) r->set_show(true);
  });
}

void add_datetime_editor(Item& parent, const ContextMenuItem& item) {
  struct State {
    double ts = 0;
  };
  auto state = std::make_shared<State>();
  state->ts = item.value.value_or(0.0);
  auto [text, designator] = format_datetime_field(state->ts);
  if (text.empty()) {
    state->ts = 0;
    std::tie(text, designator) = format_datetime_field(0);
  }
  auto row = parent.add<SameLine>();
  auto field = row->add<InputText>("##datetime");
  field->value = text;
  field->hint = "YYYY-MM-DD hh:mm:ss.ffffff";
  field->on_enter = true;
  field->width = 200;
  auto ampm = row->add<Combo>(std::vector<std::string>{"AM", "PM"}, "##ampm");
  ampm->value = designator;
  ampm->width = 52;
  std::weak_ptr<InputText> weak_field = field;
  std::weak_ptr<Combo> weak_ampm = ampm;
  auto apply = [state, weak_field, weak_ampm, input = item.input_callback,
                commit = item.commit_callback](Item&) {
    auto f = weak_field.lock();
    auto a = weak_ampm.lock();
    if (!f || !a) return;
    const std::optional<double> parsed = parse_datetime_field(f->value, a->value);
    if (!parsed) {
      std::tie(f->value, a->value) = format_datetime_field(state->ts);
      return;
    }
    if (*parsed == state->ts) return;
    const double before = std::exchange(state->ts, *parsed);
    if (input) input(*parsed);
    if (commit) commit(before, *parsed);
  };
  field->hooks.callback.add(apply);
  field->hooks.deactivate_after_edit.add(apply);
  ampm->hooks.callback.add(apply);
}

namespace {

bool read_int(std::string_view text, std::size_t& pos, std::size_t min_digits,
              std::size_t max_digits, int& out) {
  std::size_t end = pos;
  while (end < text.size() && end - pos < max_digits && text[end] >= '0' && text[end] <= '9') ++end;
  if (end - pos < min_digits) return false;
  std::from_chars(text.data() + pos, text.data() + end, out);
  pos = end;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

ContextMenuItem ContextMenuItem::entry(std::string label, std::function<void()> callback,
                                       std::string shortcut) {
  ContextMenuItem item;
  item.label = std::move(label);
  item.callback = std::move(callback);
  item.shortcut = std::move(shortcut);
  return item;
}

ContextMenuItem ContextMenuItem::separator(std::string header) {
  ContextMenuItem item;
  item.kind = Kind::separator;
  item.label = std::move(header);
  return item;
}

ContextMenuItem ContextMenuItem::submenu(std::string label, std::vector<ContextMenuItem> children) {
  ContextMenuItem item;
  item.kind = Kind::submenu;
  item.label = std::move(label);
  item.children = std::move(children);
  return item;
}

std::shared_ptr<Popup> show_context_menu(const std::vector<ContextMenuItem>& items, float width) {
  PopupRegistry& registry = popup_registry();
  registry.close_all_popups();
  if (std::any_of(items.begin(), items.end(),
                  [](const auto& i) { return i.kind == Kind::input_datetime; }))
    width = std::max(width, context_menu_datetime_width);
  auto popup = std::make_shared<Popup>("Context Menu");
  popup->theme = registry.border_theme;
  if (auto host = registry.host()) host->attach(popup);
  registry.register_popup(popup);
  popup->add<Spacer>(ImVec2(width, 0));
  std::weak_ptr<Popup> weak = popup;
  for (const ContextMenuItem& item : items) {
    switch (item.kind) {
      case Kind::separator:
        add_separator(*popup, item);
        break;
      case Kind::rename:
        add_rename_item(*popup, weak, item);
        break;
      case Kind::input_number:
        add_number(*popup, item);
        break;
      case Kind::input_datetime:
        add_datetime_editor(*popup, item);
        break;
      case Kind::submenu:
        add_submenu(*popup, weak, item);
        break;
      case Kind::plain:
        add_entry(*popup, weak, item);
        break;
    }
  }
  popup->open();
  return popup;
}

std::pair<std::string, std::string> format_datetime_field(double epoch_seconds) {
  using namespace std::chrono;
  if (!std::isfinite(epoch_seconds) || std::abs(epoch_seconds) > 2.5e11) return {};
  const auto micros = static_cast<std::int64_t>(std::llround(epoch_seconds * 1e6));
  const sys_time<microseconds> time{microseconds{micros}};
  const auto day = floor<days>(time);
  const year_month_day ymd{day};
  const hh_mm_ss hms{time - day};
  const int hour24 = static_cast<int>(hms.hours().count());
  const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
  return {
      fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:06d}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hour12,
                  hms.minutes().count(), hms.seconds().count(), hms.subseconds().count()),
      hour24 < 12 ? "AM" : "PM"};
}

std::optional<double> parse_datetime_field(std::string_view text, std::string_view designator) {
  text = core::trim(text);
  if (designator != "AM" && designator != "PM") return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, micro = 0;
  std::size_t pos = 0;
  if (!read_int(text, pos, 4, 4, y) || !expect(text, pos, '-') || !read_int(text, pos, 1, 2, mo) ||
      !expect(text, pos, '-') || !read_int(text, pos, 1, 2, d) || !expect(text, pos, ' ') ||
      !read_int(text, pos, 1, 2, h) || !expect(text, pos, ':') || !read_int(text, pos, 1, 2, mi))
    return std::nullopt;
  if (pos < text.size()) {
    if (!expect(text, pos, ':') || !read_int(text, pos, 1, 2, s)) return std::nullopt;
    if (pos < text.size()) {
      const std::size_t start = pos + 1;
      if (!expect(text, pos, '.') || !read_int(text, pos, 1, 6, micro)) return std::nullopt;
      for (std::size_t digits = pos - start; digits < 6; ++digits) micro *= 10;
    }
  }
  if (pos != text.size() || h < 1 || h > 12 || mi > 59 || s > 61) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const int hour24 = (h % 12) + (designator == "PM" ? 12 : 0);
  const auto seconds_since_epoch =
      sys_days{ymd}.time_since_epoch().count() * 86400LL + hour24 * 3600 + mi * 60 + s;
  return static_cast<double>(seconds_since_epoch) + micro / 1e6;
}

}  // namespace trazzo::gui
