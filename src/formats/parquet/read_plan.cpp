#include "formats/parquet/read_plan.hpp"

#include <algorithm>

#include "formats/parquet/error.hpp"
#include "formats/parquet/parallel.hpp"
#include "formats/parquet/values.hpp"

namespace trazzo::formats::parquet {

namespace {

constexpr uint64_t kMinMemoryLimit = uint64_t{1} << 30;
constexpr uint64_t kMemoryLimitPerFileByte = 64;

[[noreturn]] void fail(const std::string& message) { throw ParquetError(message); }

}  // namespace

size_t memory_width(PhysicalType type) {
  switch (type) {
    case PhysicalType::Boolean:
      return 1;
    case PhysicalType::Int32:
    case PhysicalType::Float:
      return 4;
    case PhysicalType::Int96:
      return 12;
    default:
      return 8;
  }
}

ReadPlan plan_read(const FileMetaData& metadata, const std::vector<ColumnInfo>& columns,
                   const std::unordered_map<std::string, size_t>& column_index, uint64_t file_size,
                   const ReadOptions& options) {
  if (options.every_nth < 1) fail("every_nth must be at least 1");
  if (options.limit && *options.limit < 0) fail("row limit must not be negative");

  ReadPlan plan;
  std::vector<size_t>& selected = plan.selected;
  if (options.columns.empty()) {
    for (size_t i = 0; i < columns.size(); ++i) selected.push_back(i);
  } else {
    for (const std::string& name : options.columns) {
      const auto it = column_index.find(name);
      if (it == column_index.end()) fail("no column named '" + name + "'");
      selected.push_back(it->second);
    }
  }

  // The row groups read, in order; the rows read are theirs, one after the other.
  std::vector<size_t> groups = options.row_groups;
  if (groups.empty()) {
    for (size_t g = 0; g < metadata.row_groups.size(); ++g) groups.push_back(g);
  }
  int64_t group_rows = 0;
  for (size_t g : groups) {
    if (g >= metadata.row_groups.size()) fail("no row group " + std::to_string(g));
    group_rows += metadata.row_groups[g].num_rows;
  }
  const RowSelection selection{.rows = std::min(group_rows, options.limit.value_or(group_rows)),
                               .step = options.every_nth};
  plan.selection = selection;
  const auto output_rows = static_cast<size_t>(selection.output_rows());
  plan.output_rows = output_rows;
  // Capped so that sizes computed under it cannot overflow.
  constexpr uint64_t kMaxMemoryLimit = uint64_t{1} << 48;
  const uint64_t memory_limit =
      options.memory_limit != 0 ? std::min(options.memory_limit, kMaxMemoryLimit)
                                : std::max(kMinMemoryLimit, file_size * kMemoryLimitPerFileByte);
  plan.memory_limit = memory_limit;
  uint64_t needed_memory = 0;
  for (size_t c : selected) {
    if (output_rows > memory_limit) break;
    needed_memory += output_rows * (memory_width(columns[c].physical_type) + 1);
    if (needed_memory > memory_limit) break;
  }
  if (output_rows > memory_limit || needed_memory > memory_limit) {
    fail("the file's row count needs more memory than allowed (" + std::to_string(output_rows) +
         " rows)");
  }

  std::vector<ChunkTask>& tasks = plan.tasks;
  int64_t first_row = 0;
  for (size_t g : groups) {
    const int64_t rows = metadata.row_groups[g].num_rows;
    const int64_t to_first_selected =
        (selection.step - first_row % selection.step) % selection.step;
    if (to_first_selected < std::min(first_row + rows, selection.rows) - first_row) {
      for (size_t c = 0; c < selected.size(); ++c) tasks.push_back({g, c, first_row});
    }
    first_row += rows;
  }
  uint64_t work_bytes = 0;
  for (const ChunkTask& task : tasks) {
    const auto& meta =
        metadata.row_groups[task.row_group].columns[columns[selected[task.column]].chunk].meta_data;
    if (meta)
      work_bytes += static_cast<uint64_t>(std::max<int64_t>(0, meta->total_compressed_size));
  }
  plan.threads = read_threads(work_bytes, options.threads);

  std::vector<bool>& narrowed = plan.narrowed;
  std::vector<bool>& as_codes = plan.as_codes;
  std::vector<std::optional<data::Instant>>& as_seconds = plan.as_seconds;
  narrowed.resize(selected.size());
  as_codes.resize(selected.size());
  as_seconds.resize(selected.size());
  for (size_t c = 0; c < selected.size(); ++c) {
    const ColumnInfo& info = columns[selected[c]];
    as_codes[c] = c < options.texts_as_codes.size() && options.texts_as_codes[c];
    if (as_codes[c] && info.physical_type != PhysicalType::ByteArray &&
        info.physical_type != PhysicalType::FixedLenByteArray)
      fail("column '" + info.name + "' holds no text");
    narrowed[c] = info.physical_type == PhysicalType::Double &&
                  c < options.doubles_as_floats.size() && options.doubles_as_floats[c];
    if (c < options.instants_as_seconds.size() && options.instants_as_seconds[c]) {
      if (value_kind(info.physical_type, info.logical_type) != ValueKind::Instant)
        fail("column '" + info.name + "' holds no instants");
      if (info.physical_type == PhysicalType::Int32 &&
          info.logical_type.kind != LogicalType::Kind::Date) {
        fail("column '" + info.name + "' holds no dates");
      }
      as_seconds[c] = options.instants_as_seconds[c];
    }
  }

  return plan;
}

Table planned_table(const ReadPlan& plan, const std::vector<ColumnInfo>& columns) {
  const std::vector<size_t>& selected = plan.selected;
  Table table;
  table.num_rows = static_cast<int64_t>(plan.output_rows);
  table.columns.resize(selected.size());
  for (size_t c = 0; c < selected.size(); ++c) {
    const ColumnInfo& info = columns[selected[c]];
    Column& column = table.columns[c];
    column.name = info.name;
    column.physical_type = plan.narrowed[c]     ? PhysicalType::Float
                           : plan.as_seconds[c] ? PhysicalType::Double
                                                : info.physical_type;
    column.logical_type = plan.as_seconds[c] ? LogicalType{} : info.logical_type;
    column.type_length = info.type_length;
  }
  return table;
}

}  // namespace trazzo::formats::parquet
