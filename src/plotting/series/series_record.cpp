#include "plotting/series/series_record.hpp"

#include <fmt/format.h>

#include "document/model.hpp"
#include "plot/plot_item.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {

document::Id series_record_uid(const plot::PlotSeries& item) {
  const auto drawn = draw_data_of(item);
  const document::Id uid = drawn ? drawn->record : 0;
  return uid && bound_series(uid).get() == &item ? uid : 0;
}

namespace {

// The record in the live document a series item shows; null for an item that shows none.
const document::Series* shown_record(const plot::PlotSeries& item) {
  const document::Id uid = series_record_uid(item);
  return uid ? &live_document().series(uid) : nullptr;
}

}  // namespace

std::string series_column(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record ? record->column.value_or("") : std::string();
}

bool series_files_linked(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record && record->link_x_files;
}

document::Id series_file(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record ? record->file : 0;
}

TransformValues series_transforms(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record ? record->transforms.value_or(TransformValues{}) : TransformValues{};
}

std::optional<plot::Rgba> series_chosen_colour(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record && record->color ? series_colour(*record->color) : std::nullopt;
}

std::string series_colour_text(const plot::Rgba& colour) {
  return fmt::format("#{:02x}{:02x}{:02x}", colour.r & 0xFF, colour.g & 0xFF, colour.b & 0xFF);
}

std::optional<plot::Rgba> series_colour(std::string_view text) {
  if (!document::is_series_colour_text(text)) return std::nullopt;
  const auto byte = [&](std::size_t at) {
    return static_cast<int>(std::stoul(std::string(text.substr(at, 2)), nullptr, 16));
  };
  return plot::Rgba{byte(1), byte(3), byte(5), 255};
}

void read_series_column(const plot::PlotSeries& item, const std::string& column) {
  if (const document::Id uid = series_record_uid(item))
    live_document().set_series_column(uid, column);
}

void hand_over_series_record(const plot::PlotSeries& from, plot::PlotSeries& to, PlotCell& cell,
                             const document::Series& shown) {
  const document::Id uid = series_record_uid(from);
  const auto drawn = draw_data_of(to);
  if (!uid || !drawn) return;
  auto& model = live_document();
  if (const auto left = draw_data_of(from)) left->record = 0;
  drawn->record = uid;
  bound_items().series[uid] = std::static_pointer_cast<plot::PlotSeries>(to.shared_from_this());
  if (model.cell_of_series(uid) != cell.record_uid())
    model.move_series(uid, cell.record_uid(), static_cast<std::size_t>(-1));
  const document::Series& held = model.series(uid);
  if (const SeriesType type = series_type_of(to); held.series_type != type)
    model.set_series_type(uid, type);
  const TransformValues factors = shown.transforms.value_or(TransformValues{});
  if (held.transforms != factors || !held.transforms_as_read.is_null())
    model.set_series_transform(uid, factors);
  if (held.link_x_files != shown.link_x_files) model.link_series_files(uid, shown.link_x_files);
}

}  // namespace trazzo::plotting
