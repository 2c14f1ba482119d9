#include "sidebar/groups.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <imgui.h>

#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/ui_queue.hpp"
#include "gui/window.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

namespace {

// --- text -----------------------------------------------------------------------------------

char32_t lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1 capitals
  return c;
}

std::string lowered(std::u32string text) {
  for (char32_t& c : text) c = lower(c);
  return core::to_utf8(text);
}

std::u32string decoded(std::string_view text) {
  const auto points = core::decode_utf8(text);
  return std::u32string(points.begin(), points.end());
}

struct Token {
  std::size_t begin = 0, end = 0;  // code point range in the text
  bool exclude = false;
  std::u32string name;  // trimmed
};

bool keyword_at(const std::u32string& text, std::size_t i) {
  static constexpr std::u32string_view keyword = U"group:";
  if (text.size() - i < keyword.size()) return false;
  for (std::size_t k = 0; k < keyword.size(); ++k)
    if (lower(text[i + k]) != keyword[k]) return false;
  return true;
}

// The group tokens, left to right, without overlaps. A token starts the text or follows white
// space; its name is either quoted (to the closing quote, or to the end without one) or the run
// of non-white-space that follows the keyword.
std::vector<Token> group_tokens(const std::u32string& text) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool starts = i == 0 || core::is_unicode_space(text[i - 1]);
    if (starts) {
      const bool exclude = text[i] == U'-';
      const std::size_t k = i + (exclude ? 1 : 0);
      if (k < text.size() && keyword_at(text, k)) {
        std::size_t j = k + 6;
        std::u32string name;
        if (j < text.size() && text[j] == U'"') {
          const std::size_t close = text.find(U'"', j + 1);
          name = text.substr(j + 1,
                             close == std::u32string::npos ? std::u32string::npos : close - j - 1);
          j = close == std::u32string::npos ? text.size() : close + 1;
        } else {
          const std::size_t start = j;
          while (j < text.size() && !core::is_unicode_space(text[j])) ++j;
          name = text.substr(start, j - start);
        }
        out.push_back({i, j, exclude, std::u32string(core::trim_if(name, core::is_unicode_space))});
        i = j;
        continue;
      }
    }
    ++i;
  }
  return out;
}

std::string collapse_space(const std::u32string& text) {
  std::u32string out;
  bool in_space = false;
  for (char32_t c : text) {
    if (core::is_unicode_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space && !out.empty()) out += U' ';
    in_space = false;
    out += c;
  }
  return core::to_utf8(out);
}

GroupServices& services() { return core::app().services<GroupServices>(); }

std::string search_text() {
  auto bar = services().search_bar.lock();
  return bar ? bar->value : std::string();
}

GroupModel* model_or_installed(GroupModel* model) { return model ? model : group_model(); }

std::vector<std::string> group_names(GroupModel* model) {
  model = model_or_installed(model);
  return model ? model->groups : std::vector<std::string>{};
}

// --- stripes registry -----------------------------------------------------------------------

struct StripeSet {
  std::weak_ptr<gui::Item> area;
  std::vector<std::shared_ptr<Stripe>> stripes;
  std::vector<std::pair<std::uint64_t, gui::Rgba>> key;
};

std::map<std::uint64_t, StripeSet>& registry() {
  static std::map<std::uint64_t, StripeSet> entries;
  return entries;
}

// The area's registered stripes still in it, and the registered key (none when one was lost).
std::pair<std::vector<std::shared_ptr<Stripe>>,
          std::optional<std::vector<std::pair<std::uint64_t, gui::Rgba>>>>
live_stripes(const gui::Item* area) {
  if (!area) return {};
  auto found = registry().find(area->uid());
  if (found == registry().end() || found->second.area.lock().get() != area) return {};
  std::vector<std::shared_ptr<Stripe>> live;
  for (const auto& stripe : found->second.stripes)
    if (stripe->parent() == area) live.push_back(stripe);
  if (live.size() != found->second.stripes.size()) return {live, std::nullopt};
  return {live, found->second.key};
}

