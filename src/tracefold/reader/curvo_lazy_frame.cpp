#include "tracefold/reader/curvo_lazy_frame.hpp"

#include <algorithm>
#include <chrono>

#include "core/logging.hpp"

namespace trazzo::tracefold::reader {

CurvoTable load_curvo(const std::filesystem::path& path) {
  CurvoFile file(path);
  CurvoTable table{scan_curvo(file), {}};
  std::vector<std::string> names{std::string(TIME_COL)};
  for (const auto& [name, column_path] : table.layout.columns) names.push_back(name);
  table.columns = read_curvo_columns(file, table.layout, names);
  return table;
}

std::shared_ptr<CurvoLazyFrame> CurvoLazyFrame::open(const std::filesystem::path& path) {
  std::shared_ptr<const platform::MappedFile::Record> found;
  platform::TakenBytes::Ranges layout_bytes;
  CurvoTable first =
      platform::read_as_found<CurvoError>(path, found, [&](platform::TakenBytes* taken) {
        CurvoFile file(path, taken);
        CurvoTable table{scan_curvo(file), {}};
        layout_bytes = taken->ranges();
        table.columns = read_curvo_columns(file, table.layout, {std::string(TIME_COL)});
        return table;
      });
  if (first.layout.columns.empty()) throw CurvoError("No valid data columns found");
  auto frame = std::make_shared<CurvoLazyFrame>(path, std::move(first.layout), std::move(found),
                                                std::move(layout_bytes));
  frame->cache_.emplace(std::string(TIME_COL),
                        std::make_shared<const CurvoColumn>(std::move(first.columns.front())));
  return frame;
}

std::vector<std::string> CurvoLazyFrame::schema() const {
  std::vector<std::string> names{std::string(TIME_COL)};
  for (const auto& [name, path] : layout_.columns) names.push_back(name);
  return names;
}

std::vector<std::shared_ptr<const CurvoColumn>> CurvoLazyFrame::columns(
    const std::vector<std::string>& names) {
  std::string unknown;
  for (const std::string& name : names) {
    const bool known =
        name == TIME_COL || std::any_of(layout_.columns.begin(), layout_.columns.end(),
                                        [&](const auto& c) { return c.first == name; });
    if (!known) unknown += (unknown.empty() ? "" : ", ") + name;
  }
  if (!unknown.empty()) throw CurvoError(unknown);

  std::vector<std::string> missing;
  {
    std::lock_guard lock(cache_lock_);
    for (const std::string& name : names)
      if (!cache_.count(name) && std::find(missing.begin(), missing.end(), name) == missing.end())
        missing.push_back(name);
  }
  if (!missing.empty()) {
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<const platform::MappedFile::Record> found = found_;
    std::vector<CurvoColumn> loaded =
        platform::read_as_found<CurvoError>(path_, found, [&](platform::TakenBytes* taken) {
          CurvoFile file(path_, taken);
          for (const auto& [begin, end] : layout_bytes_) taken->check_unread(begin, end);
          return read_curvo_columns(file, layout_, missing);
        });
    {
      std::lock_guard lock(cache_lock_);
      for (CurvoColumn& column : loaded) {
        std::string name = column.name;
        cache_[name] = std::make_shared<const CurvoColumn>(std::move(column));
      }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    core::get_logger("CURVO").debug("Lazy-read {} trace(s) from {} in {:.1f}ms", missing.size(),
                                    path_.filename().string(), ms);
  }
  std::vector<std::shared_ptr<const CurvoColumn>> out;
  std::lock_guard lock(cache_lock_);
  for (const std::string& name : names) out.push_back(cache_.at(name));
  return out;
}

}  // namespace trazzo::tracefold::reader
