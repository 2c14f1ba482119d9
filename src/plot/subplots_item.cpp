#include "plot/subplots_item.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "gui/frame_context.hpp"

namespace trazzo::plot {

Subplots::Subplots(int rows, int cols, std::string label)
    : gui::Item(std::move(label)), grid(rows, cols) {}

std::vector<std::shared_ptr<Plot>> Subplots::plots() const {
  std::vector<std::shared_ptr<Plot>> out;
  for (const auto& child : children()) {
    if (auto p = std::dynamic_pointer_cast<Plot>(child)) out.push_back(std::move(p));
  }
  return out;
}

void Subplots::draw_content() {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float w = size.x > 0 ? size.x : std::max(1.0f, avail.x + size.x);
  const float h = size.y > 0 ? size.y : std::max(1.0f, avail.y + size.y);
  const Rect area{min.x, min.y, min.x + w, min.y + h};

  const auto cells = plots();
  if (link_x) link_axes(cells);
  ImGui::BeginGroup();
  const int capacity = grid.rows() * grid.cols();
  const std::size_t drawn = std::min(cells.size(), static_cast<std::size_t>(std::max(0, capacity)));
  const auto position = [&](std::size_t i) {
    return cell_position(static_cast<int>(i), grid.rows(), grid.cols(), col_major);
  };
  // The cells of one column share the left and right edges of their plot areas: each takes the
  // widest room any cell of the column needed for its Y axes.
  const auto column_margins = [&] {
    std::vector<SideMargins> columns(static_cast<std::size_t>(std::max(0, grid.cols())));
    for (std::size_t i = 0; i < drawn; ++i) {
      if (!cells[i]->show()) continue;
      SideMargins& m = columns[static_cast<std::size_t>(position(i).col)];
      m.left = std::max(m.left, cells[i]->natural_x_margins().left);
      m.right = std::max(m.right, cells[i]->natural_x_margins().right);
    }
    return columns;
  };
  const auto margins = column_margins();
  // Cells beyond the grid's capacity are not drawn.
  for (std::size_t i = 0; i < drawn; ++i) {
    const CellPosition p = position(i);
    const Rect r = grid.cell_rect(area, p);
    cells[i]->place(to_imvec({r.x0, r.y0}), to_imvec({r.x1, r.y1}), true);
    cells[i]->align_x_margins(margins[static_cast<std::size_t>(p.col)]);
    cells[i]->draw();
  }
  // A cell whose axes needed other room this frame moves its neighbours on the next one.
  if (column_margins() != margins) gui::detail::keep_drawing_to_settle();
  draw_dividers(area);
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy({w, h});
  if (gap_below)
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, *gap_below});
  ImGui::EndGroup();
  if (gap_below) ImGui::PopStyleVar();
  capture_widget_state();
  if (link_x) link_axes(cells);
}

void Subplots::draw_dividers(const Rect& area) {
  constexpr float kHalf = 3.0f;
  const auto divider = [&](const char* id, int index, bool row) {
    const Rect first = grid.cell_rect(area, row ? CellPosition{index, 0} : CellPosition{0, index});
    const ImVec2 pos =
        row ? ImVec2(static_cast<float>(area.x0), static_cast<float>(first.y1) - kHalf)
            : ImVec2(static_cast<float>(first.x1) - kHalf, static_cast<float>(area.y0));
    const ImVec2 extent = row ? ImVec2(static_cast<float>(area.width()), 2 * kHalf)
                              : ImVec2(2 * kHalf, static_cast<float>(area.height()));
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushID(index);
    ImGui::InvisibleButton(id, extent);
    ImGui::PopID();
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
      ImGui::SetMouseCursor(row ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
    }
    if (ImGui::IsItemActive()) {
      const ImVec2 d = gui::motion_while_held(gui::MouseButton::left);
      divider_moved_ |= row ? grid.drag_row_divider(area, index, d.y, min_cell_px)
                            : grid.drag_col_divider(area, index, d.x, min_cell_px);
    }
    if (ImGui::IsItemDeactivated() && std::exchange(divider_moved_, false) && ratios_dragged)
      ratios_dragged();
  };
  for (int r = 0; r + 1 < grid.rows(); ++r) divider("##row_divider", r, true);
  for (int c = 0; c + 1 < grid.cols(); ++c) divider("##col_divider", c, false);
}

void Subplots::link_axes(const std::vector<std::shared_ptr<Plot>>& cells) {
  constexpr auto x1 = static_cast<std::size_t>(AxisSlot::X1);
  const auto source = std::find_if(cells.begin(), cells.end(),
                                   [](const auto& c) { return c->user_changed().test(x1); });
  if (source == cells.end()) return;
  std::vector<PlotState*> states;
  std::vector<bool> differs;
  for (const auto& cell : cells) {
    states.push_back(&cell->plot_state());
    const AxisState& a = cell->axis(AxisSlot::X1);
    differs.push_back(a.min() != (*source)->axis(AxisSlot::X1).min() ||
                      a.max() != (*source)->axis(AxisSlot::X1).max());
  }
  link_x_axes(states, static_cast<std::size_t>(source - cells.begin()));
  ChangedAxes followed;
  followed.set(x1);
  bool moved = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!differs[i]) continue;
    cells[i]->report_user_change(followed);  // their axes-changed handlers hear of it
    moved = true;
  }
  // The cells drawn before the change show it on the next frame.
  if (moved) gui::detail::frame_context().request_frame_within(0);
}

}  // namespace trazzo::plot
