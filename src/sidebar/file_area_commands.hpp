#pragma once
// Commands over the file rows of the sidebar tree: sorting them by name, and closing in one go
// every data file that no plot uses. UI thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/item.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::sidebar {

inline constexpr std::string_view purge_title = "Purging Unused Files...";
// What "Purge Unused Data Files" does, for its menu entry's tooltip.
inline constexpr std::string_view purge_help =
    "Free memory by closing every data file in the sidebar that isn't used by any plot. Files "
    "referenced by a plot "
    "are kept.";

// Puts the file rows in order of their lower-cased names (code point order, stable), the other
// items of the area first, then brings each group's files together again.
void sort_file_area(gui::Item& file_area, bool ascending = true);

// The file rows that some plot shows a series of.
using UsedFiles = std::function<std::vector<std::shared_ptr<FileWidget>>()>;
// Told after each closed file: the fraction done and "Purged i / n files".
using PurgeProgress = std::function<void(float fraction, const std::string& status)>;

// Closes every file row of the area that `used` does not name, behind the progress window
// (or `progress` when given), then refreshes the selection and trims the process's memory.
// Returns how many files were closed.
std::size_t purge_unused_files(gui::Item& file_area, const UsedFiles& used,
                               PurgeProgress progress = {});

}  // namespace trazzo::sidebar
