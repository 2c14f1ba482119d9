#pragma once
// A plain-text picture of what the loaders make of a file, for checking a reader by eye or
// against another tool's reading of the same file.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"

namespace trazzo::loaders {

// Writes one dataset:
// "dataset<TAB>name<TAB>eager|lazy<TAB>start_time=S<TAB>is_datetime=true|false", one line
// "column<TAB>name<TAB>type<TAB>rows" per column, then the table as CSV with a header line. Numbers
// are written with "%.17g" (a 32-bit value as the double it widens to), missing values as empty
// cells, date-times as microseconds since 1970, texts quoted where they need it.
std::string dump_dataset(const std::string& name, bool lazy, const data::Dataset& table,
                         const data::DatasetMetadata& metadata);

// Loads `path` through the loader the program picks for it, taking the lazy path when `lazy`
// (whatever the file's size), answering every time-column question unattended (the detection's
// suggestion first) or, given `time_column`, taking that column as the time of a file of one
// table (a question then fails the load), and writes every dataset with dump_dataset, a blank
// line after each; a lazy dataset is read whole and its time axis made as the program makes it.
// The loaders' messages go to `messages`, one a line after their kind ("warning: ...").
// Given `columns`, only the time and those columns are written; a lazy dataset then reads
// them alone, with one read on demand, as a plot reads the channels dropped on it. Throws
// data::ColumnNotFound for a column the dataset does not have. Returns the number of datasets
// written.
std::size_t dump_file(const std::filesystem::path& path, bool lazy, std::FILE* out,
                      std::FILE* messages,
                      const std::optional<std::string>& time_column = std::nullopt,
                      const std::vector<std::string>& columns = {});

}  // namespace trazzo::loaders
