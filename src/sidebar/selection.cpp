#include "sidebar/selection.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include <imgui.h>

#include "gui/ui_queue.hpp"
#include "gui/window.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::sidebar {

PointerInput window_pointer_input() {
  return PointerInput{
      .mouse_position =
          [] {
            return ImGui::GetCurrentContext() ? ImGui::GetIO().MousePos : ImVec2{0, 0};
          },
      .modifier_keys = [] { return gui::current_modifiers(); },
      .dpi = [] { return 1.0f; },  // the window's scale once the sidebar is wired to it
      .wake = [] { gui::ui::wake(); },
  };
}

std::string plural(std::size_t count, std::string_view word) {
  std::string text = std::to_string(count) + " " + std::string(word);
  if (count != 1) text += "s";
  return text;
}

bool moved_past_click_slop(float dpi, ImVec2 start, ImVec2 end) {
  const float dx = end.x - start.x, dy = end.y - start.y;
  return std::sqrt(dx * dx + dy * dy) > click_slop * dpi;
}

namespace {

std::size_t series_count(const gui::Item& file) {
  std::size_t n = 0;
  for (const auto& child : file.children())
    if (is_series_row(*child)) ++n;
  return n;
}

}  // namespace

std::string describe_files(const Rows& files) {
  std::size_t n_series = 0;
  for (const auto& file : files) n_series += series_count(*file);
  const std::string head =
      files.size() == 1 ? files.front()->label() : plural(files.size(), "file");
  return "Dragging " + head + " (" + std::to_string(n_series) + " series)";
}

std::string describe_series(const Rows& series) {
  if (series.size() == 1) return "Dragging " + series.front()->label();
  std::unordered_set<const gui::Item*> parents;
  for (const auto& row : series)
    if (row->parent()) parents.insert(row->parent());
  std::string names;
  for (std::size_t i = 0; i < series.size() && i < 3; ++i) {
    if (i) names += ", ";
    names += series[i]->label();
  }
  if (series.size() > 3) names += ", +" + std::to_string(series.size() - 3) + " more";
  return "Dragging " + std::to_string(series.size()) + " series from " +
         plural(parents.size(), "file") + "\n" + names;
}

// --- queries ---------------------------------------------------------------------------

void SidebarSelection::set_file_area(std::weak_ptr<gui::Item> area) {
  file_area_ = std::move(area);
  watch_file_records();
}

Rows SidebarSelection::files() const {
  Rows out;
  if (auto area = file_area())
    for (const auto& child : area->children())
      if (is_file_header(*child)) out.push_back(child);
  return out;
}

Rows SidebarSelection::series() const {
  Rows out;
  for (const auto& file : files())
    for (const auto& child : file->children())
      if (is_series_row(*child)) out.push_back(child);
  return out;
}

bool SidebarSelection::in_tree(const gui::Item& item) const {
  auto area = file_area();
  if (!area) return false;
  if (is_series_row(item)) return item.parent() && item.parent()->parent() == area.get();
  return item.parent() == area.get();
}

Rows SidebarSelection::selected_files() const {
  Rows out;
  if (kind_ != SelectionKind::files) return out;
  for (auto& file : files())
    if (is_selected(*file)) out.push_back(std::move(file));
  return out;
}

Rows SidebarSelection::selected_series() const {
  Rows out;
  if (kind_ != SelectionKind::series) return out;
  for (auto& row : series())
    if (is_selected(*row)) out.push_back(std::move(row));
  return out;
}

Rows SidebarSelection::selected() const {
  return kind_ == SelectionKind::files ? selected_files() : selected_series();
}

std::size_t SidebarSelection::hidden_count() const {
  std::size_t hidden = 0;
  for (const auto& row : selected())
    if (!matches_search(*row)) ++hidden;
  return hidden;
}

