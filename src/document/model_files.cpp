// The live document's edits of the open files' records.

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "document/model.hpp"

namespace trazzo::document {

// A workspace holds some hundreds of files at most: a scan keeps no index to keep up to date.
File& Model::file_record(Id uid) {
  auto& files = document_.files;
  const auto it =
      std::find_if(files.begin(), files.end(), [&](const File& f) { return f.uid == uid; });
  if (it == files.end()) throw UnknownRecord(UnknownRecord::Kind::file, uid);
  return *it;
}

const File& Model::file(Id uid) const { return const_cast<Model&>(*this).file_record(uid); }

bool Model::holds_file(Id uid) const {
  const auto& files = document_.files;
  return std::any_of(files.begin(), files.end(), [&](const File& f) { return f.uid == uid; });
}

Id Model::add_file(File file) {
  if (holds_file(file.uid))
    throw std::invalid_argument(fmt::format("The document already holds record {}", file.uid));
  const Id uid = file.uid;
  document_.files.push_back(std::move(file));
  tell(FileAdded{uid});
  return uid;
}

void Model::remove_file(Id uid) {
  const File& record = file_record(uid);
  auto& files = document_.files;
  files.erase(files.begin() + (&record - files.data()));
  tell(FileRemoved{uid});
}

void Model::set_file_channels(Id uid, std::vector<std::string> channels) {
  file_record(uid).columns = std::move(channels);
  tell(FileChannelsChanged{uid});
}

void Model::rename_file(Id uid, std::string name) {
  file_record(uid).filename = std::move(name);
  tell(FileRenamed{uid});
}

void Model::set_file_folder(Id uid, std::optional<std::string> folder) {
  file_record(uid).folder = std::move(folder);
  tell(FileFolderChanged{uid});
}

void Model::order_files(const std::vector<Id>& order) {
  for (const Id uid : order) file_record(uid);
  std::unordered_map<Id, std::size_t> rank;
  for (const Id uid : order) rank.emplace(uid, rank.size());
  const auto rank_of = [&](const File& f) {
    const auto it = rank.find(f.uid);
    return it == rank.end() ? rank.size() : it->second;
  };
  auto& files = document_.files;
  std::stable_sort(files.begin(), files.end(),
                   [&](const File& a, const File& b) { return rank_of(a) < rank_of(b); });
  tell(FilesReordered{});
}

}  // namespace trazzo::document
