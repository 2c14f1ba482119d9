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
  values_.erase(std::string(start_instant_key));
  if (seconds) {
    values_[std::string(start_time_key)] = *seconds;
  } else {
    values_[std::string(start_time_key)] = nullptr;
  }
}

void DatasetMetadata::set_start_time(Instant start) {
  set_start_time(unix_seconds(start));
  if (start.nanos != 0) values_[std::string(start_instant_key)] = {start.micros, start.nanos};
}

std::optional<Instant> DatasetMetadata::start_instant() const {
  const auto it = values_.find(start_instant_key);
  if (it == values_.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number_integer() ||
      !(*it)[1].is_number_integer() || (*it)[1] < 0 || (*it)[1] > 999)
    return std::nullopt;
  const Instant start{(*it)[0].get<DatetimeMicros>(), (*it)[1].get<std::uint16_t>()};
  // A start set as seconds alone since (by a stored value, say) is no longer this instant.
  if (start_time() != unix_seconds(start)) return std::nullopt;
  return start;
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
  // A start without its instant leaves none of this one's behind.
  if (other.values_.contains(start_time_key) && !other.values_.contains(start_instant_key))
    values_.erase(std::string(start_instant_key));
  for (const auto& [key, value] : other.values_.items()) values_[key] = value;
  if (other.preview_builder_) preview_builder_ = other.preview_builder_;
}

}  // namespace trazzo::data
