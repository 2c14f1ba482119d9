// The live document's edits of the open files' records.

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "core/natural_sort.hpp"
#include "core/strings.hpp"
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

void Model::replace_file_data(Id uid, std::vector<std::string> channels,
                              std::optional<std::int64_t> rows) {
  File& record = file_record(uid);
  if (rows) record.rows = *rows;
  // The channels it lists keep their order; new ones follow them in the data's order.
  const std::set<std::string> now(channels.begin(), channels.end());
  std::vector<std::string> order;
  for (const auto& column : record.columns)
    if (now.contains(column)) order.push_back(column);
  const std::set<std::string> kept(order.begin(), order.end());
  for (auto& column : channels)
    if (!kept.contains(column)) order.push_back(std::move(column));
  const bool changed = record.columns != order;
  if (changed) {
    record.columns = std::move(order);
    // A name stays with its channel while the data has that channel.
    std::erase_if(record.channel_names,
                  [&](const auto& named) { return !now.contains(named.first); });
  }
  tell(FileDataReplaced{uid});
  if (changed) tell(FileChannelsChanged{uid});
}

void Model::rename_file(Id uid, std::string name) {
  file_record(uid).filename = std::move(name);
  tell(FileRenamed{uid});
}

void Model::rename_channel(Id uid, const std::string& column, std::string name) {
  File& record = file_record(uid);
  if (std::find(record.columns.begin(), record.columns.end(), column) == record.columns.end())
    throw std::invalid_argument(
        fmt::format("File '{}' has no channel '{}'", record.filename, column));
  if (name == column)
    record.channel_names.erase(column);
  else
    record.channel_names[column] = std::move(name);
  sort_channels(uid);
  tell(ChannelRenamed{uid, column});
}

void Model::sort_channels(Id uid) {
  File& record = file_record(uid);
  const auto key = [&](const std::string& column) {
    return core::to_lower(record.channel_name(column));
  };
  std::stable_sort(record.columns.begin(), record.columns.end(),
                   [&](const std::string& a, const std::string& b) {
                     return core::natural_less(key(a), key(b));
                   });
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
