// Whole-run reads of a result file: all columns at once, or one column at a time on first
// request with a cache, reopening the file for every read so that it is never held open. Each
// read on demand opens the file once, the library reading through that read's mapping, and is
// of the file as the first read found it (platform::read_as_found): the layout and the chunks
// the read takes are checked, and the file's identity; a file written over since in its layout
// or where a read looked, by a new run or in place, or put in its place by a rename, is refused
// with the reason.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mapped_file.hpp"
#include "tracefold/reader/curvo_reader.hpp"

namespace trazzo::tracefold::reader {

// The first run of a file: its layout and its columns, the time column first.
struct CurvoTable {
  CURVOLayout layout;
  std::vector<CurvoColumn> columns;
};

// Reads every column of the first run in one scoped open.
CurvoTable load_curvo(const std::filesystem::path& path);

class CurvoLazyFrame {
 public:
  // Scans the first run and reads its time column in one scoped open; a run without data
  // columns fails with "No valid data columns found".
  static std::shared_ptr<CurvoLazyFrame> open(const std::filesystem::path& path);
  CurvoLazyFrame(std::filesystem::path path, CURVOLayout layout,
                 std::shared_ptr<const platform::MappedFile::Record> found,
                 platform::TakenBytes::Ranges layout_bytes)
      : path_(std::move(path)),
        layout_(std::move(layout)),
        found_(std::move(found)),
        layout_bytes_(std::move(layout_bytes)) {}

  const CURVOLayout& layout() const { return layout_; }
  // TIME_COL, then the data columns in layout order.
  std::vector<std::string> schema() const;
  // The named columns in the order asked; those not read before are read in one scoped open
  // and kept. A name outside the schema fails before anything is read; a file changed since
  // the open fails with CurvoError saying so.
  std::vector<std::shared_ptr<const CurvoColumn>> columns(const std::vector<std::string>& names);

 private:
  std::filesystem::path path_;
  CURVOLayout layout_;
  // The file as the open found it; shared by reads on several threads, each checking.
  std::shared_ptr<const platform::MappedFile::Record> found_;
  // The bytes the open scanned the layout from (the call tree, the descriptions, the traces'
  // indexes), checked again at every read: columns read after another run's layout took the
  // file's place are refused, even where their own bytes stayed.
  platform::TakenBytes::Ranges layout_bytes_;
  std::mutex cache_lock_;  // guards cache_ only; never held while a file is open
  std::map<std::string, std::shared_ptr<const CurvoColumn>> cache_;
};

}  // namespace trazzo::tracefold::reader
