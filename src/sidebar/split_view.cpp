#include "sidebar/split_view.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include <imgui.h>

#include "core/logging.hpp"
#include "core/natural_sort.hpp"
#include "core/preference_appliers.hpp"
#include "core/preferences.hpp"
#include "core/strings.hpp"
#include "gui/context_menu.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/file_info.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/search_pass.hpp"

namespace trazzo::sidebar {

namespace {

using Identities = std::unordered_set<const gui::Item*>;

Identities identities(const Rows& items) {
  Identities out;
  for (const auto& item : items) out.insert(item.get());
  return out;
}

std::vector<const gui::Item*> ordered_identities(const Rows& items) {
  std::vector<const gui::Item*> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item.get());
  return out;
}

bool series_matches(const gui::Item& row) {
  const auto* series = dynamic_cast<const sidebar::ChannelRow*>(&row);
  return !series || series->search_match;
}

// A row's text. Its identity survives relabelling (a whole label's id is its uid's), so that a
// press, a drag or a hover in progress is not lost when the glyphs or counts change.
void set_row_text(gui::Item& row, const std::string& text) {
  if (row.label() != text) row.set_label(text);
}

split::SeriesKey series_key(const gui::Item& series) { return {series.label(), std::nullopt}; }

// The file pane: a child window whose height is a share of what its parent has left.
class FilePane : public gui::ChildWindow {
 public:
  using gui::ChildWindow::ChildWindow;
  double fraction = 0.5;

 protected:
  void draw_content() override {
    size.y =
        std::max(1.0f, std::floor(static_cast<float>(fraction) * ImGui::GetContentRegionAvail().y));
    gui::ChildWindow::draw_content();
  }
};

// The zero-height item after each file or group row, whose theme adds the row gap.
class Gap : public gui::Spacer, public gui::VirtualLine {
 public:
  Gap() : gui::Spacer(ImVec2(0, 0)) {}
  using gui::VirtualLine::set_show;
  using gui::VirtualLine::show;
};

std::unique_ptr<SplitView>& installed() {
  static std::unique_ptr<SplitView> view;
  return view;
}

}  // namespace

// --- rows ------------------------------------------------------------------------------------

namespace split {

Zone Row::zone_in(const gui::Rect& drawn, float mouse_x, float dpi) const {
  if (icons() == 0) return Zone::body;
  const float line = drawn.height() - pad() * dpi;
  const float advance = line * static_cast<float>(gui::icon_advance_ratio);
  const float left = drawn.min.x + static_cast<float>(indent()) * advance;
  if (mouse_x < left + advance) return Zone::checkbox;
  if (icons() > 1 && mouse_x < left + 2 * advance) return Zone::arrow;
  return Zone::body;
}

Rows FileRow::sidebar_drag_files() const { return view->dragged_files(file); }

Rows MergedSeriesRow::sidebar_drag_series() const { return view->dragged_series(*this); }

}  // namespace split

// --- construction ------------------------------------------------------------------------------

SplitView::SplitView(gui::Viewport* viewport, std::shared_ptr<gui::Item> container,
                     std::shared_ptr<GroupModel> groups, SplitViewHooks hooks,
                     gui::Appearance* appearance)
    : viewport_(viewport),
      container_(std::move(container)),
      groups_owner_(std::move(groups)),
      groups_(*groups_owner_),
      hooks_(std::move(hooks)),
      sel_(hooks_.selection ? *hooks_.selection : selection()) {
  const auto stored = core::preferences().get("sidebar_split_ratio", 0.5);
  ratio_ = stored.is_number() ? stored.get<double>() : 0.5;  // an unreadable setting: the default
  build();
  if (appearance) {
    muted_theme_->color(ImGuiCol_Text, appearance->muted_text_color());
    appearance->register_theme_color(muted_theme_, ImGuiCol_Text,
                                     [appearance] { return appearance->muted_text_color(); });
    auto& splitter_theme = splitter_->theme;
    splitter_theme->color(ImGuiCol_Button, appearance->panel_border_color());
    const auto highlight = [appearance] { return appearance->color("selection_highlight"); };
    splitter_theme->color(ImGuiCol_ButtonHovered, highlight())
        .color(ImGuiCol_ButtonActive, highlight());
    appearance->register_theme_color(splitter_theme, ImGuiCol_Button,
                                     [appearance] { return appearance->panel_border_color(); });
    appearance->register_theme_color(splitter_theme, ImGuiCol_ButtonHovered, highlight);
    appearance->register_theme_color(splitter_theme, ImGuiCol_ButtonActive, highlight);
  }
  std::weak_ptr<bool> alive = alive_;
  sel_.listeners.push_back([this, alive](std::string_view event) {
    if (!alive.expired()) on_selection_event(event);
  });
  groups_.refresh = [this] { refresh(); };
  groups_.view_state = [this] { return view_state(); };
  groups_.apply_view_state = [this](const nlohmann::ordered_json& state) {
    apply_view_state(state);
  };
  groups_.reset_view = [this] { reset_view(); };
}

