#include "workspace/reuse.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/system_time.hpp"

namespace trazzo::workspace {

namespace {

struct FileStatus {
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
  bool operator==(const FileStatus&) const = default;
};

std::optional<FileStatus> file_status(const std::filesystem::path& path) {
  const auto mtime_ns = core::modification_time_ns(path);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!mtime_ns || error) return std::nullopt;
  return FileStatus{*mtime_ns, static_cast<std::uint64_t>(size)};
}

struct ReuseRecord {
  std::weak_ptr<const void> table;
  SavedEntry saved;
  FileStatus zip_status;
  std::uint64_t entry_size = 0;
  std::uint32_t entry_crc = 0;
};

std::mutex records_mutex;
std::vector<ReuseRecord>& records() {
  static std::vector<ReuseRecord> all;
  return all;
}

// Owner comparison: true only for the very same object, also after it was destroyed.
bool same_object(const std::weak_ptr<const void>& a, const std::shared_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::shared_ptr<const void> table_identity(const files::FileModel& model) {
  if (model.lazy) return model.lazy;
  return model.df;
}

void remember_parquet_entry(const files::FileModel& model, const SavedEntry& saved,
                            const ZipReader& archive) {
  const auto identity = table_identity(model);
  const auto status = file_status(saved.zip_path);
  const auto info = archive.entry(saved.entry);
  if (!identity || !status || !info) return;
  std::lock_guard lock(records_mutex);
  auto& all = records();
  std::erase_if(all, [&](const ReuseRecord& r) {
    return r.table.expired() || same_object(r.table, identity);
  });
  all.push_back({identity, saved, *status, info->size, info->crc});
}

std::optional<ReuseSources::Copy> ReuseSources::reusable(const files::FileModel& model) {
  const auto identity = table_identity(model);
  if (!identity) return std::nullopt;
  std::optional<ReuseRecord> record;
  {
    std::lock_guard lock(records_mutex);
    for (const auto& r : records())
      if (same_object(r.table, identity) && r.table.lock() == identity) record = r;
  }
  if (!record || file_status(record->saved.zip_path) != record->zip_status) return std::nullopt;
  try {
    const ZipReader& source = archive(record->saved.zip_path);
    const auto entry = source.entry(record->saved.entry);
    if (!entry || entry->size != record->entry_size || entry->crc != record->entry_crc)
      return std::nullopt;
    return Copy{&source, *entry, record->saved.columns, record->saved.rows};
  } catch (const ZipError&) {
    return std::nullopt;
  }
}

const ZipReader& ReuseSources::archive(const std::filesystem::path& path) {
  auto& archive = archives_[path];
  if (!archive) {
    try {
      archive = std::make_unique<ZipReader>(path);
    } catch (const ZipError&) {
      archives_.erase(path);
      throw;
    }
  }
  return *archive;
}

}  // namespace trazzo::workspace