std::shared_ptr<gui::Item> tree_area(GroupModel* model) {
  model = model_or_installed(model);
  if (model) return model->file_area();
  return selection().file_area();
}

// --- filter row ---------------------------------------------------------------------------

struct FilterRow {
  std::weak_ptr<gui::Item> row;
  std::weak_ptr<gui::Text> label;
};

FilterRow& filter_row_ref() {
  static FilterRow row;
  return row;
}

}  // namespace

// --- group filter -------------------------------------------------------------------------

std::string strip_group_tokens(std::string_view text) {
  const std::u32string points = decoded(text);
  std::u32string out;
  std::size_t at = 0;
  for (const Token& token : group_tokens(points)) {
    out += points.substr(at, token.begin - at);
    out += U' ';
    at = token.end;
  }
  out += points.substr(at);
  return collapse_space(out);
}

GroupTerms parse_group_terms(std::string_view text) {
  GroupTerms terms;
  for (const Token& token : group_tokens(decoded(text))) {
    if (token.name.empty()) continue;
    (token.exclude ? terms.exclude : terms.include).push_back(lowered(token.name));
  }
  return terms;
}

bool file_passes(const gui::Item& file, const GroupTerms& terms) {
  const GroupName folder = folder_of(file);
  const std::string key = lowered(decoded(folder.value_or(std::string(unsorted_group))));
  const auto in = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), key) != names.end();
  };
  if (!terms.include.empty() && !in(terms.include)) return false;
  return !in(terms.exclude);
}

std::string group_token(const std::string& name) {
  const std::u32string points = decoded(name);
  const bool needs_quotes = std::any_of(points.begin(), points.end(), [](char32_t c) {
    return core::is_unicode_space(c) || c == U'"';
  });
  if (!needs_quotes) return "group:" + name;
  std::string unquoted = name;
  std::erase(unquoted, '"');
  return "group:\"" + unquoted + "\"";
}

void set_search_group_tokens(const std::vector<std::string>& tokens) {
  auto bar = services().search_bar.lock();
  if (!bar) return;
  const std::string rest = strip_group_tokens(bar->value);
  std::string text;
  for (const auto& token : tokens) text += (text.empty() ? "" : " ") + token;
  if (!rest.empty()) text += (text.empty() ? "" : " ") + rest;
  bar->value = text;
  if (const auto& run_search = services().run_search) run_search();
}

void show_only_group(const GroupName& name) {
  set_search_group_tokens(
      {group_token(name && !name->empty() ? *name : std::string(unsorted_group))});
}

void show_all_groups() { set_search_group_tokens({}); }

bool filter_active() {
  if (services().search_bar.expired()) return false;
  return !parse_group_terms(search_text()).empty();
}

std::vector<gui::ContextMenuItem> filter_menu_items(const FileHeaders& files) {
  std::vector<gui::ContextMenuItem> out;
  if (group_names(nullptr).empty()) return out;
  std::set<GroupName> folders;
  for (const auto& file : files) folders.insert(folder_of(*file));
  if (folders.size() == 1) {
    const GroupName value = *folders.begin();
    out.push_back(gui::ContextMenuItem::entry(
        "Show Only Group '" + value.value_or(std::string(unsorted_group)) + "'",
        [value] { show_only_group(value); }));
  }
  if (filter_active())
    out.push_back(gui::ContextMenuItem::entry("Show All Groups", [] { show_all_groups(); }));
  return out;
}

// --- colours ------------------------------------------------------------------------------

std::optional<gui::Rgba> group_color(const GroupName& name, GroupModel* model) {
  model = model_or_installed(model);
  if (!model || !name || name->empty()) return std::nullopt;
  const auto index = model->group_color_index(name);
  const gui::Appearance* appearance = services().appearance;
  if (!index || !appearance) return std::nullopt;
  const auto& colors = appearance->current().cycle("group_colors");
  if (colors.empty()) return std::nullopt;
  const auto n = static_cast<int>(colors.size());
  return colors[static_cast<std::size_t>(((*index % n) + n) % n)];
}