SplitView::~SplitView() {
  groups_.refresh = nullptr;
  groups_.view_state = nullptr;
  groups_.apply_view_state = nullptr;
  groups_.reset_view = nullptr;
}

void SplitView::build() {
  muted_theme_ = std::make_shared<gui::Theme>();
  muted_theme_->color(ImGuiCol_Text, ImVec4(0.6f, 0.6f, 0.6f, 1.0f));
  auto splitter_theme = std::make_shared<gui::Theme>();
  splitter_theme->style(ImGuiStyleVar_FrameRounding, 0.0f)
      .style(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  auto row_theme = std::make_shared<gui::Theme>();
  row_theme->style(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2))
      .style(ImGuiStyleVar_FramePadding, ImVec2(4, 0));
  auto pane_theme = std::make_shared<gui::Theme>();
  pane_theme->style(ImGuiStyleVar_ItemSpacing, ImVec2(4, row_pad));
  auto file_pane_theme = std::make_shared<gui::Theme>();
  file_pane_theme->style(ImGuiStyleVar_ItemSpacing, ImVec2(4, file_row_pad));
  file_gap_theme_ = std::make_shared<gui::Theme>();
  file_gap_theme_->style(ImGuiStyleVar_ItemSpacing, ImVec2(4, file_row_gap));

  auto top = container_->add<FilePane>("split_files");
  top->fraction = top_height();
  top->extra_flags = ImGuiWindowFlags_HorizontalScrollbar;
  top->theme = file_pane_theme;
  top_ = top;

  splitter_ = container_->add<gui::Button>("##splitter");
  splitter_->size = {-1.0f, 2.0f * dpi()};
  splitter_->theme = splitter_theme;
  splitter_->hover_cursor = ImGuiMouseCursor_ResizeNS;
  splitter_->hooks.click.add([this](gui::Item&, gui::MouseButton button) {
    if (button == gui::MouseButton::left) on_splitter_press();
  });
  splitter_->hooks.drag.add([this](gui::Item&, gui::MouseButton button, ImVec2 delta) {
    if (button == gui::MouseButton::left) on_splitter_drag(delta.y);
  });
  splitter_->hooks.release.add([this](gui::Item&, gui::MouseButton button) {
    if (button == gui::MouseButton::left) on_splitter_release();
  });

  series_header_ = container_->add<gui::HorizontalLayout>("split_series_header");
  series_header_->theme = row_theme;
  series_header_->set_show(false);
  series_title_ = series_header_->add<gui::Text>("");
  series_title_->whole_label = true;  // a file's name as it is
  series_title_->theme = muted_theme_;

  bottom_ = container_->add<gui::ChildWindow>("split_series");
  bottom_->extra_flags = ImGuiWindowFlags_HorizontalScrollbar;
  bottom_->theme = pane_theme;

  if (viewport_) {
    register_container(*viewport_, top_);
    register_container(*viewport_, bottom_);
  }

  const auto empty_click = [this](std::shared_ptr<gui::ChildWindow> pane,
                                  std::function<Rows()> rows, std::function<void()> clear) {
    pane->hooks.click.add([this, rows, clear](gui::Item& item, gui::MouseButton button) {
      if (button != gui::MouseButton::left || !item.state().visible) return;
      const gui::Item* root = &item;
      while (root->parent()) root = root->parent();
      if (overlay_open(*root)) return;
      if (is_empty_space_click(item, rows(), sel_.input().mouse_position(), dpi())) clear();
    });
  };
  empty_click(
      top_,
      [this] {
        Rows rows(group_rows_.begin(), group_rows_.end());
        rows.insert(rows.end(), file_rows_.begin(), file_rows_.end());
        return rows;
      },
      [this] { clear_files(); });
  empty_click(
      bottom_, [this] { return Rows(series_rows_.begin(), series_rows_.end()); },
      [this] { clear_series(); });

  // Files from the desktop: onto a file or group row they join that row's group, elsewhere
  // Unsorted. The innermost child window under the pointer takes a desktop drop, so both panes
  // and the view itself listen, and the view decides which row it landed on.
  for (const auto& target :
       {std::shared_ptr<gui::Item>(top_), std::shared_ptr<gui::Item>(bottom_), container_}) {
    target->accepted_drop_types = {std::string(gui::payload_text), std::string(gui::payload_file)};
    target->hooks.drop.add([this](gui::Item&, const gui::DropData& drop) {
      for (const auto& rows : {Rows(group_rows_.begin(), group_rows_.end()),
                               Rows(file_rows_.begin(), file_rows_.end())})
        for (const auto& row : rows)
          if (row->state().visible && row->state().rect.contains(drop.mouse)) {
            on_row_drop(static_cast<split::Row&>(*row), drop);
            return;
          }
      load_into_group(loaders::dropped_paths(drop), std::nullopt);
    });
  }
}

