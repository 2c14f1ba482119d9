#include "platform/file_dialog.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shobjidl.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "platform/thread.hpp"

namespace trazzo::platform {

namespace {

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The owner window named by parent_window_id ("hwnd:<hex>"), or none.
HWND owner_of(const std::string& parent) {
  if (!parent.starts_with("hwnd:")) return nullptr;
  return reinterpret_cast<HWND>(
      static_cast<std::uintptr_t>(std::stoull(parent.substr(5), nullptr, 16)));
}

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

// Labels and patterns of the filters ("*.csv;*.txt"); Windows compares names without case.
struct FilterSpecs {
  std::vector<std::wstring> labels, patterns;
  std::vector<COMDLG_FILTERSPEC> specs;
  explicit FilterSpecs(const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
      std::wstring pattern;
      for (const auto& extension : filter.extensions) {
        if (!pattern.empty()) pattern += L';';
        pattern += extension == "*" ? L"*.*" : L"*." + wide(extension);
      }
      labels.push_back(wide(filter.label));
      patterns.push_back(pattern);
    }
    for (std::size_t i = 0; i < labels.size(); ++i)
      specs.push_back({labels[i].c_str(), patterns[i].c_str()});
  }
};

std::filesystem::path path_of(IShellItem* item) {
  PWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return {};
  std::filesystem::path path(name);
  CoTaskMemFree(name);
  return path;
}

void set_folder(IFileDialog* dialog, const std::string& location) {
  if (location.empty()) return;
  // The home folder of Windows is the user profile (HOME is seldom set there).
  const bool in_home = location == "~" || location.starts_with("~/");
  const std::filesystem::path folder =
      in_home
          ? core::home_folder() /
                std::filesystem::path(std::u8string(
                    location.begin() + std::min<std::size_t>(2, location.size()), location.end()))
          : std::filesystem::path(std::u8string(location.begin(), location.end()));
  IShellItem* item = nullptr;
  if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(&item)))) {
    dialog->SetFolder(item);
    item->Release();
  }
}

// One dialog, shown on a thread of its own (COM's single-threaded apartment) so that the
// program's window keeps drawing; the owner window stays disabled while it is open.
std::vector<std::filesystem::path> run_dialog(bool save, const std::string& title,
                                              const std::string& location, const std::string& name,
                                              bool multiple, bool folders,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& parent) {
  std::vector<std::filesystem::path> chosen;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    return chosen;
  {
    Released<IFileDialog> dialog;
    const HRESULT made =
        save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, reinterpret_cast<void**>(&dialog.p))
             : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.p));
    if (SUCCEEDED(made)) {
      FILEOPENDIALOGOPTIONS options = 0;
      dialog.p->GetOptions(&options);
      options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
      if (save) options |= FOS_OVERWRITEPROMPT;
      if (!save && multiple) options |= FOS_ALLOWMULTISELECT;
      if (folders) options |= FOS_PICKFOLDERS;
      dialog.p->SetOptions(options);
      if (!title.empty()) dialog.p->SetTitle(wide(title).c_str());
      const FilterSpecs specs(folders ? std::vector<FileFilter>{} : filters);
      if (!specs.specs.empty())
        dialog.p->SetFileTypes(static_cast<UINT>(specs.specs.size()), specs.specs.data());
      set_folder(dialog.p, location);
      if (save && !name.empty()) dialog.p->SetFileName(wide(name).c_str());
      if (SUCCEEDED(dialog.p->Show(owner_of(parent)))) {
        if (save) {
          Released<IShellItem> item;
          if (SUCCEEDED(dialog.p->GetResult(&item.p))) chosen.push_back(path_of(item.p));
        } else {
          Released<IShellItemArray> items;
          auto* open = static_cast<IFileOpenDialog*>(dialog.p);
          DWORD count = 0;
          if (SUCCEEDED(open->GetResults(&items.p)) && SUCCEEDED(items.p->GetCount(&count))) {
            for (DWORD i = 0; i < count; ++i) {
              Released<IShellItem> item;
              if (SUCCEEDED(items.p->GetItemAt(i, &item.p))) chosen.push_back(path_of(item.p));
            }
          }
        }
      }
    } else {
      core::debug_logger().warning("the Windows file dialog is not available ({:#x})",
                                   static_cast<unsigned long>(made));
    }
  }
  CoUninitialize();
  std::erase_if(chosen, [](const auto& path) { return path.empty(); });
  return chosen;
}

class WindowsDialog : public FileDialog {
 public:
  ~WindowsDialog() override {
    std::lock_guard lock(mutex_);
    workers_.clear();  // joins: a dialog still open keeps its thread until the user closes it
  }
  void open_files(const OpenFilesRequest& request, FilesChosen done) override {
    start([request, done = std::move(done)] {
      done(run_dialog(false, request.title, request.default_location, {},
                      request.allow_multiple_files, request.folders, request.filters,
                      request.parent_window));
    });
  }
  void save_file(const SaveFileRequest& request, FilesChosen done) override {
    start([request, done = std::move(done)] {
      done(run_dialog(true, request.title, request.default_location, request.current_name, false,
                      false, request.filters, request.parent_window));
    });
  }

 private:
  void start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    workers_.push_back(
        start_thread("file dialog", [body = std::move(body)](std::stop_token) { body(); }));
  }
  std::mutex mutex_;
  std::vector<std::jthread> workers_;
};

}  // namespace

std::unique_ptr<FileDialog> make_native_file_dialog() { return std::make_unique<WindowsDialog>(); }

}  // namespace trazzo::platform
