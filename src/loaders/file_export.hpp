#pragma once
// Writing an open file's data to a CSV or Parquet file.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/file_model.hpp"

namespace trazzo::loaders {

// Writes the file's whole data (a "time" column, then one per (column, name) of `columns`,
// under the name) to `path`, as Parquet for ".parquet" and as CSV otherwise; a lazy file
// writes its whole data. Throws on failure. Any thread: take the names on the UI thread.
void export_file_data(const files::FileModel& model,
                      const std::vector<std::pair<std::string, std::string>>& columns,
                      const std::filesystem::path& path);

}  // namespace trazzo::loaders