float SplitView::dpi() const { return sel_.input().dpi ? sel_.input().dpi() : 1.0f; }

void SplitView::wake() const {
  if (sel_.input().wake) sel_.input().wake();
}

// --- view mode ---------------------------------------------------------------------------------

void SplitView::set_active(bool active) {
  if (active == active_) return;
  active_ = active;
  if (auto area = file_area()) area->set_show(!active);
  container_->set_show(active);
  if (auto button = toggle_button.lock()) {
    const std::string& label = button->label();
    const auto hidden = label.find("##");
    button->set_label(std::string(active ? gui::icon_split : gui::icon_tree) +
                      (hidden == std::string::npos ? std::string() : label.substr(hidden)));
  }
  if (active) {
    pane_files_ = sel_.selected_files();
    file_structure_.reset();
    series_structure_.reset();
    refresh();
  } else {
    sel_.refresh();
  }
  wake();
}

ItemPtr SplitView::file_area() const {
  return hooks_.file_area ? hooks_.file_area() : sel_.file_area();
}

// --- files -------------------------------------------------------------------------------------

Rows SplitView::files() const {
  Rows out;
  if (auto area = file_area())
    for (const auto& child : area->children())
      if (is_file_header(*child)) out.push_back(child);
  return out;
}

std::vector<SplitView::Bucket> SplitView::buckets(const Rows& files_to_sort) {
  for (const auto& file : files())
    if (const GroupName folder = folder_of(*file);
        folder &&
        std::find(groups_.groups.begin(), groups_.groups.end(), *folder) == groups_.groups.end()) {
      groups_.groups.push_back(*folder);
      groups_.assign_color(*folder);
    }
  std::map<GroupName, Rows> sorted;
  for (const auto& file : files_to_sort) sorted[folder_of(*file)].push_back(file);
  std::vector<Bucket> out;
  for (const auto& name : groups_.groups) out.push_back({name, name, sorted[name]});
  out.push_back({std::nullopt, std::string(unsorted_group), sorted[std::nullopt]});
  return out;
}

Rows SplitView::display_order() {
  Rows out;
  for (const auto& bucket : buckets(files()))
    out.insert(out.end(), bucket.files.begin(), bucket.files.end());
  return out;
}

Rows SplitView::dragged_files(const ItemPtr& file) const {
  if (identities(pane_files_).contains(file.get())) return pane_files_;
  return {file};
}

void SplitView::check_in_display_order(const std::vector<const gui::Item*>& checked) {
  const Identities wanted(checked.begin(), checked.end());
  Rows next;
  for (const auto& file : display_order())
    if (wanted.contains(file.get())) next.push_back(file);
  set_pane_files(next);
}

void SplitView::click_file_row(split::FileRow& row, bool ctrl, bool shift, Zone zone) {
  const ItemPtr file = row.file;
  Rows order;
  for (const auto& r : file_rows_) order.push_back(r->file);
  Identities selected = identities(pane_files_);
  const ItemPtr anchor = file_anchor_.lock();
  const auto position = [&order](const gui::Item* item) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i].get() == item) return i;
    return std::nullopt;
  };
  if (shift && anchor && position(anchor.get())) {
    const auto at = position(file.get());
    if (!at) return;
    const std::size_t from = *position(anchor.get());
    const std::size_t lo = std::min(from, *at), hi = std::max(from, *at);
    const bool check = zone != Zone::checkbox || !selected.contains(file.get());
    for (std::size_t i = lo; i <= hi; ++i) {
      if (check)
        selected.insert(order[i].get());
      else
        selected.erase(order[i].get());
    }
  } else if (ctrl || zone == Zone::checkbox) {
    if (!selected.erase(file.get())) selected.insert(file.get());
    file_anchor_ = file;
  } else {
    selected = {file.get()};
    file_anchor_ = file;
  }
  check_in_display_order({selected.begin(), selected.end()});
}

