#include "csv_dataset.hpp"

#include <stdexcept>

#include "data/number_text.hpp"

namespace trazzo::bench {

namespace csv = formats::csv;

namespace {

data::ColumnValues to_column_values(csv::CellValues&& values) {
  return std::visit(
      [](auto&& v) -> data::ColumnValues {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, csv::TextValues>) {
          data::StringValues text;
          text.chars = std::move(v.chars);
          text.offsets = std::move(v.offsets);
          return text;
        } else {
          return std::move(v);
        }
      },
      std::move(values));
}

}  // namespace

data::Dataset load_csv_dataset(const std::filesystem::path& path, CsvRepairs* repairs) {
  const csv::CsvFile file = csv::CsvFile::open(path);
  const std::size_t width = file.column_names().size();

  // The header sample of the loader: the first rows as text, to learn the time column's kind.
  csv::ReadRequest sample;
  sample.columns = {{0, csv::CellType::Text}};
  sample.rows.count = 200;
  sample.mode = csv::ParseMode::Lenient;
  const csv::ReadResult head = file.read(sample);
  const auto& first_times = std::get<csv::TextValues>(head.columns[0].values);
  if (first_times.size() > 0 && !data::parse_float64(first_times[0])) {
    throw std::runtime_error("the time column holds text; date-time text is read by the loaders");
  }

  csv::ReadRequest request;
  request.columns.push_back({0, csv::CellType::Float64});
  for (std::size_t i = 1; i < width; ++i) request.columns.push_back({i, csv::CellType::Float32});

  csv::ReadResult result;
  bool strict_failed = false;
  try {
    result = file.read(request);
  } catch (const csv::CsvError&) {
    strict_failed = true;
    request.mode = csv::ParseMode::Lenient;
    request.drop_rows_with_bad = 0;
    result = file.read(request);
  }
  if (repairs) *repairs = {strict_failed, result.report};

  std::vector<data::Field> fields;
  fields.reserve(width);
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    csv::ColumnData& column = result.columns[i];
    std::string name = i == 0 ? std::string(data::index_column_name) : std::move(column.name);
    fields.push_back({std::move(name), data::make_column(to_column_values(std::move(column.values)),
                                                         std::move(column.validity))});
  }
  return data::Dataset(std::move(fields));
}

}  // namespace trazzo::bench
