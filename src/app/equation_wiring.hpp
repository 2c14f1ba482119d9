#pragma once
// Where equation channels meet the plot tabs: when a channel's column is recomputed, the lines
// plotted from it in every plot tab are re-pointed at the new data.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/appearance.hpp"
#include "gui/containers.hpp"

namespace trazzo::sidebar {
class FileWidget;
}

namespace trazzo::app {

// Lends the equation channels the plot tabs under `book_bar` and the equation dialog the
// colours of `appearance`.
void wire_equation_channels(const gui::Appearance& appearance, std::weak_ptr<gui::TabBar> book_bar);

// Re-points every line plotted from these columns of `file`, in every plot tab under
// `book_bar`, at the file's current data: the lines are found on the UI thread, their
// pyramids built on the calling thread (not the UI thread), and the new data installed on
// the UI thread with the tabs' downsampling passes and content notifications. A line that
// fails is logged and keeps its data. Lines of a renamed column (old, new) follow it: they
// read the new column from then on and keep their legend labels.
void refresh_plotted(
    const std::weak_ptr<gui::TabBar>& book_bar, const std::shared_ptr<sidebar::FileWidget>& file,
    const std::vector<std::string>& columns,
    const std::optional<std::pair<std::string, std::string>>& renamed = std::nullopt);

}  // namespace trazzo::app