void SplitView::click_group_row(split::GroupRow& row, bool ctrl, bool shift, Zone zone) {
  if (zone == Zone::checkbox) {
    Identities selected = identities(pane_files_);
    const Identities ids = identities(row.files);
    const bool all = !ids.empty() && std::all_of(ids.begin(), ids.end(),
                                                 [&](auto* id) { return selected.contains(id); });
    for (const auto* id : ids) {
      if (all)
        selected.erase(id);
      else
        selected.insert(id);
    }
    check_in_display_order({selected.begin(), selected.end()});
    return;
  }
  const GroupName key = row.key;  // the row may go with the clear's redraw
  if (!ctrl && !shift) clear_files();
  if (!groups_.collapsed.erase(key)) groups_.collapsed.insert(key);
  refresh();
}

void SplitView::clear_files() {
  if (pane_files_.empty() && sel_.selected().empty()) return;
  sel_.clear(true);
}

void SplitView::set_pane_files(const Rows& files_to_check) {
  pane_files_ = files_to_check;
  const Identities allowed = identities(pane_files_);
  Rows removed;
  for (const auto& series : sel_.selected_series())
    if (!allowed.contains(series->parent())) removed.push_back(series);
  if (!removed.empty())
    sel_.select_series(removed, SeriesMode::remove);
  else
    refresh();
}

void SplitView::mirror_files() {
  if (mirroring_ || sel_.kind() == SelectionKind::series) return;
  if (ordered_identities(sel_.selected_files()) == ordered_identities(pane_files_)) return;
  mirroring_ = true;
  try {
    sel_.set_files(pane_files_);
  } catch (...) {
    mirroring_ = false;
    throw;
  }
  mirroring_ = false;
}

void SplitView::expand_all() {
  groups_.collapsed.clear();
  refresh();
}

void SplitView::collapse_all() {
  for (const auto& bucket : buckets(files())) groups_.collapsed.insert(bucket.key);
  refresh();
}

// --- series ------------------------------------------------------------------------------------

Rows SplitView::series_of(const gui::Item& file) {
  Rows out;
  for (const auto& child : file.children())
    if (is_series_row(*child)) out.push_back(child);
  return out;
}

std::string SplitView::series_query() const {
  if (hooks_.series_query) return hooks_.series_query();
  return current_series_query();
}

std::vector<split::MergedEntry> SplitView::series_entries() const {
  std::vector<split::MergedEntry> entries;
  std::map<split::SeriesKey, std::size_t> index;
  for (const auto& file : pane_files_)
    for (const auto& series : series_of(*file)) {
      if (!series_matches(*series)) continue;
      const split::SeriesKey key = series_key(*series);
      auto [at, added] = index.emplace(key, entries.size());
      if (added) {
        const std::string name = key.second ? key.first + " [" + *key.second + "]" : key.first;
        entries.push_back({key, name, {}});
      }
      entries[at->second].series_list.push_back(series);
    }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const std::string la = core::to_lower(a.key.first), lb = core::to_lower(b.key.first);
    if (core::natural_less(la, lb)) return true;
    if (core::natural_less(lb, la)) return false;
    return core::natural_less(a.key.second.value_or("None"), b.key.second.value_or("None"));
  });
  return entries;
}

bool SplitView::row_selected(const split::MergedSeriesRow& row) const {
  if (sel_.kind() != SelectionKind::series || row.series_list.empty()) return false;
  return std::all_of(row.series_list.begin(), row.series_list.end(),
                     [&](const auto& s) { return sel_.is_selected(*s); });
}

Rows SplitView::dragged_series(const split::MergedSeriesRow& row) const {
  return row_selected(row) ? sel_.selected_series() : row.series_list;
}

void SplitView::click_series_row(split::MergedSeriesRow& row, bool ctrl, bool shift, Zone) {
  std::optional<std::size_t> anchor_at, row_at;
  for (std::size_t i = 0; i < series_rows_.size(); ++i) {
    if (!anchor_at && series_anchor_ && series_rows_[i]->key == *series_anchor_) anchor_at = i;
    if (series_rows_[i].get() == &row) row_at = i;
  }
  if (shift && anchor_at && row_at) {
    const std::size_t lo = std::min(*anchor_at, *row_at), hi = std::max(*anchor_at, *row_at);
    Rows span;
    for (std::size_t i = lo; i <= hi; ++i)
      span.insert(span.end(), series_rows_[i]->series_list.begin(),
                  series_rows_[i]->series_list.end());
    sel_.select_series(span, SeriesMode::add);
    return;
  }
  const split::SeriesKey key = row.key;
  const Rows series = row.series_list;
  if (ctrl)
    sel_.select_series(series, row_selected(row) ? SeriesMode::remove : SeriesMode::add);
  else
    sel_.select_series(series, SeriesMode::replace);
  series_anchor_ = key;
}

void SplitView::select_all_series() {
  Rows all;
  for (const auto& row : series_rows_)
    all.insert(all.end(), row->series_list.begin(), row->series_list.end());
  sel_.select_series(all, SeriesMode::replace);
}

