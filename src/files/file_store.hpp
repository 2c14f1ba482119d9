#pragma once
// The data of the open files by the uid of their record in the live document
// (document/model.hpp): the one place a view, the workspace or a worker finds a file's model.
// Whatever makes a file's record puts its model here under the record's uid, replaces it when
// the file's data changes and takes it out when the record goes. Any thread.

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "document/document.hpp"
#include "files/file_model.hpp"

namespace trazzo::files {

class FileStore {
 public:
  // Puts or replaces the model of file `uid`.
  void put(document::Id uid, FileModelPtr model);
  // The model of file `uid`; null when the store holds none.
  FileModelPtr get(document::Id uid) const;
  void erase(document::Id uid);
  void erase(const std::vector<document::Id>& uids);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<document::Id, FileModelPtr> models_;
};

// The program's one store, owned by the application context.
FileStore& file_store();

}  // namespace trazzo::files
