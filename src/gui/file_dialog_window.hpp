#pragma once
// The program's own file dialogs, for machines without a native one (and for tests): a modal
// window listing the folders and files of one folder, with the folder's path and the request's
// filters; opening has multiple selection (Ctrl-click, held while the user browses other
// folders), "Open" and "Cancel", choosing a folder lists folders only and has "Select" (the
// folder shown) and "Cancel", saving has a file name field, "Save" and "Cancel". UI thread only.

#include <functional>
#include <memory>

#include "gui/window.hpp"
#include "platform/file_dialog.hpp"

namespace trazzo::gui {

// `done` runs on the UI thread with the chosen files (folder by folder, each in the listed
// order), or with none when the user cancels (button, close button or Escape).
std::shared_ptr<Window> show_open_files_window(const platform::OpenFilesRequest& request,
                                               platform::FilesChosen done);
// `done` runs on the UI thread with the one path to write, or with none when the user cancels.
// A name that lacks the chosen type's extension gets it; replacing an existing file is asked
// for first.
std::shared_ptr<Window> show_save_file_window(const platform::SaveFileRequest& request,
                                              platform::FilesChosen done);

// Whether a file name matches one of the filter's extensions (compared without regard to case).
bool matches_filter(const std::filesystem::path& file, const platform::FileFilter& filter);

// Asks whether the existing `file` may be replaced ("Replace" or "Cancel"); `replace` runs
// only after a yes.
std::shared_ptr<Window> ask_to_replace(const std::filesystem::path& file,
                                       std::function<void()> replace);

// The program's dialogs behind the native dialogs' interface; their answers come on the UI thread.
class InProgramFileDialog : public platform::FileDialog {
 public:
  void open_files(const platform::OpenFilesRequest& request, platform::FilesChosen done) override;
  void save_file(const platform::SaveFileRequest& request, platform::FilesChosen done) override;
};

}  // namespace trazzo::gui
