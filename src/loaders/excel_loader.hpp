#pragma once
// Excel workbooks (.xlsx, .xlsm, .xlsb, .xls): every sheet that holds numeric data becomes a
// dataset, past title, description and unit rows above the column names.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "loaders/base.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {

class ExcelLoader : public BaseFileLoader {
 public:
  // Rows of a sheet read as text to find where its header and data begin.
  static constexpr std::size_t PEEK_ROWS = 30;

  explicit ExcelLoader(std::filesystem::path file_path)
      : BaseFileLoader(std::move(file_path)), time(*this) {}

  bool supports_lazy_loading() const override { return false; }
  LoadOutcome load_normal() override;
  LoadOutcome load_lazy() override { return load_normal(); }
  TimeColumnResolver* time_resolver() override { return &time; }

  nlohmann::ordered_json get_format_info() const;

  // Counts of (numbers, date-times, other texts) among a row's cells.
  struct RowCounts {
    int numeric = 0;
    int datetimes = 0;
    int text = 0;
    int date_cells = 0;  // of the date-times, the cells that hold a date
  };
  // `dates` marks the row's cells that hold a date (a number shown as one): each is a stamp.
  static RowCounts classify_row(const std::vector<std::string>& row,
                                const std::vector<bool>& dates = {});
  static std::optional<std::size_t> find_data_start_row(
      const std::vector<std::vector<std::string>>& rows,
      const std::vector<std::vector<bool>>& dates = {});
  // Why `rows` (with their `dates`, as find_data_start_row takes them) hold no data row where
  // most of them hold a time and no number: a lone time column ("its only column, 'Time', is
  // the time"), or times beside texts only; none otherwise.
  static std::optional<std::string> time_without_numbers(
      const std::vector<std::vector<std::string>>& rows,
      const std::vector<std::vector<bool>>& dates);
  // The names row among `rows`, those above the data. With `data_width`, the columns the data
  // rows fill: a row that fills a cell beyond them, above an empty row and a row that names as
  // many of them, is a title.
  static std::optional<std::size_t> find_header_row(
      const std::vector<std::vector<std::string>>& rows,
      std::optional<std::size_t> data_width = std::nullopt);
  // Clean, unique names for `width` columns from the header cells.
  static std::vector<std::string> column_names(const std::vector<std::string>& header,
                                               std::size_t width);

  TimeColumnResolver time;

 private:
  struct Processed {
    data::DatasetPtr table;  // none when the sheet was skipped or failed
    data::DatasetMetadata metadata;
  };
  void read_sheets();
  // The sheet read, skipped or left out, or the question about its time column.
  std::variant<Processed, TimeColumnRequired> process_sheet(const std::string& sheet_name,
                                                            const data::DatasetPtr& raw);

  std::vector<std::string> sheet_names_;
  std::optional<std::vector<std::pair<std::string, data::DatasetPtr>>> raw_sheets_;
  std::map<std::string, Processed> processed_;
  // Sheets left out, with why, and sheets whose table starts below rows of their own or under
  // no names row; told to the user once the workbook has loaded.
  std::vector<std::string> left_out_;
  std::vector<std::string> titles_;
  // Sheets whose dates were read with the times of day beside them: the two columns.
  std::map<std::string, JoinedTime> joined_times_;
  // Sheets whose elapsed times past what a clock shows beside dates were not joined to them:
  // what is told.
  std::map<std::string, std::string> elapsed_not_joined_;
  // Sheets' columns of time cells joined to no date, read as their text twins are.
  std::map<std::string, std::vector<std::string>> times_of_day_;
  bool reported_ = false;
};

}  // namespace trazzo::loaders
