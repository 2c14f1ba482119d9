#pragma once
// The program's own open-files dialog, for machines without a native one (and for tests): a
// modal window listing the folders and files of one folder, with the folder's path, the
// request's filters, multiple selection (Ctrl-click), "Open" and "Cancel". UI thread only.

#include <memory>

#include "gui/window.hpp"
#include "platform/file_dialog.hpp"

namespace trazzo::gui {

// `done` runs on the UI thread with the chosen files in the listed order, or with none when
// the user cancels (button, close button or Escape).
std::shared_ptr<Window> show_open_files_window(const platform::OpenFilesRequest& request, platform::FilesChosen done);

// Whether a file name matches one of the filter's extensions (compared without regard to case).
bool matches_filter(const std::filesystem::path& file, const platform::FileFilter& filter);

// The program's dialog behind the native dialogs' interface; its answer comes on the UI thread.
class InProgramOpenFilesDialog : public platform::OpenFilesDialog {
 public:
  void open_files(const platform::OpenFilesRequest& request, platform::FilesChosen done) override;
};

}  // namespace trazzo::gui
