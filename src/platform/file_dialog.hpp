#pragma once
// Asynchronous open-files and save-file dialogs. The native one asks the desktop's file chooser
// portal over D-Bus where a session bus offers it (portal_file_dialog.hpp), else runs zenity as a
// child process (an argument vector, no shell) and waits for it on a worker thread; where neither
// is there the caller uses the program's own dialog, which speaks the same request.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/paths.hpp"
#include "core/utf8_path.hpp"

struct GLFWwindow;

namespace trazzo::platform {

// A named group of file extensions without dot; the extension "*" takes every file.
struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;
};

struct OpenFilesRequest {
  std::string title;
  std::string default_location;  // a folder; a leading "~" stands for the home folder
  bool allow_multiple_files = false;
  std::vector<FileFilter> filters;
  std::string parent_window{};  // the window the dialog belongs to (parent_window_id), or ""
  // Asks for folders instead of files (the filters do not apply); the dialog starts in the
  // default location, the folder the caller proposes.
  bool folders = false;
};

// Asks for one path to write to; the dialog asks before it gives an existing file.
struct SaveFileRequest {
  std::string title;
  std::string default_location;  // a folder; a leading "~" stands for the home folder
  std::string current_name;      // the file name proposed, without folder
  std::vector<FileFilter> filters;
  std::string parent_window{};  // the window the dialog belongs to (parent_window_id), or ""
  // The default location comes before the folder the program's own dialog was last used in
  // (the caller already chose the folder to propose).
  bool location_first = false;
};

// The chosen paths (one at most for a save); empty when the user cancelled. Called once, on
// whatever thread the dialog finishes on.
using FilesChosen = std::function<void(std::vector<std::filesystem::path>)>;

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Each returns at once; `done` runs when the user closes the dialog.
  virtual void open_files(const OpenFilesRequest& request, FilesChosen done) = 0;
  virtual void save_file(const SaveFileRequest& request, FilesChosen done) = 0;
};

// The two below come with the window system's library (trazzo_platform_window).
// The portal's name of an X11 window: "x11:" and the XID in hexadecimal; "" for no window.
std::string x11_parent_window(std::uint64_t xid);
// The name by which a file dialog is tied to `window`: its X11 window, or "" where it has none
// (on Wayland that would need an exported xdg-foreign handle).
std::string parent_window_id(GLFWwindow* window);

// The default location with a leading "~" turned into the home folder (the user profile on
// Windows). Inline: the program's own dialog in the item layer needs it too.
inline std::filesystem::path expand_home(std::string_view location) {
  if (location == "~" || location.starts_with("~/"))
    return core::home_folder() /
           core::path_from_utf8(location.substr(std::min<std::size_t>(2, location.size())));
  return core::path_from_utf8(location);
}

// The glob patterns of a filter: "*.csv" and "*.CSV" for "csv" (file choosers compare patterns
// case-sensitively), "*" for "*".
std::vector<std::string> glob_patterns(const FileFilter& filter);

// Separates the chosen paths in zenity's output. No canonical absolute path holds "//", so
// the separator cannot clash with any byte of a file name, newlines included.
inline constexpr std::string_view zenity_separator = "//";

// The argument vector (program name first) that asks zenity for the request.
std::vector<std::string> zenity_arguments(const std::filesystem::path& zenity,
                                          const OpenFilesRequest& request);
std::vector<std::string> zenity_arguments(const std::filesystem::path& zenity,
                                          const SaveFileRequest& request);
// The chosen paths from zenity's exit status and standard output: empty unless it exited 0.
std::vector<std::filesystem::path> parse_zenity_output(std::string_view output, int exit_status);

// zenity found on PATH, when a display is there to show it.
std::optional<std::filesystem::path> find_zenity();

class ZenityDialog : public FileDialog {
 public:
  explicit ZenityDialog(std::filesystem::path zenity) : zenity_(std::move(zenity)) {}
  // Ends the dialogs still open and waits for their workers.
  ~ZenityDialog() override;
  void open_files(const OpenFilesRequest& request, FilesChosen done) override;
  void save_file(const SaveFileRequest& request, FilesChosen done) override;

 private:
  struct Child;
  void run(const std::vector<std::string>& arguments, FilesChosen done);
  struct Run {
    std::shared_ptr<Child> child;
    std::jthread worker;
  };
  std::filesystem::path zenity_;
  std::mutex mutex_;
  std::vector<Run> runs_;
};

// The native dialog of this machine, or none when the program must use its own.
std::unique_ptr<FileDialog> make_native_file_dialog();

}  // namespace trazzo::platform
