#include "data/dataset_metadata.hpp"

namespace trazzo::data {

DatasetMetadata DatasetMetadata::from_json(const nlohmann::ordered_json& values) {
  DatasetMetadata metadata;
  if (values.is_object()) metadata.values_ = values;
  metadata.values_.erase(std::string(preview_builder_key));
  return metadata;
}

std::optional<double> DatasetMetadata::start_time() const {
  const auto it = values_.find(start_time_key);
  if (it == values_.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

void DatasetMetadata::set_start_time(std::optional<double> seconds) {
  if (seconds) {
    values_[std::string(start_time_key)] = *seconds;
  } else {
    values_[std::string(start_time_key)] = nullptr;
  }
}

bool DatasetMetadata::is_datetime() const {
  const auto it = values_.find(is_datetime_key);
  return it != values_.end() && it->is_boolean() && it->get<bool>();
}

void DatasetMetadata::set_is_datetime(bool value) { values_[std::string(is_datetime_key)] = value; }

bool DatasetMetadata::contains(std::string_view key) const {
  if (key == preview_builder_key) return static_cast<bool>(preview_builder_);
  return values_.contains(key);
}

nlohmann::ordered_json DatasetMetadata::get(std::string_view key,
                                            nlohmann::ordered_json fallback) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::move(fallback) : *it;
}

void DatasetMetadata::set(std::string_view key, nlohmann::ordered_json value) {
  if (key == preview_builder_key)
    throw std::invalid_argument("the preview builder is set by set_preview_builder");
  values_[std::string(key)] = std::move(value);
}

void DatasetMetadata::erase(std::string_view key) {
  if (key == preview_builder_key) {
    preview_builder_ = nullptr;
  } else {
    values_.erase(std::string(key));
  }
}

void DatasetMetadata::merge(const DatasetMetadata& other) {
  for (const auto& [key, value] : other.values_.items()) values_[key] = value;
  if (other.preview_builder_) preview_builder_ = other.preview_builder_;
}

}  // namespace trazzo::data
