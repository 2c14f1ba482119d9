#include "workspace/rewrite.hpp"

#include <map>
#include <string>

namespace trazzo::workspace {

namespace {

// What a series names its file by after the save: a restored file's new id, or the place of a
// carried file among the carried ones.
struct FileNames {
  std::map<std::string, std::string> restored;
  std::map<std::string, std::size_t> carried;
};

void rename_files_in_series(std::vector<document::Book>& books, const FileNames& names) {
  for (auto& book : books) {
    if (!book.plots) continue;
    for (auto& plot : *book.plots) {
      if (!plot.grid) continue;
      for (auto& cell : plot.grid->plots)
        for (auto& series : cell.series) {
          if (!series.file_id) continue;
          if (const auto it = names.restored.find(*series.file_id); it != names.restored.end())
            series.file_id = it->second;
          else if (const auto kept = names.carried.find(*series.file_id);
                   kept != names.carried.end())
            series.carried_file = kept->second;
        }
    }
  }
}

}  // namespace

WorkspaceSnapshot snapshot_of_loaded(const LoadedWorkspace& loaded) {
  WorkspaceSnapshot snapshot;
  FileNames names;
  for (const LoadedFile& file : loaded.files) {
    const std::size_t n = snapshot.files.size();
    snapshot.files.push_back(
        {n, file.record.filename, file.model, file.record.folder, file.record.channel_names});
    names.restored.emplace(file.record.id, file_id(n));
  }
  for (const UnrestoredFile& file : loaded.unrestored) {
    const auto id = file.file.record.find("id");
    if (id != file.file.record.end() && id->is_string())
      names.carried.emplace(id->get<std::string>(), snapshot.carried.size());
    snapshot.carried.push_back(file.file);
  }
  snapshot.plot_books = loaded.manifest.plot_books;
  rename_files_in_series(snapshot.plot_books, names);
  snapshot.ui_state = loaded.manifest.ui_state;
  if (loaded.manifest.created_at.is_string() && loaded.manifest_written != 0)
    snapshot.saved_at = {loaded.manifest.created_at.get<std::string>(), loaded.manifest_written};
  return snapshot;
}

LoadedWorkspace rewrite_workspace(const std::filesystem::path& source,
                                  const std::filesystem::path& target) {
  LoadedWorkspace loaded = read_workspace(source);
  write_workspace(snapshot_of_loaded(loaded), target);
  return loaded;
}

}  // namespace trazzo::workspace