void SplitView::clear_series() {
  if (sel_.kind() == SelectionKind::series) sel_.clear(false, true);
}

void SplitView::rename_series(const split::MergedSeriesRow& row,
                              const std::optional<std::string>& new_name) {
  const std::string name(core::trim(new_name.value_or("")));
  if (name.empty()) return;
  const Rows series = row.series_list;  // the rows are rebuilt by the renames' redraws
  for (const auto& item : series)
    if (auto* widget = dynamic_cast<SeriesWidget*>(item.get())) widget->rename(name);
  refresh();
}

// --- menus -------------------------------------------------------------------------------------

void SplitView::on_right_click(gui::Item& target) {
  if (auto* row = dynamic_cast<split::FileRow*>(&target)) {
    if (auto* file = dynamic_cast<FileWidget*>(row->file.get())) show_file_context_menu(*file);
    return;
  }
  if (auto* row = dynamic_cast<split::GroupRow*>(&target)) {
    const GroupName name = row->key;
    std::vector<gui::ContextMenuItem> items{
        gui::ContextMenuItem::separator(name.value_or(std::string(unsorted_group)))};
    if (name) {
      items.push_back(gui::ContextMenuItem::entry(
          "Rename Group", [this, name] { groups_.prompt_rename_group(*name); }));
      items.push_back(gui::ContextMenuItem::entry("Remove Group",
                                                  [this, name] { groups_.remove_group(*name); }));
    }
    items.push_back(
        gui::ContextMenuItem::entry("Show Only This Group", [name] { show_only_group(name); }));
    if (filter_active())
      items.push_back(gui::ContextMenuItem::entry("Show All Groups", [] { show_all_groups(); }));
    items.push_back(
        gui::ContextMenuItem::entry("New Group...", [this] { groups_.prompt_new_group({}); }));
    gui::show_context_menu(items);
    return;
  }
  if (auto* row = dynamic_cast<split::MergedSeriesRow*>(&target)) {
    const std::size_t n = row->series_list.size();
    std::vector<gui::ContextMenuItem> items{gui::ContextMenuItem::separator(
        n == 1 ? row->name : row->name + " \u00d7" + std::to_string(n))};
    gui::ContextMenuItem rename;
    rename.kind = gui::ContextMenuItem::Kind::rename;
    rename.label = "Rename";
    rename.rename_value = row->series_list.front()->label();
    std::weak_ptr<split::MergedSeriesRow> weak =
        std::static_pointer_cast<split::MergedSeriesRow>(row->shared_from_this());
    rename.rename_callback = [this, weak](const std::string& text) {
      if (auto r = weak.lock()) rename_series(*r, text);
    };
    items.push_back(std::move(rename));
    if (auto* first = dynamic_cast<SeriesWidget*>(row->series_list.front().get())) {
      auto equations = series_menu_items(*first, dragged_series(*row));
      items.insert(items.end(), equations.begin(), equations.end());
    }
    gui::show_context_menu(items);
  }
}

// --- row behaviour -------------------------------------------------------------------------------

void SplitView::install_row_behaviour(split::Row& row,
                                      std::function<std::string(split::Row&)> describe) {
  const bool series = dynamic_cast<split::MergedSeriesRow*>(&row) != nullptr;
  auto text = [describe = std::move(describe)](gui::Item& item) {
    return describe(static_cast<split::Row&>(item));
  };
  row.drag_source =
      series ? series_drag_source(sel_, std::move(text))
             : gui::DragSource{std::string(gui::drag_type_file_sidebar), {}, true, std::move(text)};
  row.hooks.click.add([this](gui::Item& item, gui::MouseButton button) {
    auto& r = static_cast<split::Row&>(item);
    if (button == gui::MouseButton::left)
      sel_.note_press(r.shared_from_this(), r.zone_at(sel_.input().mouse_position().x, dpi()));
    else if (button == gui::MouseButton::right)
      on_right_click(r);
  });
  // A pressed row is a drag source and loses its hover while the button is held, so the
  // release counts by position.
  row.hooks.release.add([this](gui::Item& item, gui::MouseButton button) {
    if (button == gui::MouseButton::left &&
        item.state().rect.contains(sel_.input().mouse_position()))
      release_row(static_cast<split::Row&>(item));
  });
}

void SplitView::release_row(split::Row& row) {
  const auto press = sel_.take_press(row);
  if (!press) {
    refresh_values();
    return;
  }
  auto keep = row.shared_from_this();  // the click's redraw may replace the rows
  if (auto* file = dynamic_cast<split::FileRow*>(&row))
    click_file_row(*file, press->ctrl, press->shift, press->zone);
  else if (auto* group = dynamic_cast<split::GroupRow*>(&row))
    click_group_row(*group, press->ctrl, press->shift, press->zone);
  else if (auto* series = dynamic_cast<split::MergedSeriesRow*>(&row))
    click_series_row(*series, press->ctrl, press->shift, press->zone);
}

