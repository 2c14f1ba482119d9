#pragma once
// The data entries of the every-record-kind workspace fixture, made from its manifest: each
// embedded file's table (a time axis in half seconds and small repeating values), and a
// damaged entry for the file named "damaged.csv".

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset.hpp"
#include "workspace/records.hpp"
#include "workspace/table_codec.hpp"

namespace trazzo::test {

// Each entry's name in the archive and its bytes.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> every_record_kind_data(
    const workspace::Json& manifest) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
  for (const auto& file : manifest["workspace"]["files"]) {
    if (!file.contains("parquet_path")) continue;
    const std::string entry = file["parquet_path"];
    if (file["filename"] == "damaged.csv") {
      const std::string damaged = "not a table";
      entries.emplace_back(entry, std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
      continue;
    }
    const auto rows = file["rows"].get<std::size_t>();
    std::vector<data::Field> fields;
    for (const auto& column : file["columns"]) {
      if (column == "__index__") {
        std::vector<double> t(rows);
        for (std::size_t i = 0; i < rows; ++i) t[i] = 0.5 * static_cast<double>(i);
        fields.push_back({column, data::make_column(std::move(t))});
        continue;
      }
      std::vector<float> v(rows);
      for (std::size_t i = 0; i < rows; ++i)
        v[i] = static_cast<float>((i * (fields.size() + 2)) % 13);
      fields.push_back({column, data::make_column(std::move(v))});
    }
    entries.emplace_back(entry, workspace::encode_dataset(data::Dataset(std::move(fields))));
  }
  return entries;
}

}  // namespace trazzo::test
