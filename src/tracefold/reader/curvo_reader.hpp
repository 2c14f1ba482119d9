// The program's reader of .curvo result files over Tracefold's C interface: the column
// layout of a run from call-tree metadata alone, and the reading of named columns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/mapped_file.hpp"
#include "tracefold/tracefold.h"

namespace trazzo::tracefold::reader {

inline constexpr std::string_view TIME_COL = "Time";

class CurvoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Child positions from the root call to a call; empty for the root itself.
using CallPath = std::vector<int>;

struct CURVOLayout {
  int run_index = 0;
  CallPath time_path;
  std::vector<std::pair<std::string, CallPath>> columns;  // in column order
  std::int64_t n_rows = 0;
  std::optional<std::int64_t> created;  // seconds since 1970-01-01 UTC
  std::optional<std::int64_t> modified;
};

// A read column: the time column holds 64-bit floats, every data column 32-bit floats.
struct CurvoColumn {
  std::string name;
  std::variant<std::vector<double>, std::vector<float>> values;
};

// Held from before a result file is opened until after it is closed; re-entrant, one for
// the whole process.
std::recursive_mutex& curvo_lock();

// An open result file (read-only), holding the process-wide lock for its whole life.
class CurvoFile {
 public:
  explicit CurvoFile(const std::filesystem::path& path);
  // The file at `path` read through `taken` alone, the bytes of a read as found of it
  // (platform::read_as_found): the library takes every byte it reads from that read's mapping
  // and opens no file itself. None (the file could not be mapped) fails as a missing file does.
  CurvoFile(const std::filesystem::path& path, platform::TakenBytes* taken);
  ~CurvoFile();
  CurvoFile(const CurvoFile&) = delete;
  CurvoFile& operator=(const CurvoFile&) = delete;
  RecordFileHandle& table() { return table_; }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  RecordFileSource source_{};
  RecordFileHandle table_{};
};

// The layout of one run: the time domain, the row count and the named data columns.
CURVOLayout scan_curvo(CurvoFile& file, int run_index = 0);

// Reads the named columns (TIME_COL or names of the layout's columns) in the order asked.
std::vector<CurvoColumn> read_curvo_columns(CurvoFile& file, const CURVOLayout& layout,
                                            const std::vector<std::string>& names);

// One scoped open of the file at `path` that reads the named columns: the lazy path's read.
std::vector<CurvoColumn> read_curvo_file_columns(const std::filesystem::path& path,
                                                 const CURVOLayout& layout,
                                                 const std::vector<std::string>& names);

// The text that names a call: its "Description", else its "Name", else "Unknown".
std::string node_description(RecordFileCallHandle& call);

}  // namespace trazzo::tracefold::reader
