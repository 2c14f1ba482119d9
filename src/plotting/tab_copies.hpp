#pragma once
// Copies and moves of plot tabs. A copy captures the source as the document record a workspace
// file holds, in memory, and builds a new tab from it as a load does; the copies draw from the
// same file rows as the source. A move to another book moves the tab's record, and the binder
// its items. UI thread only; failures are logged.

#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/containers.hpp"
#include "plotting/tab_document.hpp"

namespace trazzo::plotting {

// "{base} Copy", else "{base} Copy 2", "{base} Copy 3", ... whichever is not taken.
std::string copy_label(const std::vector<std::string>& taken, const std::string& base);
// `base`, else "{base} 2", "{base} 3", ...
std::string moved_label(const std::vector<std::string>& taken, const std::string& base);

// A new plot tab at the end of `bar` built from `plot`; none when the tab has no grid.
std::shared_ptr<PlotTab> recreate_plot_in_tab_bar(gui::TabBar& bar, const document::Tab& plot,
                                                  const std::string& label,
                                                  std::optional<ImVec4> book_color,
                                                  std::optional<std::size_t> color_index,
                                                  const FileUids& files);

void duplicate_plot(gui::Tab& plot_tab);
void duplicate_book(gui::Tab& book);
void move_plot_to_book(gui::Tab& plot_tab, gui::Tab& destination_book);

}  // namespace trazzo::plotting
