#pragma once
// Whole data files dropped on a plot tab's grid: file rows dragged from the sidebar are
// spread over the tab's cells at once, files dropped from the desktop after the loading
// queue has loaded them. A tab without a template gives each cell the dropped files' copies
// of the columns the cell already shows. Every drop of files is ONE batch: one progress
// window, one pass of follow-up work, one undo step.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "document/document.hpp"
#include "gui/item.hpp"
#include "plotting/drops/series_drop.hpp"

namespace trazzo::plotting {

// The data columns of an open file, in the order its rows show them.
std::vector<std::string> file_columns(document::Id file);

// Said when files are dropped on a tab that has neither a template nor plotted series to match.
inline constexpr const char* nothing_to_match_text =
    "A file dropped on a plot tab is spread by the tab's template, or joins the series the tab "
    "already plots; this tab has neither. Drag series rows onto a plot cell, or load a template "
    "on the tab first.";

struct ColumnMatch {
  std::vector<DropPair> drops;
  // By column: (plotted column, file) pairs for which the file has no such channel. By template:
  // the template's series names that select no column of a file, summed over the files.
  std::size_t unmatched = 0;
  // The template the files were spread by; none when they joined the columns already plotted.
  std::optional<std::string> template_name;
  // The tab names a template that cannot be read: nothing is dropped and nothing is said.
  bool template_missing = false;
};

// For each cell of the tab in order, the distinct columns its series show (by original
// column name), and for each such column and each file in order, that file's channels of the
// column.
ColumnMatch collect_column_match_drops(const PlotTab& subplot,
                                       const std::vector<document::Id>& files);

struct FileDropServices {
  // A tab with a template name spreads dropped files by its template: the shell's pairing of
  // the files' channels with cells. None for a tab without a template name: the files then
  // join the cells that show their columns.
  std::function<std::optional<ColumnMatch>(PlotTab& subplot,
                                           const std::vector<document::Id>& files)>
      by_template;
};
// Every hook above, for the wiring test; a hook added to FileDropServices goes here too.
constexpr auto hooks_of(std::type_identity<FileDropServices>) {
  return std::tuple{core::hook("by_template", &FileDropServices::by_template)};
}

// The undo step's name for a batch from these files: one file's label, else "{n} Files".
std::string files_source_label(const std::vector<document::Id>& files);

// Open files dropped on the tab (sidebar file rows dragged there). `on_done` runs exactly once,
// when the drop is over.
void handle_sidebar_files_drop(PlotTab& subplot, const std::vector<document::Id>& files,
                               std::function<void()> on_done = {});

// The grid's drop target: open files dragged from the sidebar, desktop files ("file") and dropped
// text taken as paths ("text").
void on_file_drop_to_subplots(PlotTab& subplot, const gui::DropData& drop);

// Makes every plot tab's grid a target for files and each of its cells a target for series
// dragged from the sidebar or another cell (PlotTabParts); the program calls it at start.
void install_tab_drops();

}  // namespace trazzo::plotting
