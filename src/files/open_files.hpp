#pragma once
// Opening and closing files in the program's live document (document/model.hpp): a file's record
// comes first, with its data in the file store under the record's uid; the views that show a
// file (a sidebar row) follow its record's FileAdded, FileDataReplaced and FileRemoved. UI
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/document.hpp"
#include "files/file_model.hpp"

namespace trazzo::files {

// A file's channels: the columns of its table (a lazy file's preview) after the time column.
std::vector<std::string> channels_of(const FileModel& model);

// Puts `model` in the file store under `uid` and adds the file's record, named `label`, at the
// end of the live document's files: its channels, row count and source path are the model's.
// Gives the uid. The program's one way to open a file, with a window or without: a sidebar shows
// the file once its record is there.
document::Id open_file(std::string label, FileModelPtr model,
                       document::Id uid = document::new_id());
// Replaces the data of open file `uid` in the store and tells it through the live document
// (FileDataReplaced), writing the record's channels when they changed; nothing for a file that is
// no longer open. The one way a file's data is replaced: its views take the new data from the
// event.
void replace_file_data(document::Id uid, FileModelPtr model);
// The live form of it: a live stream's newest table becomes the table of its file's model in
// place (the stream keeps its model), the record's row count follows, and the change is told
// the same way; nothing once the file is closed or holds other data.
void replace_live_table(document::Id uid, const std::shared_ptr<FileModel>& model,
                        data::DatasetPtr table);
// Takes the records of open files out of the live document in one go, and their data out of the
// store; a uid the document no longer holds is passed over.
void close_files(const std::vector<document::Id>& uids);
// What a closed file was, for the lines still plotted from it (their records keep its uid): its
// name and where its data came from (FileModel::data_source). None for a uid never closed.
struct ClosedFile {
  std::string label;
  std::optional<std::filesystem::path> source;
};
std::optional<ClosedFile> closed_file(document::Id uid);
// Closes files at the user's word (a file's menu, an add-on): as close_files, and then the
// workspace has unsaved changes and the memory they held goes back to the system soon.
void close_files_by_user(const std::vector<document::Id>& uids);

}  // namespace trazzo::files