gui::Rgba text_rgba() {
  const gui::Appearance* appearance = services().appearance;
  const ImVec4 c = appearance ? appearance->text_color() : ImVec4(1, 1, 1, 1);
  const auto to_255 = [](float v) {
    return static_cast<int>(std::nearbyint(static_cast<double>(v) * 255.0));
  };
  return {to_255(c.x), to_255(c.y), to_255(c.z), to_255(c.w)};
}

ImVec4 to_float(const gui::Rgba& color) {
  return {static_cast<float>(color[0] / 255.0), static_cast<float>(color[1] / 255.0),
          static_cast<float>(color[2] / 255.0), static_cast<float>(color[3] / 255.0)};
}

// --- stripes ------------------------------------------------------------------------------

void Stripe::draw_content() {
  auto anchor = virtual_anchor.lock();
  gui::ItemState next;
  if (anchor && anchor->parent() && anchor->state().visible) {
    const gui::Rect rect = anchor->state().rect;
    next.visible = true;
    next.rect = {rect.min, {rect.min.x + stripe_width, rect.max.y}};
    ImGui::GetWindowDrawList()->AddRectFilled(next.rect.min, next.rect.max,
                                              ImGui::GetColorU32(to_float(color)));
  }
  finish_state(next);
}

std::shared_ptr<Stripe> make_stripe(gui::Item& parent, gui::Rgba color,
                                    const std::shared_ptr<gui::Item>& anchor) {
  auto stripe = parent.add<Stripe>(color);
  stripe->virtual_anchor = anchor;
  set_drawn(*stripe, anchor && drawn(*anchor));
  return stripe;
}

bool is_overlay(const gui::Item& item) {
  const auto [stripes, key] = live_stripes(item.parent());
  return std::any_of(stripes.begin(), stripes.end(),
                     [&](const auto& s) { return s.get() == &item; });
}

void keep_overlay_last(gui::Item& area) {
  const auto [stripes, key] = live_stripes(&area);
  if (stripes.empty()) return;
  const auto& children = area.children();
  const std::size_t n = stripes.size();
  if (children.size() >= n &&
      std::equal(stripes.begin(), stripes.end(), children.end() - static_cast<std::ptrdiff_t>(n),
                 [](const auto& s, const auto& c) { return s.get() == c.get(); }))
    return;
  for (const auto& stripe : stripes) area.attach(stripe);
}

std::shared_ptr<Stripe> stripe_of(const gui::Item& file) {
  const auto [stripes, key] = live_stripes(file.parent());
  for (const auto& stripe : stripes)
    if (stripe->header.lock().get() == &file) return stripe;
  return nullptr;
}

void sync_stripes(GroupModel* model) {
  model = model_or_installed(model);
  auto area = tree_area(model);
  if (!area) return;
  std::vector<std::pair<std::shared_ptr<gui::Item>, gui::Rgba>> wanted;
  std::vector<std::pair<std::uint64_t, gui::Rgba>> key;
  for (const auto& child : area->children()) {
    if (!is_file_header(*child) || !logical_show(*child)) continue;
    if (auto color = group_color(folder_of(*child), model)) {
      wanted.emplace_back(child, *color);
      key.emplace_back(child->uid(), *color);
    }
  }
  auto [stripes, old_key] = live_stripes(area.get());
  if (old_key != key) {
    for (const auto& stripe : stripes) stripe->remove();
    std::vector<std::shared_ptr<Stripe>> made;
    for (const auto& [file, color] : wanted) {
      auto stripe = make_stripe(*area, color, file);
      stripe->header = file;
      made.push_back(std::move(stripe));
    }
    registry()[area->uid()] = {area, std::move(made), std::move(key)};
  } else {
    keep_overlay_last(*area);
  }
  refresh_filter_row();
}

// --- order --------------------------------------------------------------------------------

