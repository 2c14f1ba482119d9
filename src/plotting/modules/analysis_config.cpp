#include "plotting/modules/analysis_config.hpp"

#include <algorithm>

#include "document/model.hpp"
#include "plotting/modules/module_registry.hpp"

namespace trazzo::plotting {
namespace {

const AnalysisValues& defaults() {
  static const AnalysisValues values = [] {
    AnalysisValues out;
    for (const auto& setting : shared_analysis_settings())
      out.emplace_back(std::string(setting.key), setting.default_value);
    for (const auto& module : analysis_modules())
      for (const auto& setting : module.settings)
        out.emplace_back(std::string(setting.key), setting.default_value);
    return out;
  }();
  return values;
}

const AnalysisValue* find(const AnalysisValues& values, std::string_view key) {
  const auto it =
      std::find_if(values.begin(), values.end(), [&](const auto& kv) { return kv.first == key; });
  return it == values.end() ? nullptr : &it->second;
}

}  // namespace

document::Json settings_json(const AnalysisValues& values) {
  document::Json out = document::Json::object();
  for (const auto& [key, value] : values)
    out[key] = std::visit(
        [](const auto& v) -> document::Json {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>)
            return nullptr;
          else if constexpr (std::is_same_v<T, SeriesRef>)
            return document::series_setting(v.uid);
          else
            return v;
        },
        value);
  return out;
}

AnalysisValue settings_value(const document::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return value.get<std::string>();
  if (const auto uid = document::series_of_setting(value)) return SeriesRef{*uid};
  return std::monostate{};
}

AnalysisConfig record_settings(const document::Cell& cell) {
  AnalysisConfig config;
  for (const auto& [key, value] : document::module_settings(cell).items())
    config.set(key, settings_value(value));
  return config;
}

document::Id analysed_series(const document::Cell& cell) {
  const auto& settings = document::module_settings(cell);
  const auto selected = settings.find("selected_series");
  if (selected == settings.end()) return 0;
  const AnalysisValue value = settings_value(*selected);
  const auto* ref = std::get_if<SeriesRef>(&value);
  return ref ? ref->uid : 0;
}

void set_analysed_series(document::Model& model, document::Id cell, document::Id series) {
  model.configure_module(
      cell, settings_json({{"selected_series",
                            series ? AnalysisValue{SeriesRef{series}} : AnalysisValue{}}}));
}

bool hand_on_analysed_series(document::Model& model, document::Id cell, document::Id leaving) {
  if (!leaving || analysed_series(model.cell(cell)) != leaving) return false;
  const std::string label = document::series_label(model.series(leaving));
  document::Id first = 0, same_label = 0;
  for (const document::Series& series : model.cell(cell).series) {
    if (series.uid == leaving || !analysable(series)) continue;
    if (!first) first = series.uid;
    if (!same_label && !label.empty() && document::series_label(series) == label)
      same_label = series.uid;
  }
  set_analysed_series(model, cell, same_label ? same_label : first);
  return true;
}

std::string default_module_type() { return std::string(analysis_modules().front().kind); }

AnalysisConfig::AnalysisConfig() : values_(defaults()) {}

AnalysisValue AnalysisConfig::get(std::string_view key) const {
  const auto* value = find(values_, key);
  return value ? *value : AnalysisValue{};
}

void AnalysisConfig::set(std::string_view key, AnalysisValue value) {
  auto it =
      std::find_if(values_.begin(), values_.end(), [&](const auto& kv) { return kv.first == key; });
  if (it != values_.end())
    it->second = std::move(value);
  else
    values_.emplace_back(std::string(key), std::move(value));
}

void AnalysisConfig::update(const AnalysisValues& values) {
  for (const auto& [key, value] : values) set(key, value);
}

bool AnalysisConfig::flag(std::string_view key) const {
  const auto value = get(key);
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  const auto* fallback = find(defaults(), key);
  return fallback && std::holds_alternative<bool>(*fallback) && std::get<bool>(*fallback);
}

double AnalysisConfig::real(std::string_view key) const {
  const auto value = get(key);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  const auto* fallback = find(defaults(), key);
  return fallback && std::holds_alternative<double>(*fallback) ? std::get<double>(*fallback) : 0.0;
}

std::string AnalysisConfig::text(std::string_view key) const {
  const auto value = get(key);
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  const auto* fallback = find(defaults(), key);
  return fallback && std::holds_alternative<std::string>(*fallback)
             ? std::get<std::string>(*fallback)
             : std::string();
}

}  // namespace trazzo::plotting
