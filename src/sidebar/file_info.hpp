#pragma once
// The lines of a file header's information tooltip: name, kind of table, size, columns,
// start time, and the modification time and path (or a live stream's source and zone).

#include <string>
#include <vector>

namespace trazzo::gui {
class Tooltip;
}

namespace trazzo::sidebar {

class FileWidget;

// Touches the disk at most once per file and path (the status is cached on the widget).
std::vector<std::string> file_info_lines(FileWidget& file);
// Fills the information tooltip: 220 pixels wide, one wrapped text per line.
void add_info_lines(gui::Tooltip& tooltip, FileWidget& file);

}  // namespace trazzo::sidebar