std::string SidebarSelection::footer_text() const {
  const Rows items = selected();
  if (items.empty()) return "0 selected";
  const std::string noun = kind_ == SelectionKind::files ? plural(items.size(), "file")
                                                         : std::to_string(items.size()) + " series";
  std::size_t hidden = 0;
  for (const auto& row : items)
    if (!matches_search(*row)) ++hidden;
  if (hidden) return noun + " (" + std::to_string(hidden) + " hidden)";
  return noun + " selected";
}

Rows SidebarSelection::dragged_series(const ItemPtr& source) const {
  if (const auto* carrier = dynamic_cast<const SeriesDragCarrier*>(source.get()))
    return carrier->sidebar_drag_series();
  if (kind_ == SelectionKind::series && is_selected(*source)) return selected_series();
  return {source};
}

Rows SidebarSelection::dragged_files(const ItemPtr& source) const {
  if (const auto* carrier = dynamic_cast<const FileDragCarrier*>(source.get()))
    return carrier->sidebar_drag_files();
  if (kind_ == SelectionKind::files && is_selected(*source)) return selected_files();
  return {source};
}

// --- presses and clicks -----------------------------------------------------------------

void SidebarSelection::note_press(const ItemPtr& widget, Zone zone) {
  const gui::Modifiers keys = input_.modifier_keys();
  press_ = Press{widget, widget.get(), keys.ctrl(), keys.shift(), zone, input_.mouse_position()};
}

bool SidebarSelection::pending_press_on(const gui::Item& widget) const {
  return press_ && press_->identity == &widget;
}

std::optional<Click> SidebarSelection::take_press(const gui::Item& widget) {
  if (!pending_press_on(widget)) return std::nullopt;
  const Press press = *press_;
  press_.reset();
  if (moved_past_click_slop(input_.dpi(), press.start, input_.mouse_position()))
    return std::nullopt;
  return Click{press.ctrl, press.shift, press.zone};
}

void SidebarSelection::click_series(const ItemPtr& series, bool ctrl, bool shift) {
  click(series, SelectionKind::series, ctrl, shift);
}

void SidebarSelection::click_file_header(const ItemPtr& file, bool ctrl, bool shift) {
  click(file, SelectionKind::files, ctrl, shift);
}

void SidebarSelection::click(const ItemPtr& widget, SelectionKind kind, bool ctrl, bool shift) {
  switch_kind(kind);
  const ItemPtr anchor = valid_anchor(kind);
  if (shift && anchor) {
    for (const auto& row :
         range(kind == SelectionKind::series ? series() : files(), anchor, widget))
      set(row, true);
  } else if (ctrl) {
    set(widget, !is_selected(*widget));
    anchor_ = widget;
  } else {
    items_ = {{widget.get(), widget}};
    anchor_ = widget;
  }
  forget_kind_if_empty();
  refresh();
}

void SidebarSelection::click_file_checkbox(const ItemPtr& file, bool shift) {
  switch_kind(SelectionKind::files);
  const ItemPtr anchor = valid_anchor(SelectionKind::files);
  if (shift && anchor) {
    const bool check = !is_selected(*file);
    for (const auto& row : range(files(), anchor, file)) set(row, check);
  } else {
    set(file, !is_selected(*file));
    anchor_ = file;
  }
  forget_kind_if_empty();
  refresh();
}

// --- edits -----------------------------------------------------------------------------

void SidebarSelection::select_all() {
  Rows shown;
  for (auto& row : series())
    if (matches_search(*row)) shown.push_back(std::move(row));
  kind_ = shown.empty() ? SelectionKind::none : SelectionKind::series;
  items_.clear();
  for (const auto& row : shown) items_[row.get()] = row;
  anchor_ = shown.empty() ? nullptr : shown.back();
  refresh();
}

void SidebarSelection::set_files(const Rows& files) {
  decltype(items_) kept;
  for (const auto& file : files)
    if (file && is_file_header(*file)) kept[file.get()] = file;
  kind_ = kept.empty() ? SelectionKind::none : SelectionKind::files;
  items_ = std::move(kept);
  refresh();
}

