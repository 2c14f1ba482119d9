#pragma once
// Small eager and lazy files for the equation channel tests: a time axis 0, 0.5, 1, ... and
// columns of given values.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/lazy_frame.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/test_file_rows.hpp"

namespace trazzo::sidebar::test {

using Columns = std::vector<std::pair<std::string, std::vector<float>>>;

inline std::vector<double> time_axis(std::size_t rows, double step = 0.5) {
  std::vector<double> t(rows);
  for (std::size_t i = 0; i < rows; ++i) t[i] = static_cast<double>(i) * step;
  return t;
}

// The data of an eager file of `columns`, in their order, the time column last.
inline std::shared_ptr<files::FileModel> eager_data(const Columns& columns) {
  const std::size_t rows = columns.empty() ? 3 : columns.front().second.size();
  std::vector<data::Field> fields;
  for (const auto& [name, values] : columns)
    fields.push_back({name, std::make_shared<data::Column>(values)});
  fields.push_back({"__index__", std::make_shared<data::Column>(time_axis(rows))});
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  return model;
}

inline std::shared_ptr<FileWidget> eager_file(const std::string& label, const Columns& columns) {
  return trazzo::test::open_test_file(label, eager_data(columns));
}

// A lazy file over an in-memory table whose first column "time" holds the stored times; its
// preview is every `preview_step`-th row.
inline std::shared_ptr<FileWidget> lazy_file(const std::string& label, const Columns& columns,
                                             std::size_t preview_step = 2) {
  const std::size_t rows = columns.front().second.size();
  std::vector<data::Field> whole{{"time", std::make_shared<data::Column>(time_axis(rows))}};
  std::vector<data::Field> preview{{"__index__", std::make_shared<data::Column>(time_axis(rows))}};
  for (const auto& [name, values] : columns) {
    whole.push_back({name, std::make_shared<data::Column>(values)});
    preview.push_back({name, std::make_shared<data::Column>(values)});
  }
  auto model = std::make_shared<files::FileModel>();
  model->lazy =
      std::make_shared<data::DatasetLazyFrame>(std::make_shared<data::Dataset>(std::move(whole)));
  model->lazy_time_column = "time";
  model->df =
      std::make_shared<data::Dataset>(data::Dataset(std::move(preview)).every_nth(preview_step));
  model->total_rows = static_cast<std::int64_t>(rows);
  return trazzo::test::open_test_file(label, model);
}

}  // namespace trazzo::sidebar::test
