#pragma once
// A Parquet file as a lazy table (data/lazy_frame.hpp): columns decoded into the program's
// column types as a query asks for them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/coded_texts.hpp"
#include "data/dataset.hpp"
#include "data/lazy_frame.hpp"
#include "formats/parquet/reader.hpp"

namespace trazzo::formats::parquet {

// A Parquet file: numbers as Float64 (Float32 where stored so; integers by their signedness,
// decimals scaled, times of day in seconds since midnight, intervals in seconds), dates and
// timestamps as Datetime, text as String. Nested columns are not part of it.
class ParquetFrame final : public data::LazyFrameLike, public data::SecondsReading {
 public:
  explicit ParquetFrame(ParquetFile file) : file_(std::move(file)) {}

  data::Schema collect_schema() const override;
  // Whether the named column holds seconds (a time of day or an interval), which stay Float64.
  bool holds_seconds(const std::string& name) const;
  // Whether the named column holds times of day (TIME), seconds since midnight.
  bool holds_times_of_day(const std::string& name) const;
  // Whether the named column holds instants (a TIMESTAMP adjusted to UTC), not a clock's
  // readings without a zone.
  bool holds_instants(const std::string& name) const;
  // Whether the named column holds no value in any row. Row groups whose statistics count
  // fewer nulls than rows settle it at once; otherwise the column's values are read.
  bool holds_no_value(const std::string& name) const;
  data::Dataset run(const data::LazyQuery& query) const override { return read(query, {}); }
  // As run; the date-time columns whose entry in `seconds_since` (parallel to the query's
  // columns) is set come as Float64 seconds since that instant, null rows null, converted as
  // they are decoded.
  bool reads_as_seconds(std::string_view) const override { return true; }
  data::Dataset read(const data::LazyQuery& query,
                     const std::vector<std::optional<data::Instant>>& seconds_since) const override;
  // The named columns of the rows of one row group, read on the calling thread.
  data::Dataset read_row_group(const std::vector<std::string>& columns, std::size_t group) const;
  // The named column of the rows of one row group as codes of its texts, read on the calling
  // thread; none where it holds no text.
  std::optional<data::CodedTexts> read_row_group_codes(const std::string& column,
                                                       std::size_t group) const;
  // Whether `wanted` holds for one of the texts of the named column: each row group's
  // dictionary alone is looked at where it codes every row (ParquetFile::find_in_dictionaries),
  // the other row groups' distinct texts read as read_row_group_codes gives them, on every
  // core, `wanted` called on any of them. False where it holds no text.
  bool holds_text(const std::string& column,
                  const std::function<bool(std::string_view)>& wanted) const;
  // The row groups, in order, one of whose texts of the named column `wanted` holds for, every
  // text of each looked at as holds_text looks at them.
  std::vector<std::size_t> row_groups_holding_text(
      const std::string& column, const std::function<bool(std::string_view)>& wanted) const;
  // ParquetFile::record_content of the file.
  void record_content() const { file_.record_content(); }
  std::size_t row_groups() const { return file_.num_row_groups(); }
  std::size_t row_group_rows(std::size_t group) const;

 private:
  // Of the row groups `groups`: whether `wanted` holds for one of each one's texts of the named
  // column, read as read_row_group_codes gives them, on every core; with `first_only`, the look
  // ends at the first found.
  std::vector<std::uint8_t> groups_hold_text(const std::string& column,
                                             const std::vector<std::size_t>& groups,
                                             const std::function<bool(std::string_view)>& wanted,
                                             bool first_only) const;

  ParquetFile file_;
};

}  // namespace trazzo::formats::parquet
