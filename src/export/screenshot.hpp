#pragma once
// PNG screenshots of the active plot tab's plot area, and the pieces the vector export shares
// with them: the plot area's place in the window, the screenshot theme and the wait for
// freshly rendered frames. A screenshot prepares the window on the UI thread (tooltips and
// toasts hidden, screenshot theme on) and does the rest on a capture thread: it waits until
// the prepared window has been drawn (in another theme, with the plot tab baked in it, as the
// window shows it at rest), reads one presented frame, switches the theme back,
// crops the frame, copies it to the clipboard and saves it as a PNG file.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "gui/image.hpp"

namespace trazzo::gui {
class Appearance;
class TabBar;
class Viewport;
}  // namespace trazzo::gui

namespace trazzo::exporting {

// What screenshots and exports reach of the running program; set once by the main window.
struct ExportServices {
  gui::Viewport* viewport = nullptr;
  gui::Appearance* appearance = nullptr;
  std::function<std::shared_ptr<gui::TabBar>()> plot_book_tab_bar;
  // Hides (false) or shows again (true) the tooltips of the screenshot buttons. UI thread.
  std::function<void(bool)> show_screenshot_tooltips;
};
// Every hook above, for the wiring test; a hook added to ExportServices goes here too.
constexpr auto hooks_of(std::type_identity<ExportServices>) {
  return std::tuple{
      core::hook("viewport", &ExportServices::viewport),
      core::hook("appearance", &ExportServices::appearance),
      core::hook("plot_book_tab_bar", &ExportServices::plot_book_tab_bar),
      core::hook("show_screenshot_tooltips", &ExportServices::show_screenshot_tooltips)};
}

// The plot area of the active plot tab in window pixels, origin top left.
struct PlotAreaBounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PlotAreaBounds&) const = default;
};

// The plot area of the selected plot tab of the selected book, with the name
// "<book> - <plot tab>"; without an area the best single name known ("Plot", the book's name,
// "Plot 1" or the plot tab's name), the reason logged as a warning. UI thread.
std::pair<std::optional<PlotAreaBounds>, std::string> get_plot_area_bounds(
    const gui::TabBar* plot_book_tab_bar);

// Switches to the theme of the preference "screenshot_theme" when it names an available theme
// other than the current one, and returns the theme to switch back to; else none. The user's
// own theme preference is never changed. UI thread.
std::optional<std::string> apply_screenshot_theme(gui::Appearance& appearance);
// Switches back to `theme_id`; nothing for none. UI thread.
void restore_theme(gui::Appearance& appearance, const std::optional<std::string>& theme_id);
// The same from a worker, through the UI thread; a failure is logged.
void restore_theme_from_worker(const std::optional<std::string>& theme_id) noexcept;

// Any thread but the UI thread: blocks until `frames` more frames have been drawn, or
// `timeout` has passed (a warning, not a failure), asking the frame loop for frames meanwhile.
void wait_for_frames(gui::Viewport& viewport, int frames = 2,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

// Any thread but the UI thread: a frame presented after the call, read back whole (framebuffer
// read-back is on only meanwhile). Throws std::runtime_error
// "[screenshot] no frame was presented to capture" when none comes within `timeout`.
std::shared_ptr<const gui::Image> grab_framebuffer(
    gui::Viewport& viewport, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

// The part of `frame` under `bounds`; rows or columns outside the frame are left out.
gui::Image crop(const gui::Image& frame, const PlotAreaBounds& bounds);

// UI thread, from the screenshot button: prepares the window and starts the capture thread;
// the outcome reaches the user as a toast and on the clipboard.
void take_screenshot();

}  // namespace trazzo::exporting
