// The live document's edits of the open files' records.

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "document/model.hpp"

namespace trazzo::document {

File& Model::file_record(Id uid) {
  const auto it = files_.find(uid);
  if (it == files_.end()) throw UnknownRecord(UnknownRecord::Kind::file, uid);
  return document_.files[it->second];
}

void Model::index_files(std::size_t from) {
  const auto& files = document_.files;
  for (std::size_t i = from; i < files.size(); ++i) files_[files[i].uid] = i;
}

const File& Model::file(Id uid) const { return const_cast<Model&>(*this).file_record(uid); }

bool Model::holds_file(Id uid) const { return files_.contains(uid); }

Id Model::add_file(File file) {
  if (holds_file(file.uid))
    throw std::invalid_argument(fmt::format("The document already holds record {}", file.uid));
  const Id uid = file.uid;
  document_.files.push_back(std::move(file));
  index_files(document_.files.size() - 1);
  tell(FileAdded{uid});
  return uid;
}

void Model::remove_file(Id uid) {
  const std::size_t at = static_cast<std::size_t>(&file_record(uid) - document_.files.data());
  document_.files.erase(document_.files.begin() + static_cast<std::ptrdiff_t>(at));
  files_.erase(uid);
  index_files(at);
  tell(FileRemoved{uid});
}

void Model::remove_files(const std::vector<Id>& uids) {
  for (const Id uid : uids) file_record(uid);
  std::vector<Id> removed;
  for (const Id uid : uids)
    if (files_.erase(uid)) removed.push_back(uid);
  std::erase_if(document_.files, [&](const File& f) { return !files_.contains(f.uid); });
  index_files(0);
  for (const Id uid : removed) tell(FileRemoved{uid});
}

void Model::replace_file_data(Id uid, std::vector<std::string> channels) {
  File& record = file_record(uid);
  const bool changed = record.columns != channels;
  if (changed) record.columns = std::move(channels);
  tell(FileDataReplaced{uid});
  if (changed) tell(FileChannelsChanged{uid});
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
  index_files(0);
  tell(FilesReordered{});
}

}  // namespace trazzo::document