void normalize_order(GroupModel* model) {
  model = model_or_installed(model);
  auto area = tree_area(model);
  const auto groups = group_names(model);
  if (!area || groups.empty()) return;
  std::map<std::string, std::size_t> rank;
  for (std::size_t i = 0; i < groups.size(); ++i) rank.emplace(groups[i], i);
  const auto children = area->children();
  std::vector<std::shared_ptr<gui::Item>> headers, overlays, others;
  for (const auto& child : children) {
    if (is_file_header(*child))
      headers.push_back(child);
    else if (is_overlay(*child))
      overlays.push_back(child);
    else
      others.push_back(child);
  }
  const auto sort_key = [&](const std::shared_ptr<gui::Item>& header) {
    const GroupName folder = folder_of(*header);
    if (!folder) return groups.size();
    auto found = rank.find(*folder);
    return found == rank.end() ? groups.size() : found->second;
  };
  auto sorted = headers;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const auto& a, const auto& b) { return sort_key(a) < sort_key(b); });
  if (sorted == headers) return;
  order_file_rows(sorted);
  // The files now stand in their order; the other rows go before them and the overlays after.
  area->clear_children();
  for (const auto* part : {&others, &sorted, &overlays})
    for (const auto& item : *part) area->attach(item);
}

// --- filter row ---------------------------------------------------------------------------

void build_filter_row(gui::Item& parent, const gui::Appearance& appearance, float dpi) {
  auto row = parent.add<gui::ChildWindow>("group_filter_row");
  row->size = {0, 22 * dpi};
  row->no_scrollbar = true;
  row->extra_flags = ImGuiWindowFlags_NoScrollWithMouse;
  row->set_show(false);
  auto line = row->add<gui::HorizontalLayout>();
  line->align = gui::HorizontalLayout::Align::justified;
  auto text_column = line->add<gui::VerticalLayout>();
  text_column->spacing = 0;
  text_column->height = 22 * dpi;
  text_column->add<gui::Spacer>(ImVec2(0, 3 * dpi));
  auto label = text_column->add<gui::Text>("");
  auto clear = line->add<gui::Button>(std::string(gui::icon_close) + "##clear_group_filter");
  clear->theme = appearance.search_button_theme();
  clear->hover_cursor = ImGuiMouseCursor_Hand;
  clear->hooks.callback.add([](gui::Item&) { show_all_groups(); });
  auto tip = row->add<gui::Tooltip>("group filter tooltip");
  tip->target = clear;
  tip->add<gui::Text>("Show all groups");
  filter_row_ref() = {row, label};
}

void install_group_stripes(gui::Appearance& appearance) {
  services().appearance = &appearance;
  appearance.register_theme_switch_callback([] { sync_stripes(); });
  selection().listeners.push_back([](std::string_view) { sync_stripes(); });
}

std::shared_ptr<gui::Item> filter_row() { return filter_row_ref().row.lock(); }
std::shared_ptr<gui::Text> filter_label() { return filter_row_ref().label.lock(); }

void refresh_filter_row() {
  auto row = filter_row();
  auto label = filter_label();
  if (!row || !label) return;
  const GroupTerms terms = parse_group_terms(search_text());
  row->set_show(!terms.empty());
  if (terms.empty()) return;

  std::map<std::string, std::string> names;
  for (const auto& name : group_names(nullptr)) names[lowered(decoded(name))] = name;
  names.emplace(lowered(decoded(unsorted_group)), std::string(unsorted_group));
  const auto shown = [&](const std::vector<std::string>& terms_list) {
    std::string out;
    for (const auto& term : terms_list) {
      auto found = names.find(term);
      out += (out.empty() ? "" : ", ") + (found == names.end() ? term : found->second);
    }
    return out;
  };
  std::string text;
  if (!terms.include.empty()) text = "Showing " + shown(terms.include);
  if (!terms.exclude.empty())
    text += (text.empty() ? "" : " \u00b7 ") + std::string("Hiding ") + shown(terms.exclude);
  label->set_label(text);

  std::optional<gui::Rgba> color;
  if (terms.include.size() == 1 && terms.exclude.empty())
    if (auto found = names.find(terms.include.front()); found != names.end())
      color = group_color(found->second);
  label->color = to_float(color.value_or(text_rgba()));
}

}  // namespace trazzo::sidebar
