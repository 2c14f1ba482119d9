#pragma once
// Exporting a plot tab as an SVG file on a worker thread "svg_export": the window is switched
// to the screenshot theme when one is set, the tab is read on the UI thread, the document is
// drawn and written on the worker, copied to the clipboard, and a toast reports the outcome.

#include <filesystem>
#include <memory>
#include <string>

#include "export/output_files.hpp"
#include "export/svg_render.hpp"

namespace trazzo::plotting {
class PlotTab;
}

namespace trazzo::exporting {

// The tab's name as the user sees it: "<book> - <plot tab>".
std::string plot_tab_name(const plotting::PlotTab& subplot);

// Draws the document and writes it in one step (a temporary file renamed over the target).
// Throws what drawing or writing throws.
void write_svg(const SubplotSnapshot& snapshot, const std::filesystem::path& path,
               bool embed_font = true);

// Any thread. Exports `subplot` under the automatic name in the screenshot folder and shows
// "SVG saved to <path>" (with " and copied to clipboard" when the copy worked) or
// "SVG export failed: <reason>"; a tab that no longer exists is "No active plot to export".
void export_svg_with_notification(std::weak_ptr<plotting::PlotTab> subplot);

}  // namespace trazzo::exporting
