#pragma once
// Where the add-on runtime's Python comes from. On Linux the program links Debian's
// libpython3.11. On Windows it links python311.dll lazily (delay-loaded), so that the program
// starts without it: before the interpreter's first call, load_python_runtime() looks for the
// DLL in the folder the preference "addons_python_folder" names, then beside the program,
// and binds every import to it.

#include <filesystem>
#include <string>
#include <vector>

namespace trazzo::addons {

// The folders searched for python311.dll, in order.
std::vector<std::filesystem::path> python_search_folders();

// What the user reads when there is no python311.dll: where the program looked, by the label
// of the Preferences field that names the folder, and what to install.
inline constexpr const char* python_missing_reason =
    "no python311.dll beside the program or in the folder of Settings > Preferences > Misc > "
    "\"Add-ons Python\": install CPython 3.11 (64-bit) with NumPy";

// Whether one of python_search_folders() holds python311.dll (always on Linux); it is not
// loaded.
bool python_runtime_found();

// Loads the Python runtime (nothing to do on Linux); returns the folder it came from (empty
// on Linux). Throws InterpreterError, saying what to install, when it is not there.
std::filesystem::path load_python_runtime();

// The running program's own file.
std::filesystem::path program_path();

}  // namespace trazzo::addons
