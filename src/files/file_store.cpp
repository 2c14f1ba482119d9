#include "files/file_store.hpp"

#include "core/app_context.hpp"

namespace trazzo::files {

void FileStore::put(document::Id uid, FileModelPtr model) {
  std::lock_guard lock(mutex_);
  models_[uid] = std::move(model);
}

FileModelPtr FileStore::get(document::Id uid) const {
  std::lock_guard lock(mutex_);
  const auto it = models_.find(uid);
  return it == models_.end() ? nullptr : it->second;
}

void FileStore::erase(document::Id uid) {
  std::lock_guard lock(mutex_);
  models_.erase(uid);
}

void FileStore::erase(const std::vector<document::Id>& uids) {
  std::lock_guard lock(mutex_);
  for (const document::Id uid : uids) models_.erase(uid);
}

FileStore& file_store() { return core::app().instance<FileStore>(); }

}  // namespace trazzo::files
