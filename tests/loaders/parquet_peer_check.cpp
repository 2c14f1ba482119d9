// Our side of the Parquet loader interoperability test (see parquet_peer.sh): loads every
// NAME.parquet in DIR through the program's Parquet loader, eagerly and lazily, and compares
// what the program holds with NAME.json, which the writing implementation made from its own
// reading of the file (tests/formats/parquet/peer/loaders.mjs).
//   parquet_peer_check DIR

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "loaders/notifications.hpp"
#include "loaders/parquet_loader.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace trazzo;
using nlohmann::json;

std::vector<std::string> strings_of(const json& spec, const char* key) {
  return spec.contains(key) ? spec[key].get<std::vector<std::string>>() : std::vector<std::string>{};
}

// The first difference between the loaded table and the expectation, or an empty string.
std::string difference(const json& spec, bool lazy, const data::Dataset& table, const std::vector<std::string>& warnings,
                       const std::vector<std::string>& errors) {
  if (!errors.empty()) return "error: " + errors.front();
  const auto index = table.column(data::index_column_name).float64();
  const auto& want_index = spec["index"];
  if (index.size() != want_index.size()) return "rows: " + std::to_string(index.size());
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (index[i] != want_index[i].get<double>()) {
      char text[160];
      std::snprintf(text, sizeof text, "time of row %zu: %.17g instead of %s", i, index[i], want_index[i].dump().c_str());
      return text;
    }
  }
  for (const auto& [name, values] : spec["columns"].items()) {
    if (!table.find(name)) return "column " + name + " is missing";
    const data::Column& column = table.column(name);
    if (column.type() != data::DataType::Float32) return "column " + name + " is not 32-bit float";
    const auto got = column.float32();
    for (std::size_t i = 0; i < got.size(); ++i) {
      const bool want_null = values[i].is_null();
      const bool same = want_null ? !column.is_valid(i) : column.is_valid(i) && got[i] == static_cast<float>(values[i].get<double>());
      if (!same) {
        char text[160];
        std::snprintf(text, sizeof text, "%s row %zu: %.9g instead of %s", name.c_str(), i, static_cast<double>(got[i]),
                      values[i].dump().c_str());
        return text;
      }
    }
  }
  std::vector<std::string> absent = strings_of(spec, "absent");
  std::vector<std::string> wanted_warnings = strings_of(spec, "warnings");
  if (!lazy) {
    for (const auto& name : strings_of(spec, "eager_absent")) absent.push_back(name);
    for (const auto& text : strings_of(spec, "eager_warnings")) wanted_warnings.push_back(text);
  }
  for (const auto& name : absent) {
    if (table.find(name)) return "column " + name + " should not be loaded";
  }
  for (const auto& text : wanted_warnings) {
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) return "no warning \"" + text + "\"";
  }
  return {};
}

std::string check(const std::filesystem::path& file, const json& spec, bool lazy) {
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  const data::LoadResult result = [&] {
    loaders::set_notifier([&](loaders::NotificationKind kind, const std::string& message) {
      (kind == loaders::NotificationKind::error ? errors : warnings).push_back(message);
    });
    const core::AtExit quiet([] { loaders::set_notifier({}); });
    core::preferences().set("lazy_load_threshold_mb", lazy ? 0 : 1000000);
    loaders::ParquetLoader loader(file);
    loader.time.choices[std::nullopt] = loaders::TimeChoice(spec["time"].get<std::string>());
    return loader.load();
  }();
  if (result.df_list.size() != 1) return errors.empty() ? "nothing loaded" : "error: " + errors.front();
  if (!lazy) return difference(spec, lazy, *std::get<data::EagerDataset>(result.df_list[0]).table, warnings, errors);
  // The lazy table keeps the time column's own name.
  std::vector<data::Field> fields = std::get<data::LazyDatasetItem>(result.df_list[0]).lazy_df->collect().fields();
  fields.at(0).name = data::index_column_name;
  return difference(spec, lazy, data::Dataset(std::move(fields)), warnings, errors);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const test::TempHome home;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".parquet") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  int passed = 0;
  int failed = 0;
  for (const auto& file : files) {
    std::ifstream in(std::filesystem::path(file).replace_extension(".json"));
    const json spec = json::parse(in, nullptr, false);
    for (bool lazy : {false, true}) {
      std::string problem;
      try {
        problem = spec.is_discarded() ? "no readable expectation" : check(file, spec, lazy);
      } catch (const std::exception& e) {
        problem = std::string("exception: ") + e.what();
      }
      const char* path = lazy ? "lazy" : "eager";
      if (problem.empty()) {
        std::printf("ok %s (%s)\n", file.filename().c_str(), path);
        ++passed;
      } else {
        std::printf("FAIL %s (%s): %s\n", file.filename().c_str(), path, problem.c_str());
        ++failed;
      }
    }
  }
  if (files.empty()) std::printf("FAIL no Parquet files in %s\n", argv[1]);
  return failed == 0 && !files.empty() ? 0 : 1;
}