void SplitView::on_row_drop(split::Row& row, const gui::DropData& drop) {
  GroupName group;
  auto* file_row = dynamic_cast<split::FileRow*>(&row);
  if (auto* group_row = dynamic_cast<split::GroupRow*>(&row))
    group = group_row->key;
  else if (file_row)
    group = file_row->group;
  else
    return;
  if (drop.type != gui::payload_item_file_sidebar) {
    load_into_group(loaders::dropped_paths(drop), group);
    return;
  }
  const auto* source = std::any_cast<std::shared_ptr<gui::Item>>(&drop.payload);
  if (!source || !*source) return;
  const Rows moving = sel_.dragged_files(*source);
  FileHeaders headers;
  for (const auto& item : moving)
    if (auto header = std::dynamic_pointer_cast<FileHeader>(item))
      headers.push_back(std::move(header));
  if (headers.empty()) return;
  const ItemPtr target = file_row ? file_row->file : nullptr;
  const bool before = drop.mouse.y < row.state().rect.center().y;
  groups_.move_to_group(headers, group);
  if (target) {
    try {
      sel_.move_files(moving, *target, before);
    } catch (const std::invalid_argument& e) {
      core::error_logger().error("Error reordering files: {}", e.what());
    }
  }
  refresh();
}

void SplitView::load_into_group(const std::vector<std::filesystem::path>& paths,
                                const GroupName& name) {
  if (paths.empty()) return;
  auto file_new_ones = [this, name, before = identities(files())] {
    if (!name) return;
    FileHeaders fresh;
    for (const auto& file : files())
      if (!before.contains(file.get()))
        if (auto header = std::dynamic_pointer_cast<FileHeader>(file))
          fresh.push_back(std::move(header));
    if (!fresh.empty()) groups_.move_to_group(fresh, name);
  };
  if (hooks_.load_files) {
    hooks_.load_files(paths);
    file_new_ones();
    return;
  }
  // Registered once the batch runs: the queue calls a callback at once while it is idle.
  loaders::load_timeseries_data(paths);
  std::weak_ptr<bool> alive = alive_;
  loaders::file_queue().register_completion_callback([alive, file_new_ones] {
    gui::ui::post(
        [alive, file_new_ones] {
          if (!alive.expired()) file_new_ones();
        },
        "split_view_file_new_ones");
  });
}

// --- redraw ------------------------------------------------------------------------------------

void SplitView::on_selection_event(std::string_view event) {
  if (!active_) return;
  if (event == "clear" || event == "clear_all")
    pane_files_.clear();
  else if (event != "clear_series")
    refresh();
}

void SplitView::refresh() {
  if (!active_) return;
  const Identities living = identities(files());
  std::erase_if(pane_files_, [&](const ItemPtr& file) { return !living.contains(file.get()); });
  refresh_files();
  refresh_series();
  mirror_files();
  wake();
}

void SplitView::refresh_values() {
  if (!active_) return;
  update_file_labels();
  update_series_labels();
}

void SplitView::refresh_files() {
  const std::string query = series_query();
  Rows visible;
  for (const auto& file : files())
    if (logical_show(*file)) visible.push_back(file);
  std::vector<Bucket> shown = buckets(visible);
  if (filter_active()) std::erase_if(shown, [](const Bucket& b) { return b.files.empty(); });
  if (!query.empty() && query != last_query_)
    for (const auto& bucket : shown)
      if (!bucket.files.empty()) groups_.collapsed.erase(bucket.key);
  last_query_ = query;
  query_ = query;
  FileStructure structure;
  for (const auto& bucket : shown)
    structure.emplace_back(bucket.key, ordered_identities(bucket.files),
                           groups_.collapsed.contains(bucket.key));
  if (structure != file_structure_) {
    file_structure_ = std::move(structure);
    build_file_rows(shown);
  }
  update_file_labels();
}

