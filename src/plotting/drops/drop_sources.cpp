#include "plotting/drops/drop_sources.hpp"

#include <algorithm>

#include "document/model.hpp"
#include "files/file_store.hpp"

namespace trazzo::plotting {
namespace {

// An open file's data as drops read it.
class FileModelData final : public SeriesFileData {
 public:
  explicit FileModelData(files::FileModelPtr model) : model_(std::move(model)) {}
  data::ColumnPtr time_seconds() const override { return model_->time_seconds(); }
  data::ColumnPtr column(const std::string& name) const override { return model_->column(name); }
  void load_columns(const std::vector<std::string>& names) const override {
    model_->load_columns(names);
  }
  bool in_memory(const std::string& name) const override { return model_->in_memory(name); }
  data::DatasetPtr table() const override {
    return model_->is_lazy() ? nullptr : model_->df.load();
  }

 private:
  files::FileModelPtr model_;
};

bool lists(const document::File& record, const std::string& column) {
  return std::find(record.columns.begin(), record.columns.end(), column) != record.columns.end();
}

}  // namespace

bool SeriesSource::attached() const {
  return !file_uid || document::live_document().holds_file(file_uid);
}

std::optional<SeriesSource> series_source(const files::ChannelRef& channel) {
  const auto& document = document::live_document();
  if (!document.holds_file(channel.file)) return std::nullopt;
  const document::File& record = document.file(channel.file);
  auto model = files::file_store().get(channel.file);
  if (!model || !lists(record, channel.column)) return std::nullopt;
  SeriesSource source;
  source.file_uid = channel.file;
  source.column_name = channel.column;
  source.label = record.channel_name(channel.column);
  source.file_label = record.filename;
  source.use_timestamp = model->metadata.is_datetime();
  source.live = model->live_stream;
  source.metadata = std::shared_ptr<const data::DatasetMetadata>(model, &model->metadata);
  source.file = std::make_shared<FileModelData>(std::move(model));
  return source;
}

std::vector<SeriesSource> series_sources(const files::ChannelRefs& channels) {
  std::vector<SeriesSource> sources;
  for (const auto& channel : channels)
    if (auto source = series_source(channel)) sources.push_back(std::move(*source));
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
