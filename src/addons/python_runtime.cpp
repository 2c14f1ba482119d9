#include "addons/python_runtime.hpp"

#include "addons/interpreter.hpp"
#include "core/preferences.hpp"
#include "core/utf8_path.hpp"

#ifdef _WIN32
#include <windows.h>

// MinGW's delay-load helper (libdelayimp): binds every import of a delay-loaded DLL at once,
// the data imports (Py_None and the exception types) too, which a call-by-call binding misses.
extern "C" HRESULT WINAPI __HrLoadAllImportsForDll(LPCSTR dll_name);
#endif

namespace trazzo::addons {

std::filesystem::path program_path() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("trazzo") : self;
#endif
}

std::vector<std::filesystem::path> python_search_folders() {
  std::vector<std::filesystem::path> folders;
  const auto chosen = core::preferences().get("addons_python_folder", "");
  if (chosen.is_string() && !chosen.get<std::string>().empty())
    folders.push_back(core::path_from_utf8(chosen.get<std::string>()));
  folders.push_back(program_path().parent_path());
  return folders;
}

bool python_runtime_found() {
#ifdef _WIN32
  for (const auto& folder : python_search_folders())
    if (std::filesystem::is_regular_file(folder / "python311.dll")) return true;
  return false;
#else
  return true;
#endif
}

std::filesystem::path load_python_runtime() {
#ifdef _WIN32
  static const std::filesystem::path loaded_from = [] {
    for (const auto& folder : python_search_folders()) {
      const auto dll = folder / "python311.dll";
      if (!std::filesystem::is_regular_file(dll)) continue;
      if (!LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) continue;
      if (FAILED(__HrLoadAllImportsForDll("python311.dll"))) continue;
      return folder;
    }
    return std::filesystem::path();
  }();
  if (loaded_from.empty()) throw InterpreterError(python_missing_reason);
  return loaded_from;
#else
  return {};
#endif
}

}  // namespace trazzo::addons