void SplitView::build_file_rows(const std::vector<Bucket>& shown) {
  top_->clear_children();
  file_rows_.clear();
  group_rows_.clear();
  const auto gap = [this] {
    auto item = top_->add<Gap>();
    item->theme = file_gap_theme_;
  };
  std::vector<std::pair<std::shared_ptr<split::FileRow>, gui::Rgba>> stripes;
  for (const auto& bucket : shown) {
    const auto color = group_color(bucket.key, &groups_);
    auto header = top_->add<split::GroupRow>(*this, bucket.key, bucket.files);
    install_row_behaviour(*header, [](split::Row& r) {
      return describe_files(static_cast<split::GroupRow&>(r).files);
    });
    header->accepted_drop_types = {std::string(gui::payload_item_file_sidebar)};
    header->hooks.drop.add([this](gui::Item& item, const gui::DropData& drop) {
      on_row_drop(static_cast<split::Row&>(item), drop);
    });
    if (color) {
      header->theme = std::make_shared<gui::Theme>();
      header->theme->color(ImGuiCol_Text, to_float(*color));
    }
    group_rows_.push_back(header);
    gap();
    if (groups_.collapsed.contains(bucket.key)) continue;
    for (const auto& file : bucket.files) {
      auto row = top_->add<split::FileRow>(*this, file, bucket.key);
      install_row_behaviour(*row, [](split::Row& r) {
        return describe_files(static_cast<split::FileRow&>(r).sidebar_drag_files());
      });
      row->accepted_drop_types = {std::string(gui::payload_item_file_sidebar)};
      row->hooks.drop.add([this](gui::Item& item, const gui::DropData& drop) {
        on_row_drop(static_cast<split::Row&>(item), drop);
      });
      if (auto widget = std::dynamic_pointer_cast<FileWidget>(file)) {
        auto tip = top_->add<gui::Tooltip>("file info");
        tip->target = row;
        tip->delay_s = file_info_tooltip_delay_s;
        std::weak_ptr<FileWidget> weak = widget;
        tip->on_show.add([weak](gui::Item& item) {
          auto f = weak.lock();
          if (!f || !item.children().empty()) return;
          add_info_lines(static_cast<gui::Tooltip&>(item), *f);
        });
      }
      if (color) stripes.emplace_back(row, *color);
      file_rows_.push_back(row);
      gap();
    }
  }
  for (const auto& [row, color] : stripes) make_stripe(*top_, color, row);
}

void SplitView::update_file_labels() {
  const Identities checked = identities(pane_files_);
  for (const auto& row : group_rows_) {
    const std::size_t total = row->files.size();
    const auto n_checked = static_cast<std::size_t>(
        std::count_if(row->files.begin(), row->files.end(),
                      [&](const auto& f) { return checked.contains(f.get()); }));
    const bool full = total > 0 && n_checked == total;
    std::string text(full ? gui::icon_box_checked : gui::icon_box);
    text += groups_.collapsed.contains(row->key) ? gui::icon_arrow_right : gui::icon_arrow_down;
    text += " " + row->key.value_or(std::string(unsorted_group)) + "  (";
    text += n_checked > 0 ? std::to_string(n_checked) + " of " + std::to_string(total)
                          : std::to_string(total);
    set_row_text(*row, text + ")");
    row->value = full;
  }
  for (const auto& row : file_rows_) {
    const bool is_checked = checked.contains(row->file.get());
    std::string text = std::string(gui::icon_blank) +
                       std::string(is_checked ? gui::icon_box_checked : gui::icon_box) + " " +
                       row->file->label();
    if (const auto* widget = dynamic_cast<const FileWidget*>(row->file.get()))
      text += widget->namesake_suffix() + widget->status_suffix();
    if (!query_.empty()) {
      const Rows series = series_of(*row->file);
      text += "  " +
              std::to_string(std::count_if(series.begin(), series.end(),
                                           [](const auto& s) { return series_matches(*s); })) +
              " match";
    }
    set_row_text(*row, text);
    row->value = is_checked;
  }
}

void SplitView::refresh_series() {
  const auto entries = series_entries();
  SeriesStructure structure{!pane_files_.empty(), {}};
  for (const auto& entry : entries)
    structure.second.emplace_back(entry.key, ordered_identities(entry.series_list));
  series_header_->set_show(!pane_files_.empty());
  series_title_->set_label(pane_files_.empty() ? std::string()
                           : pane_files_.size() == 1
                               ? pane_files_.front()->label()
                               : std::to_string(pane_files_.size()) + " files");
  if (structure != series_structure_) {
    series_structure_ = std::move(structure);
    build_series_rows(entries);
  }
  update_series_labels();
}

void SplitView::build_series_rows(const std::vector<split::MergedEntry>& entries) {
  bottom_->clear_children();
  series_rows_.clear();
  if (pane_files_.empty()) {
    bottom_->add<gui::Text>(std::string(no_checked_files_text))->theme = muted_theme_;
    return;
  }
  for (const auto& entry : entries) {
    auto row =
        bottom_->add<split::MergedSeriesRow>(*this, entry.key, entry.name, entry.series_list);
    install_row_behaviour(*row, [](split::Row& r) {
      return describe_series(static_cast<split::MergedSeriesRow&>(r).sidebar_drag_series());
    });
    series_rows_.push_back(row);
  }
}

