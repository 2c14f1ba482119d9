#include "loaders/dump_file.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "loaders/lazy_table.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::loaders {
namespace {

std::string csv_text(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string number(double value) {
  if (std::isnan(value)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string cell(const data::Column& column, std::size_t row) {
  if (!column.is_valid(row)) return {};
  switch (column.type()) {
    case data::DataType::Float32:
      return number(column.float32()[row]);
    case data::DataType::Float64:
      return number(column.float64()[row]);
    case data::DataType::Datetime:
      return std::to_string(column.datetimes()[row]);
    case data::DataType::String:
      return csv_text(column.strings()[row]);
  }
  return {};
}

const char* kind_name(NotificationKind kind) {
  switch (kind) {
    case NotificationKind::info:
      return "info";
    case NotificationKind::success:
      return "success";
    case NotificationKind::warning:
      return "warning";
    case NotificationKind::error:
      return "error";
  }
  return "message";
}

// The time column `time`, then each of `columns` that is not it, once.
std::vector<std::string> with_time(const std::string& time,
                                   const std::vector<std::string>& columns) {
  std::vector<std::string> names{time};
  for (const std::string& column : columns)
    if (std::find(names.begin(), names.end(), column) == names.end()) names.push_back(column);
  return names;
}

}  // namespace

std::string dump_dataset(const std::string& name, bool lazy, const data::Dataset& table,
                         const data::DatasetMetadata& metadata) {
  std::string out =
      fmt::format("dataset\t{}\t{}\tstart_time={}\tis_datetime={}\n", name, lazy ? "lazy" : "eager",
                  number(metadata.start_time_or(NAN)), metadata.is_datetime());
  const auto& fields = table.fields();
  for (const auto& field : fields)
    out += fmt::format("column\t{}\t{}\t{}\n", field.name, data::to_string(field.column->type()),
                       field.column->size());
  const auto write_line = [&](const auto& text_of) {
    for (std::size_t c = 0; c < fields.size(); ++c) {
      if (c) out += ',';
      out += text_of(c);
    }
    out += '\n';
  };
  write_line([&](std::size_t c) { return csv_text(fields[c].name); });
  for (std::size_t row = 0; row < table.row_count(); ++row)
    write_line([&](std::size_t c) { return cell(*fields[c].column, row); });
  return out;
}

std::size_t dump_file(const std::filesystem::path& path, bool lazy, std::FILE* out,
                      std::FILE* messages, const std::optional<std::string>& time_column,
                      const std::vector<std::string>& columns) {
  const core::ScopedOverride notify(core::app().services<LoaderServices>().notify,
                                    [messages](NotificationKind kind, const std::string& message) {
                                      std::fprintf(messages, "%s: %s\n", kind_name(kind),
                                                   message.c_str());
                                    });
  const core::ScopedOverride disk_notes(core::app().services<platform::MappedFileServices>().tell,
                                        show_warning_notification);
  // In memory only: preferences are never saved here.
  if (lazy) core::preferences().set("lazy_load_threshold_mb", -1);
  auto loader = get_loader(path);
  AskTimeColumn ask;
  if (time_column) {
    if (TimeColumnResolver* resolver = loader->time_resolver())
      resolver->choices[std::nullopt] = TimeChoice(*time_column);
    ask = [&](const TimeColumnRequired& question) -> TimeChoice {
      throw std::invalid_argument("the time column " + *time_column +
                                  " does not do: " + question.reason);
    };
  }
  const data::LoadResult result = load_with_time_column(*loader, ask);
  for (std::size_t i = 0; i < result.df_list.size(); ++i) {
    const std::string name =
        i < result.filename_list.size() ? result.filename_list[i] : std::string();
    data::DatasetMetadata metadata;
    if (result.metadata_list && i < result.metadata_list->size() && (*result.metadata_list)[i])
      metadata = *(*result.metadata_list)[i];
    std::string text;
    if (const auto* eager = std::get_if<data::EagerDataset>(&result.df_list[i])) {
      data::DatasetPtr table = eager->table;
      if (!columns.empty())
        table = std::make_shared<const data::Dataset>(
            table->select(with_time(table->fields().front().name, columns)));
      text = dump_dataset(name, false, *table, metadata);
    } else {
      // The whole file's time axis, made as the program makes it from the preview's start.
      const auto& item = std::get<data::LazyDatasetItem>(result.df_list[i]);
      std::vector<data::ColumnExpr> wanted;
      if (!columns.empty())
        for (const std::string& column :
             with_time(item.lazy_df->collect_schema().fields.front().first, columns))
          wanted.push_back(data::col(column));
      const data::Dataset raw = wanted.empty() ? item.lazy_df->collect()
                                               : item.lazy_df->select(std::move(wanted)).collect();
      const auto table = process_preview_df(raw, metadata.start_time(), std::nullopt).table;
      text = dump_dataset(name, true, *table, metadata);
    }
    std::fputs(text.c_str(), out);
    std::fputs("\n", out);
  }
  return result.df_list.size();
}

}  // namespace trazzo::loaders