void SidebarSelection::select_series(const Rows& series, SeriesMode mode) {
  if (mode == SeriesMode::remove) {
    if (kind_ == SelectionKind::series)
      for (const auto& row : series) items_.erase(row.get());
  } else {
    if (mode == SeriesMode::replace) items_.clear();
    switch_kind(SelectionKind::series);
    for (const auto& row : series) set(row, true);
  }
  forget_kind_if_empty();
  refresh();
}

void SidebarSelection::clear(bool everything, bool keep_checked_files) {
  kind_ = SelectionKind::none;
  items_.clear();
  notify(everything ? "clear_all" : keep_checked_files ? "clear_series" : "clear");
  refresh();
}

void SidebarSelection::deselect_hidden() {
  for (const auto& row : selected())
    if (!matches_search(*row)) items_.erase(row.get());
  forget_kind_if_empty();
  refresh();
}

void SidebarSelection::move_files(const Rows& moving, const gui::Item& target, bool before) {
  std::unordered_set<const gui::Item*> moving_ids;
  for (const auto& file : moving) {
    if (file.get() == &target) return;
    moving_ids.insert(file.get());
  }
  auto area = file_area();
  if (!area) throw std::invalid_argument("no file area to move files in");
  Rows block, rest;
  for (const auto& child : area->children())
    (moving_ids.contains(child.get()) ? block : rest).push_back(child);
  auto at = std::find_if(rest.begin(), rest.end(),
                         [&](const ItemPtr& item) { return item.get() == &target; });
  if (at == rest.end()) throw std::invalid_argument("the drop target is not a file of the sidebar");
  if (!before) ++at;
  rest.insert(at, block.begin(), block.end());
  order_file_rows(rest);
  wake();
}

// --- mirroring -------------------------------------------------------------------------

void SidebarSelection::refresh() {
  const Rows headers = files();
  // A selected item lives on while it is a file header of the area or a series row under one:
  // each selected item is looked up, so that the rows of a file of a million series are not
  // gathered for it.
  std::unordered_set<const gui::Item*> living_files;
  for (const auto& file : headers) living_files.insert(file.get());
  std::erase_if(items_, [&](const auto& entry) {
    const gui::Item& item = *entry.second;
    if (living_files.contains(&item)) return false;
    return !is_series_row(item) || !item.parent() || !living_files.contains(item.parent());
  });
  forget_kind_if_empty();

  const bool any_file_selected = kind_ == SelectionKind::files;
  for (const auto& file : headers) {
    int n_selected = 0;
    for (const auto& child : file->children()) {
      auto* row = dynamic_cast<gui::Selectable*>(child.get());
      if (!row) continue;
      const bool want = kind_ == SelectionKind::series && is_selected(*row);
      n_selected += want;
      if (row->value != want) row->value = want;
    }
    if (auto* header = dynamic_cast<FileHeader*>(file.get()))
      header->render_selection(any_file_selected && is_selected(*file), any_file_selected,
                               n_selected);
  }
  if (auto footer = footer_.lock()) footer->set_label(footer_text());
  notify("refresh");
  wake();
}

// --- private ---------------------------------------------------------------------------

void SidebarSelection::switch_kind(SelectionKind kind) {
  if (kind == kind_) return;
  items_.clear();
  kind_ = kind;
}

void SidebarSelection::forget_kind_if_empty() {
  if (items_.empty()) kind_ = SelectionKind::none;
}

void SidebarSelection::set(const ItemPtr& widget, bool selected) {
  if (selected)
    items_[widget.get()] = widget;
  else
    items_.erase(widget.get());
}

ItemPtr SidebarSelection::valid_anchor(SelectionKind kind) const {
  if (!anchor_) return nullptr;
  const bool right_kind =
      kind == SelectionKind::series ? is_series_row(*anchor_) : is_file_header(*anchor_);
  if (!right_kind || !in_tree(*anchor_) || !matches_search(*anchor_)) return nullptr;
  return anchor_;
}