void SplitView::update_series_labels() {
  for (const auto& row : series_rows_) {
    const std::size_t n = row->series_list.size();
    set_row_text(*row, n == 1 ? row->name : row->name + " \u00d7" + std::to_string(n));
    row->value = row_selected(*row);
  }
}

// --- splitter ----------------------------------------------------------------------------------

double SplitView::top_height() const { return std::round(ratio_ * 1000.0) / 1000.0; }

void SplitView::apply_ratio() {
  if (auto* pane = dynamic_cast<FilePane*>(top_.get())) pane->fraction = top_height();
  wake();
}

void SplitView::on_splitter_press() {
  splitter_pressed_ = true;
  drag_start_.reset();
}

void SplitView::on_splitter_drag(float delta_y) {
  if (!splitter_pressed_) return;
  const float total = container_->state().rect.height();
  if (total <= 0) return;
  if (!drag_start_) drag_start_ = top_->state().rect.height();
  ratio_ = std::clamp(static_cast<double>(*drag_start_ + delta_y) / total, min_ratio, max_ratio);
  apply_ratio();
}

void SplitView::on_splitter_release() {
  if (!splitter_pressed_) return;
  splitter_pressed_ = false;
  drag_start_.reset();
  core::preferences().set("sidebar_split_ratio", std::round(ratio_ * 1000.0) / 1000.0);
  core::preferences().save_in_background();
}

// --- workspace ---------------------------------------------------------------------------------

nlohmann::ordered_json SplitView::view_state() const {
  return {{"view", active_ ? view_split : view_tree}, {"split_ratio", ratio_}};
}

void SplitView::apply_view_state(const nlohmann::ordered_json& state) {
  if (const auto saved = state.find("split_ratio"); saved != state.end()) {
    std::optional<double> value;
    if (saved->is_number()) {
      value = saved->get<double>();
    } else if (saved->is_string()) {
      try {
        std::size_t used = 0;
        const std::string text(core::trim(saved->get<std::string>()));
        const double parsed = std::stod(text, &used);
        if (used == text.size()) value = parsed;
      } catch (const std::exception&) {
      }
    }
    if (value && std::isfinite(*value)) ratio_ = std::clamp(*value, min_ratio, max_ratio);
  }
  apply_ratio();
  pane_files_.clear();
  file_structure_.reset();
  series_structure_.reset();
  const auto view = state.find("view");
  set_active(view != state.end() && view->is_string() && view->get<std::string>() == view_split);
}

void SplitView::reset_view() {
  groups_.collapsed.clear();
  pane_files_.clear();
  file_anchor_.reset();
  series_anchor_.reset();
  file_structure_.reset();
  series_structure_.reset();
}

// --- the program's view ------------------------------------------------------------------------

SplitView* installed_split_view() { return installed().get(); }

SplitView& install_split_view(gui::Viewport& viewport, const std::shared_ptr<gui::Item>& container,
                              const std::shared_ptr<gui::Item>& toggle_button,
                              gui::Appearance* appearance) {
  auto groups = installed_group_model();
  if (!groups) throw std::logic_error("the split view needs the group model of the wired sidebar");
  installed().reset();  // the group model serves one view at a time
  installed() = std::make_unique<SplitView>(&viewport, container, std::move(groups),
                                            SplitViewHooks{}, appearance);
  installed()->toggle_button = toggle_button;
  if (toggle_button) toggle_button->hooks.callback.add([](gui::Item&) { toggle_view_mode(); });
  container->set_show(false);
  // Apply in the Preferences dialog shows the stored view; it is saved already.
  core::preference_appliers().add(
      "Switching the sidebar view", [](const core::AppliedPreferences& applied) {
        const auto view = applied.store.get("sidebar_view", "tree");
        set_view_mode(view.is_string() ? view.get<std::string>() : "tree", false);
      });
  return *installed();
}

void uninstall_split_view() { installed().reset(); }

SplitView* active_split_view() {
  SplitView* view = installed_split_view();
  return view && view->active() ? view : nullptr;
}

std::string_view current_view_mode() { return active_split_view() ? view_split : view_tree; }

void set_view_mode(std::string_view mode, bool save) {
  SplitView* view = installed_split_view();
  if (!view) return;
  view->set_active(mode == view_split);
  if (!save) return;
  core::preferences().set("sidebar_view", std::string(view->active() ? view_split : view_tree));
  core::preferences().save_in_background();
}

void toggle_view_mode() { set_view_mode(active_split_view() ? view_tree : view_split); }

}  // namespace trazzo::sidebar
