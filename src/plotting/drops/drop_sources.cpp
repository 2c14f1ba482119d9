#include "plotting/drops/drop_sources.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "document/model.hpp"
#include "files/file_store.hpp"

namespace trazzo::plotting {
namespace {

// An open file's data as drops read it.
class FileModelData final : public SeriesFileData {
 public:
  FileModelData(files::FileModelPtr model, std::string label)
      : model_(std::move(model)), label_(std::move(label)) {}
  data::ColumnPtr time_seconds() const override { return model_->time_seconds(); }
  data::ColumnPtr column(const std::string& name) const override { return model_->column(name); }
  void load_columns(const std::vector<std::string>& names) const override {
    model_->load_columns(names, label_);
  }
  bool in_memory(const std::string& name) const override { return model_->in_memory(name); }
  data::DatasetPtr table() const override {
    return model_->is_lazy() ? nullptr : model_->df.load();
  }

 private:
  files::FileModelPtr model_;
  std::string label_;
};

// What the sources of one open file share: its record, its data, and the columns the record
// lists, looked up once however many of its channels a drop takes.
class OpenFile {
 public:
  explicit OpenFile(document::Id uid) : uid_(uid) {
    const auto& document = document::live_document();
    if (!document.holds_file(uid)) return;
    record_ = &document.file(uid);
    columns_.insert(record_->columns.begin(), record_->columns.end());
    model_ = files::file_store().get(uid);
    if (model_) data_ = std::make_shared<FileModelData>(model_, record_->filename);
  }

  std::optional<SeriesSource> source(const std::string& column) {
    if (!model_ || !columns_.contains(column)) return std::nullopt;
    SeriesSource source;
    source.file_uid = uid_;
    source.column_name = column;
    source.label = record_->channel_name(column);
    source.file_label = record_->filename;
    source.use_timestamp = model_->metadata.is_datetime();
    source.live = model_->live_stream;
    source.metadata = std::shared_ptr<const data::DatasetMetadata>(model_, &model_->metadata);
    source.file = data_;
    return source;
  }

 private:
  document::Id uid_;
  const document::File* record_ = nullptr;
  files::FileModelPtr model_;
  std::shared_ptr<const SeriesFileData> data_;
  std::unordered_set<std::string_view> columns_;  // views of the record's columns
};

}  // namespace

bool SeriesSource::attached() const {
  return !file_uid || document::live_document().holds_file(file_uid);
}

std::optional<SeriesSource> series_source(const files::ChannelRef& channel) {
  return OpenFile(channel.file).source(channel.column);
}

std::vector<SeriesSource> series_sources(const files::ChannelRefs& channels) {
  std::vector<SeriesSource> sources;
  std::unordered_map<document::Id, OpenFile> files;
  for (const auto& channel : channels) {
    auto& file = files.try_emplace(channel.file, channel.file).first->second;
    if (auto source = file.source(channel.column)) sources.push_back(std::move(*source));
  }
  return sources;
}

files::ChannelRefs file_channels(document::Id file) {
  files::ChannelRefs channels;
  const auto& document = document::live_document();
  if (!document.holds_file(file)) return channels;
  for (const auto& column : document.file(file).columns) channels.push_back({file, column});
  return channels;
}

}  // namespace trazzo::plotting
