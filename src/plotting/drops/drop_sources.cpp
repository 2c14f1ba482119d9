#include "plotting/drops/drop_sources.hpp"

namespace trazzo::plotting {

bool SeriesSource::attached() const {
  auto item = row.lock();
  return item && item->parent() != nullptr;
}

std::vector<SeriesSource> series_sources(const std::vector<std::shared_ptr<gui::Item>>& rows) {
  std::vector<SeriesSource> sources;
  const auto& make = core::app().services<DropServices>().series_source;
  if (!make) return sources;
  for (const auto& row : rows)
    if (auto source = make(row)) sources.push_back(std::move(*source));
  return sources;
}

}  // namespace trazzo::plotting
