#pragma once
// The floating results table of a plot cell's analysis module: a top-level window over the
// plot holding one table. A new table is docked in the top corner of the plot's inner area
// (top-left when the legend sits inside the plot on the right, top-right otherwise); it is laid
// out invisibly until its drawn size has settled, so it never shows at a provisional place.
// Once the user drags it, it keeps a fractional station inside the plot rectangle instead.
// All positions are Dear ImGui display coordinates.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "plot/plot_item.hpp"
#include "plotting/modules/analysis_output.hpp"

namespace trazzo::plotting {

inline constexpr float DOCK_PAD_PX = 10;
inline constexpr double MEASURE_SETTLE_S = 0.06;
inline constexpr double AWAIT_ROWS_S = 2.0;

// (fx, fy) in [0, 1]: where a window of size (w, h) at `pos` stands within `area`.
ImVec2 overlay_anchor(const gui::Rect& area, ImVec2 pos, ImVec2 size);
// The inverse: the top-left corner of a window of `size` at `anchor` within `area`.
ImVec2 overlay_pos_from_anchor(const gui::Rect& area, ImVec2 anchor, ImVec2 size);
// Where a docked item of `size` goes in the inner plot area (`content_pos`, `content_avail`):
// `DOCK_PAD_PX` from the top corner away from a legend on the right, kept inside the area
// (its left or top edge winning), moved back by `offset` (window origin to item), on whole
// pixels.
ImVec2 docked_overlay_pos(ImVec2 content_pos, ImVec2 content_avail, bool legend_on_right,
                          ImVec2 size, float top_offset = 0, ImVec2 offset = {0, 0});
// The legend is shown inside the plot, on its right side.
bool legend_on_right(const plot::Plot& plot);
// The inner plot area (axes excluded) of the last frame; the item's rect before the first.
gui::Rect inner_area(const plot::Plot& plot);
// The program window's size in pixels (unbounded without a display).
ImVec2 display_size();

struct FloatingWindowState {
  bool dragging = false;
  ImVec2 start_pos{0, 0};
  bool docked = true;
  std::optional<ImVec2> anchor;
  std::optional<ImVec2> saved_pos;
  std::optional<ImVec2> content_offset;
  ImVec2 est_size{0, 0};
  std::optional<ImVec2> measured_size;
  std::optional<ImVec2> table_full_size;
  bool measuring = true;
  std::optional<std::pair<ImVec2, double>> last_measure;  // (drawn size, first seen)
  // Since new content: the drawn size and when it was first seen, until it stood still.
  std::optional<std::pair<ImVec2, double>> content_settling;
  bool content_changed = false;
  bool awaiting_rows = false;
  double awaiting_until = 0;
};

// Hides a floating window, keeping the place the user moved it to (none while docked), and
// shows it there again.
void hide_floating(gui::Window& window, FloatingWindowState& state);
void show_floating(gui::Window& window, const FloatingWindowState& state);

class ResultsTable {
 public:
  // Builds the window over `host` (attached to the host's top ancestor). `on_right_click`
  // opens the module's settings.
  ResultsTable(plot::Plot& host, std::vector<std::string> labels,
               std::shared_ptr<const TableRows> rows, std::function<void()> on_right_click);
  ~ResultsTable();
  ResultsTable(const ResultsTable&) = delete;
  ResultsTable& operator=(const ResultsTable&) = delete;

  // New headers (the first replaced by `first_header` when given) and rows; the window is
  // resized to the new estimate and, when docked on the right and wider, kept right-aligned.
  void set_content(std::vector<std::string> labels, std::optional<std::string> first_header,
                   std::shared_ptr<const TableRows> rows,
                   const std::vector<std::string>& estimate_labels);

  // The cell's tab stops or starts being shown.
  void hide();
  void show();
  // The active theme's plot background for the table's rows (after a theme switch).
  void refresh_colors();

  // Re-places the window: docking (with the measuring protocol) or the anchored station.
  // Runs after every drawn frame of the window; `now` is the monotonic clock in seconds.
  void update_position(double now);

  // The room a docked window above the table takes (the FFT spectrum window); none: 0.
  std::function<float()> top_offset;

  const std::shared_ptr<gui::Window>& window() const { return window_; }
  const std::shared_ptr<gui::Table>& table() const { return table_; }
  const std::shared_ptr<const TableRows>& rows() const { return rows_; }
  FloatingWindowState& state() { return state_; }
  // The headers and cell texts as shown.
  std::vector<std::string> headers() const;
  TableRows shown_rows() const;

  // The drag gestures (public for tests that drive them without a mouse).
  void on_dragging(ImVec2 delta);
  void on_dragged();
  void begin_measure();
  void end_measure();

 private:
  void fill(const TableRows& rows);
  void place(ImVec2 pos);
  // Lets the pointer through the window's room around the table to the plot below.
  void pass_pointer_beside_table();
  // New content re-fits the table's columns over a frame or two: its drawn size is final once
  // it stood still a moment, and no passing size may count as the table's full size.
  bool content_settled(double now);
  ImVec2 true_table_size();
  ImVec2 table_size() const;

  plot::Plot* host_;
  std::shared_ptr<gui::Window> window_;
  std::shared_ptr<gui::Table> table_;
  std::shared_ptr<gui::Theme> measure_theme_;
  std::shared_ptr<const TableRows> rows_;
  FloatingWindowState state_;
};

}  // namespace trazzo::plotting