Rows SidebarSelection::range(const Rows& rows, const ItemPtr& a, const ItemPtr& b) {
  const auto position = [&](const ItemPtr& row) {
    return std::find_if(rows.begin(), rows.end(),
                        [&](const ItemPtr& r) { return r.get() == row.get(); });
  };
  auto pa = position(a), pb = position(b);
  if (pa == rows.end() || pb == rows.end()) return {b};
  if (pb < pa) std::swap(pa, pb);
  Rows out;
  for (auto it = pa; it <= pb; ++it)
    if (matches_search(**it)) out.push_back(*it);
  return out;
}

void SidebarSelection::wake() {
  if (input_.wake) input_.wake();
}

void SidebarSelection::notify(std::string_view event) {
  const auto current = listeners;
  for (const auto& listener : current) listener(event);
}

SidebarSelection& selection() {
  static SidebarSelection instance;
  return instance;
}

// --- row behaviour ---------------------------------------------------------------------

void install_series_handlers(gui::Item& row, SidebarSelection& sel) {
  row.drag_source = series_drag_source(
      sel, [&sel](gui::Item& item) { return series_drag_text(item.shared_from_this(), sel); });
  row.hooks.click.add([&sel](gui::Item& item, gui::MouseButton button) {
    if (button == gui::MouseButton::left) sel.note_press(item.shared_from_this());
  });
  // The release counts only over the row itself: a pressed row is a drag source and loses
  // its hover while the button is held, so the test is positional.
  row.hooks.release.add([&sel](gui::Item& item, gui::MouseButton button) {
    if (button != gui::MouseButton::left ||
        !item.state().rect.contains(sel.input().mouse_position()))
      return;
    if (auto click = sel.take_press(item))
      sel.click_series(item.shared_from_this(), click->ctrl, click->shift);
    else
      sel.refresh();
  });
}

gui::DragSource series_drag_source(const SidebarSelection& sel,
                                   std::function<std::string(gui::Item&)> describe) {
  gui::DragSource source{std::string(gui::drag_type_series), {}, true, std::move(describe)};
  source.payload_of = [&sel](gui::Item& item) -> std::any {
    return channel_refs(sel.dragged_series(item.shared_from_this()));
  };
  return source;
}

std::string series_drag_text(const ItemPtr& row, const SidebarSelection& sel) {
  return describe_series(sel.dragged_series(row));
}

bool is_empty_space_click(const gui::Item& pane, const Rows& rows, ImVec2 mouse, float dpi) {
  const gui::Rect rect = pane.state().rect;
  const float bar = scrollbar_px * dpi;
  const bool inside = rect.min.x <= mouse.x && mouse.x < rect.max.x - bar &&
                      rect.min.y <= mouse.y && mouse.y < rect.max.y - bar;
  if (!inside) return false;
  for (const auto& row : rows)
    if (row->state().visible && row->state().rect.contains(mouse)) return false;
  return true;
}

Rows tree_rows(const SidebarSelection& sel) {
  Rows out;
  for (const auto& file : sel.files()) {
    out.push_back(file);
    for (const auto& child : file->children())
      if (is_series_row(*child)) out.push_back(child);
  }
  return out;
}

namespace {

// The last frame that ended with a popup open. Escape closes a popup inside the frame that
// sees the key, before the key's handler runs; such a key still belongs to the popup.
int last_popup_frame = -2;

bool popup_open_now() {
  return ImGui::GetCurrentContext() &&
         ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

}  // namespace

void note_overlays() {
  if (popup_open_now()) last_popup_frame = ImGui::GetFrameCount();
}

bool overlay_open(const gui::Item& root) {
  if (popup_open_now()) return true;
  if (ImGui::GetCurrentContext() && ImGui::GetFrameCount() - last_popup_frame <= 1) return true;
  for (const auto& child : root.children())
    if (const auto* window = dynamic_cast<const gui::Window*>(child.get());
        window && window->show() && window->modal)
      return true;
  return false;
}

}  // namespace trazzo::sidebar
