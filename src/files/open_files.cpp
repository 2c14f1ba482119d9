#include "files/open_files.hpp"

#include <unordered_map>
#include <unordered_set>

#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "platform/memory.hpp"

namespace trazzo::files {

using document::live_document;

std::vector<std::string> channels_of(const FileModel& model) {
  std::vector<std::string> channels;
  if (const data::DatasetPtr table = model.df.load())
    for (const auto& field : table->fields())
      if (field.name != data::index_column_name) channels.push_back(field.name);
  return channels;
}

document::Id open_file(std::string label, FileModelPtr model, document::Id uid) {
  document::File record;
  record.uid = uid;
  record.filename = std::move(label);
  if (model) {
    record.columns = channels_of(*model);
    if (const data::DatasetPtr table = model->df.load())
      record.rows = static_cast<std::int64_t>(table->row_count());
    if (model->total_rows) record.rows = *model->total_rows;
    if (model->file_path) record.original_path = core::utf8_path(*model->file_path);
  }
  file_store().put(uid, std::move(model));
  try {
    return live_document().add_file(std::move(record));
  } catch (...) {
    file_store().erase(uid);
    throw;
  }
}

void replace_file_data(document::Id uid, FileModelPtr model) {
  auto& document = live_document();
  if (!document.holds_file(uid)) return;
  auto channels = model ? channels_of(*model) : std::vector<std::string>{};
  file_store().put(uid, std::move(model));
  document.replace_file_data(uid, std::move(channels));
}

void replace_live_table(document::Id uid, const std::shared_ptr<FileModel>& model,
                        data::DatasetPtr table) {
  auto& document = live_document();
  if (!model || !document.holds_file(uid) || file_store().get(uid) != model) return;
  const auto rows = table ? static_cast<std::int64_t>(table->row_count()) : 0;
  model->df = std::move(table);
  document.replace_file_data(uid, channels_of(*model), rows);
}

namespace {

std::unordered_map<document::Id, ClosedFile>& closed_files() {
  static std::unordered_map<document::Id, ClosedFile> closed;
  return closed;
}

}  // namespace

void close_files(const std::vector<document::Id>& uids) {
  auto& document = live_document();
  std::vector<document::Id> open;
  std::unordered_set<document::Id> seen;
  for (const document::Id uid : uids)
    if (document.holds_file(uid) && seen.insert(uid).second) {
      open.push_back(uid);
      const auto model = file_store().get(uid);
      closed_files()[uid] = {document.file(uid).filename,
                             model ? model->data_source() : std::nullopt};
    }
  file_store().erase(open);
  document.remove_files(open);
}

std::optional<ClosedFile> closed_file(document::Id uid) {
  const auto it = closed_files().find(uid);
  return it == closed_files().end() ? std::nullopt : std::optional(it->second);
}

void close_files_by_user(const std::vector<document::Id>& uids) {
  auto& document = live_document();
  for (const document::Id uid : uids)
    if (document.holds_file(uid))
      core::debug_logger().info("Closing file '{}'", document.file(uid).filename);
  close_files(uids);
  if (!uids.empty()) {
    core::workspace_state().mark_dirty();
    platform::schedule_memory_cleanup();
  }
}

}  // namespace trazzo::files
