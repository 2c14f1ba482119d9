#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "data/lazy_frame.hpp"

namespace trazzo::data {

// A dataset read into memory, with the path of its source file when a loader made it.
struct EagerDataset {
  DatasetPtr table;
  std::optional<std::string> source_path;
};

// A dataset read from disk on demand: the first rows for display, the whole file behind
// `lazy_df`, the source path (for every format) and the row count when known.
struct LazyDatasetItem {
  DatasetPtr preview_df;
  LazyFramePtr lazy_df;
  std::string csv_path;
  std::optional<std::int64_t> total_rows;
};

using DatasetEntry = std::variant<EagerDataset, LazyDatasetItem>;

// What every loader returns; entry i of each list belongs to dataset i.
struct LoadResult {
  std::vector<DatasetEntry> df_list;
  std::vector<std::string> filename_list;
  bool is_lazy = false;
  std::optional<std::vector<std::optional<DatasetMetadata>>> metadata_list;
};

}  // namespace trazzo::data
