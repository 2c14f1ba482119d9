#include "workspace/rewrite.hpp"

#include <optional>
#include <string>

#include "document/model.hpp"
#include "files/file_store.hpp"

namespace trazzo::workspace {

WorkspaceSnapshot snapshot_of_loaded(const LoadedWorkspace& loaded) {
  document::Model model;
  std::vector<document::Id> files;
  FileUidsById uids;
  for (const LoadedFile& file : loaded.files) {
    const document::Id uid = model.add_file(file.record);
    files::file_store().put(uid, file.model);
    files.push_back(uid);
    if (!file.record.id.empty()) uids.emplace(file.record.id, uid);
  }
  std::vector<CarriedFile> carried;
  for (const UnrestoredFile& file : loaded.unrestored) carried.push_back(file.file);
  for (const document::Book& read : loaded.manifest.plot_books) {
    // The book as read, a field added to it kept with the rest, holding its tabs as loaded.
    document::Book book = read;
    if (!book.plots) book.plots.emplace();
    for (document::Tab& tab : *book.plots) {
      const document::Tab read_tab = std::move(tab);
      tab = document::tab_as_loaded(read_tab, uids);
      carry_unrestored_series(
          read_tab, uids,
          [&tab] {
            std::vector<document::Id> cells;
            for (const document::Cell& cell : tab.grid->plots) cells.push_back(cell.uid);
            return cells;
          },
          carried);
    }
    model.add_book(std::move(book));
  }
  WorkspaceSnapshot snapshot =
      snapshot_of(model, files, {}, std::move(carried), loaded.manifest.ui_state);
  files::file_store().erase(files);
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
