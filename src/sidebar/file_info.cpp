#include "sidebar/file_info.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/system_time.hpp"
#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/series_tooltip.hpp"

namespace trazzo::sidebar {

namespace {

std::string local_time_text(std::time_t seconds) {
  std::tm local{};
  if (!core::local_time(&seconds, &local)) return "Unknown";
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? text : "Unknown";
}

FileWidget::InfoStat query_status(const std::filesystem::path& path) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error) return {path, 0.0, "Unknown", false};
  // The system's own file time: carrying a file_time_type over to the system clock through
  // two readings of "now" lands a whole second a hair early and shows the second before.
  const auto written_ns = core::modification_time_ns(path);
  if (!written_ns) return {path, 0.0, "Unknown", false};
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds{*written_ns});
  return {path, static_cast<double>(bytes) / 1048576.0,
          local_time_text(static_cast<std::time_t>(seconds.count())), true};
}

// A size given in MB: in MB from what reads 1.0 MB on, in KB below, in bytes below 1 KB.
// Nothing (a file that could not be examined) reads 0.0 MB.
std::string size_text(double mb) {
  const double kb = mb * 1024.0;
  if (kb >= 1023.95 || mb <= 0.0) return fmt::format("{:.1f} MB", mb);
  if (kb >= 1.0) return fmt::format("{:.1f} KB", kb);
  return fmt::format("{:.0f} bytes", kb * 1024.0);
}

std::string text_value(const data::DatasetMetadata& metadata, std::string_view key) {
  const auto value = metadata.get(key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

std::vector<std::string> file_info_lines(FileWidget& file) {
  const files::FileModel& model = *file.model();
  std::optional<double> size;
  // What the disk says of the source, or where the data is when the disk has no source.
  std::string status_line =
      model.restored_from_workspace ? "Data: held in the workspace" : "Modified: Unknown";
  std::string path_line = "Path: Not available";
  if (model.file_path && !model.file_path->empty()) {
    auto& cache = file.info_stat();
    if (!cache || cache->path != *model.file_path) cache = query_status(*model.file_path);
    if (cache->found || !model.restored_from_workspace) {
      size = cache->size_mb;
      status_line = "Modified: " + cache->modified;
    } else {
      // The source moved or went after the workspace took its copy.
      status_line += " (the source file is no longer at this path)";
    }
    path_line = "Path: " + model.file_path->string();
  }
  if (const auto total = model.metadata.get(data::DatasetMetadata::total_file_size_mb_key);
      total.is_number())
    size = total.get<double>();

  std::vector<std::string> lines{"File: " + file.label(), model.is_lazy()
                                                              ? "Type: Read from disk on demand"
                                                              : "Type: Loaded whole"};
  if (size) lines.push_back("File Size: " + size_text(*size));
  lines.push_back("Columns: " + std::to_string(file.series_rows().size()));
  if (const auto start = model.metadata.start_time();
      model.metadata.is_datetime() && start && *start != 0.0)
    lines.push_back("Start Time: " + local_time_text(static_cast<std::time_t>(*start)));
  if (const std::string source = text_value(model.metadata, data::DatasetMetadata::source_key);
      !source.empty()) {
    lines.push_back(source);
    if (const std::string zone = text_value(model.metadata, data::DatasetMetadata::time_zone_key);
        !zone.empty())
      lines.push_back("Times shown in " + zone);
    return lines;
  }
  lines.push_back(status_line);
  lines.push_back(path_line);
  return lines;
}

void add_info_lines(gui::Tooltip& tooltip, FileWidget& file) {
  tooltip.width = tooltip_width;
  for (const auto& line : file_info_lines(file)) {
    auto text = tooltip.add<gui::Text>(line);
    text->whole_label = true;  // the file's name and path as they are
    text->wrap = true;
    text->wrap_width = tooltip_width;
    text->break_long_words = true;  // a long path or name stays within the tooltip
  }
}

}  // namespace trazzo::sidebar
