#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "equations/equation.hpp"

namespace trazzo::equations {

// The library file inside the per-user folder.
inline constexpr std::string_view LIBRARY_FILE_NAME = "equations.json";

// The seven built-in entries, as fresh copies.
std::vector<Equation> DEFAULT_LIBRARY();

struct LoadedLibrary {
  std::vector<Equation> equations;
  // One line per entry that could not be read (and was left out), or for a file
  // that could not be read at all (the defaults then stand in).
  std::vector<std::string> warnings;
};

// Reads folder/equations.json. A missing file gives the defaults; an unreadable
// file gives the defaults with a warning; an unreadable entry is left out with a
// warning while the other entries load. Never throws for the file's content.
LoadedLibrary load_library(const std::filesystem::path& folder);

// Writes the library through a temporary file renamed over folder/equations.json,
// creating the folder when needed. Throws std::filesystem::filesystem_error; the
// previous file then stays as it was.
void save_library(const std::vector<Equation>& equations, const std::filesystem::path& folder);

// eq as a library entry: its bindings become hints, its inputs empty.
Equation library_entry(const Equation& eq);

// Binds each variable to a column of the target file, from its hint or its own
// name, ignoring case; variables that find no column are left out.
OrderedMap<std::string> auto_bind(std::span<const std::string> variables,
                                  const OrderedMap<std::string>& hints,
                                  std::span<const std::string> columns);

// count new variable names "A".."Z", "A2".."Z2", ... that are not taken.
std::vector<std::string> letter_names(int count, std::span<const std::string> taken = {});

// A valid variable name made from a column name, not among taken.
std::string suggest_variable_name(std::string_view column, std::span<const std::string> taken = {});

}  // namespace trazzo::equations
