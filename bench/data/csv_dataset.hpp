#pragma once

#include <filesystem>

#include "data/dataset.hpp"
#include "formats/csv/csv_file.hpp"

namespace trazzo::bench {

// What a CSV read repaired on its way into the dataset.
struct CsvRepairs {
  bool strict_read_failed = false;
  formats::csv::ReadReport report;
};

// Reads a CSV file into the dataset form the eager loader produces: the first column becomes
// `__index__` (64-bit float), every other column a 32-bit float column. A strict read comes
// first; when it fails, a lenient read blanks bad data cells and drops rows with a bad time.
// The loaders take this over with their time-column choice, date-time text and user messages.
data::Dataset load_csv_dataset(const std::filesystem::path& path, CsvRepairs* repairs = nullptr);

}  // namespace trazzo::bench
