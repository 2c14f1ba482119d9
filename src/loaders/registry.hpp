#pragma once
// The single entrance from the rest of the program to the file loaders: a file path goes to
// the loader that fits its extension and, where formats share an extension, its content.
// Each format the program reads is one registration in registry.cpp: its loader, its content
// check, and the libFuzzer targets (fuzz/CMakeLists.txt) that feed its readers hostile bytes.
// scripts/dump-file reads every registered format through the same choice. A new format is a
// codec folder in formats/, a loader here and one registration line; the table-driven test
// tests/loaders/format_registry_test.cpp walks them all.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/load_result.hpp"
#include "loaders/base.hpp"

namespace trazzo::loaders {

struct LoaderRegistration {
  std::string name;
  std::vector<std::string> extensions;  // lower case, with the dot
  // Tells by content whether the file is this loader's; none takes every file of its extensions.
  // Loaders with a check are asked before those without.
  std::function<bool(const std::filesystem::path&)> accepts;
  std::function<std::unique_ptr<BaseFileLoader>(const std::filesystem::path&)> make;
  // The fuzz targets that read this format's files, by the name scripts/fuzz runs them under.
  std::vector<std::string> fuzz_targets = {};
};

template <class Loader>
std::unique_ptr<BaseFileLoader> make_loader(const std::filesystem::path& path) {
  return std::make_unique<Loader>(path);
}

// The loaders of the program, one line each, in registry.cpp.
const std::vector<LoaderRegistration>& registered_loaders();

// The registration that reads the file: the first of its extension whose content check takes
// it, else the first of its extension without a check. Throws as get_loader.
const LoaderRegistration& find_loader(const std::filesystem::path& file_path,
                                      const std::vector<LoaderRegistration>& loaders);

// What opens a file that reads as a text table under another extension (": it looks like a
// text table; save or rename it as .csv to open it", with the `sep=` line its separator needs,
// or how to save a table of columns lined up with spaces), or a weather file under another
// extension (rename it as .epw); empty for any other file.
std::string text_table_step(const std::filesystem::path& file_path);

// A new loader for the file. Throws UnsupportedFileType ("Unsupported file type: .ext") for an
// unknown extension, std::invalid_argument ("Unsupported .ext file format: <path>") when no
// loader of a known extension accepts the content; either followed by the text_table_step.
struct UnsupportedFileType : std::invalid_argument {
  UnsupportedFileType(const std::string& reason, std::string step);
  std::string text_table_step;  // its text ends with it
};
std::unique_ptr<BaseFileLoader> get_loader(const std::filesystem::path& file_path);
// The same choice among `loaders`.
std::unique_ptr<BaseFileLoader> get_loader(const std::filesystem::path& file_path,
                                           const std::vector<LoaderRegistration>& loaders);

// get_loader, then load.
LoadOutcome load_file(const std::filesystem::path& file_path);

}  // namespace trazzo::loaders
