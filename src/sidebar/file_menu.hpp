#pragma once
// The right-click menus of file headers and series rows, and exporting a file.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace trazzo::files {
struct FileModel;
}

namespace trazzo::sidebar {

class FileWidget;
class SeriesWidget;

void show_file_context_menu(FileWidget& file);
void show_series_context_menu(SeriesWidget& row);

// Renames a file's display name; blank names change nothing.
void rename_file(FileWidget& file, const std::string& new_name);

// "csv" or "parquet": asks for a path, then writes on a worker and reports with a toast.
void show_export_file_dialog(FileWidget& file, const std::string& fmt);
// The path the user chose, with ".fmt" appended unless it already ends so (any case).
std::filesystem::path export_target(const std::filesystem::path& chosen, const std::string& fmt);

}  // namespace trazzo::sidebar
