#pragma once
// Reuse of saved data entries. After a save that wrote a file, or a load that restored it,
// the file's table remembers where its Parquet entry lives. A later save copies that entry
// instead of encoding the table again while the table is the very same object, the workspace
// file still has its modification time and size, and the entry still has its size and CRC.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_model.hpp"
#include "workspace/zip_archive.hpp"

namespace trazzo::workspace {

struct SavedEntry {
  std::filesystem::path zip_path;
  std::string entry;
  std::vector<std::string> columns;
  std::int64_t rows = 0;
};

// The object whose identity ties a file to its saved entry: the lazy table of a lazy file,
// else its table.
std::shared_ptr<const void> table_identity(const files::FileModel& model);

// Remembers `saved` for the model's table, reading the workspace file's status and the
// entry's directory record from `archive`. Never fails; a record it cannot make leaves the
// earlier one.
void remember_parquet_entry(const files::FileModel& model, const SavedEntry& saved,
                            const ZipReader& archive);

// The archives one save copies from, each opened once and kept until closed.
class ReuseSources {
 public:
  struct Copy {
    const ZipReader* archive;
    EntryInfo entry;
    std::vector<std::string> columns;
    std::int64_t rows;
  };
  // Where the model's entry can be copied from, or none.
  std::optional<Copy> reusable(const files::FileModel& model);
  // The archive at `path`, opened on first use. Throws ZipError when it cannot be read.
  const ZipReader& archive(const std::filesystem::path& path);
  void close() { archives_.clear(); }

 private:
  std::map<std::filesystem::path, std::unique_ptr<ZipReader>> archives_;
};

}  // namespace trazzo::workspace
