#pragma once
// The modal progress window of long sidebar operations ("Loading Files...", "Loading
// series..."): a status line and a bar with its whole percentage. UI thread only.

#include <functional>
#include <string>
#include <string_view>

namespace trazzo::sidebar {

inline constexpr std::string_view loading_files_title = "Loading Files...";
inline constexpr std::string_view loading_series_title = "Loading series...";

// Opens the window titled `title` when it is not open, then shows the text and fraction. With
// `on_cancel`, the window has a "Cancel" button that calls it.
void show_progress_window(std::string_view title, const std::string& text, float fraction,
                          std::function<void()> on_cancel = {});
void close_progress_window(std::string_view title);

}  // namespace trazzo::sidebar
