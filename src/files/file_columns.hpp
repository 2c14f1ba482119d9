#pragma once
// Columns computed for an open file (an equation channel, an add-on's series): made ready off
// the UI thread and stored in the file's data in the store, which its views then show. The
// record's channels follow the data (files::replace_file_data).

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/dataset.hpp"
#include "document/document.hpp"
#include "files/file_model.hpp"

namespace trazzo::files {

// The data column names in table order, without the time column (lazy files: the lazy
// table's schema after its first name). Computed columns included.
std::vector<std::string> model_columns(const FileModel& model);
// Columns but "__index__" in natural order, then "__index__".
data::Dataset ordered(const data::Dataset& df);

struct FiniteStats {
  double min = 0, max = 0, mean = 0;
  std::size_t count = 0;
};
// The finite values' minimum, maximum, mean and count; none when there is no finite value.
std::optional<FiniteStats> finite_stats(std::span<const double> values);
std::optional<FiniteStats> finite_stats(std::span<const float> values);
// The statistics map with the channel's entry set (a map of "min", "max", "mean" and "count").
nlohmann::json with_entry(nlohmann::json stats, const std::string& name,
                          const std::optional<FiniteStats>& entry);
// The channel at the sample times of `preview` (whose time column is on the file's axis),
// interpolated between its finite points and held beyond the first and the last.
data::ColumnPtr preview_values(const data::Dataset& preview, const data::Column& time,
                               const data::Column& values);

// A computed channel made ready to store, off the UI thread.
struct ChannelValues {
  std::string name;
  data::ColumnPtr time;              // the whole file's time axis, 64-bit
  data::ColumnPtr values;            // eager files: 64-bit; lazy files: 32-bit
  std::optional<FiniteStats> stats;  // lazy files: of the finite values (none: no finite value)
};
ChannelValues prepare_channel(const FileModel& model, std::string name, std::span<const double> t,
                              std::vector<double> y);

// UI thread: a copy of open file `file`'s data, changed by `change`, replaces its data.
void change_file_data(document::Id file, const std::function<void(FileModel&)>& change);
// Stores a channel in `model`, a copy of a file's data to replace it with: as a new column
// (is_new: an eager table's columns in natural order) or as new values of the existing column.
void store_channel(FileModel& model, const ChannelValues& values, bool is_new);
// UI thread: stores a channel in open file `file`'s data (store_channel).
void set_column(document::Id file, const ChannelValues& values, bool is_new);

// The columns the user added to a file (an add-on's File.add_series), which its source does not
// hold: listed in its metadata under "added_columns", so that a workspace keeps the list and a
// file read again from its source keeps them.
std::vector<std::string> added_columns(const FileModel& model);
void set_added_columns(FileModel& model, const std::vector<std::string>& names);
// UI thread: stores `values` in open file `file` as a new column the user added.
void add_column(document::Id file, const ChannelValues& values);

}  // namespace trazzo::files
