#pragma once
// Exporting a plot tab as an SVG file: the tab is read on the UI thread, the document is drawn
// and written on a worker thread "svg_export", and a toast reports the outcome.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "export/svg_render.hpp"

namespace trazzo::gui {
class Viewport;
}
namespace trazzo::plotting {
class SubplotWidget;
}

namespace trazzo::exporting {

// A file name made safe: each of < > : " / \ | ? * becomes "_", spaces and dots are stripped
// from both ends, at most 100 characters (whole UTF-8 characters), "Plot" when nothing is left.
std::string sanitize_filename(std::string_view name);

// The folder exported images go to: the preference "screenshot_folder" when set, else
// "Trazzo" in the home folder.
std::filesystem::path screenshot_folder();

// "<name>_<YYYYmmdd_HHMMSS>.svg" with the name made safe, in local time.
std::string svg_file_name(std::string_view plot_name, std::chrono::system_clock::time_point when);

// The tab's name as the user sees it: "<book> - <plot tab>".
std::string plot_tab_name(const plotting::SubplotWidget& subplot);

// Draws the document and writes it in one step (a temporary file renamed over the target).
// Throws what drawing or writing throws.
void write_svg(const SubplotSnapshot& snapshot, const std::filesystem::path& path, bool embed_font = true);

// The automatic target: the screenshot folder (created when missing; the working folder when
// it cannot be), named after the plot tab and the time.
std::filesystem::path automatic_svg_path(std::string_view plot_name);

// UI thread. Reads the tab and returns; the worker draws and writes the file to `path` (the
// automatic one when none) and shows "SVG saved to <path>" or "SVG export failed: <reason>".
// No tab gives the failure toast at once.
void export_svg_with_notification(const plotting::SubplotWidget* subplot, const gui::Viewport& viewport,
                                  std::optional<std::filesystem::path> path = std::nullopt);

}  // namespace trazzo::exporting
