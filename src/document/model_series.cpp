// The live document's plotted series: their records as the cells' series come and go, and the
// edits of what the model owns of them.

#include <algorithm>

#include <fmt/format.h>

#include "document/model.hpp"

namespace trazzo::document {
const std::string& display_name_of(const Series& series) {
  return series.display_name && !series.display_name->empty() ? *series.display_name : series.label;
}

namespace {

// The legend label of a series of this name: the name without any y2_suffix it was made with,
// plus y2_suffix on the secondary axis.
std::string legend_label(std::string name, bool y_axis2) {
  if (name.ends_with(y2_suffix)) name.resize(name.size() - y2_suffix.size());
  return y_axis2 ? name + std::string(y2_suffix) : name;
}

}  // namespace

std::string series_label(const Series& series) {
  return series.label.empty() ? legend_label(display_name_of(series), series.y_axis2)
                              : series.label;
}

bool analysable(const Series& series) {
  return series.series_type == SeriesType::Line || series.series_type == SeriesType::Stairs;
}

bool is_series_colour_text(std::string_view text) {
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

const Series& Model::series(Id uid) const {
  return *const_cast<Model&>(*this).series_place(uid).series;
}

Id Model::cell_of_series(Id series) const {
  return const_cast<Model&>(*this).series_place(series).cell;
}

Model::SeriesPlace& Model::series_place(Id uid) {
  const auto it = series_.find(uid);
  if (it == series_.end()) throw UnknownRecord(UnknownRecord::Kind::series, uid);
  return it->second;
}

void Model::index_series(Cell& cell, std::size_t from) {
  auto& all = cell.series;
  for (std::size_t i = from; i < all.size(); ++i) series_[all[i].uid] = {cell.uid, &all[i]};
}

void Model::forget_cell(const Cell& cell) {
  for (const Series& series : cell.series) series_.erase(series.uid);
  forget_markup(cell);
  cells_.erase(cell.uid);
}

Id Model::add_series(Id cell_uid, Series series, std::size_t at) {
  Cell& cell = *cell_place(cell_uid).cell;
  if (holds_series(series.uid))
    throw std::invalid_argument(fmt::format("The document already holds record {}", series.uid));
  const Id uid = series.uid;
  at = std::min(at, cell.series.size());
  const Series* before = cell.series.data();
  cell.series.insert(cell.series.begin() + static_cast<std::ptrdiff_t>(at), std::move(series));
  // An insertion moves the records after it, a growth all of them.
  index_series(cell, cell.series.data() == before ? at : 0);
  tell(SeriesAdded{cell_uid, uid});
  return uid;
}

void Model::remove_series(Id uid) {
  const SeriesPlace place = series_place(uid);
  Cell& cell = *cell_place(place.cell).cell;
  const auto at = place.series - cell.series.data();
  series_.erase(uid);
  cell.series.erase(cell.series.begin() + at);
  index_series(cell, static_cast<std::size_t>(at));
  tell(SeriesRemoved{place.cell, uid});
}

void Model::move_series(Id uid, Id to, std::size_t at) {
  const SeriesPlace place = series_place(uid);
  Cell& target = *cell_place(to).cell;
  Cell& source = *cell_place(place.cell).cell;
  const auto from = static_cast<std::size_t>(place.series - source.series.data());
  Series moved = std::move(source.series[from]);
  source.series.erase(source.series.begin() + static_cast<std::ptrdiff_t>(from));
  at = std::min(at, target.series.size());
  target.series.insert(target.series.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
  index_series(source, 0);
  if (&source != &target) index_series(target, 0);
  tell(SeriesMoved{to, uid, place.cell});
}

void Model::rename_series(Id uid, std::string display_name) {
  const SeriesPlace& place = series_place(uid);
  if (display_name.find_first_not_of(" \t\r\n") == std::string::npos)
    throw BadSeriesValue("Series name cannot be empty");
  place.series->display_name = std::move(display_name);
  place.series->label = legend_label(*place.series->display_name, place.series->y_axis2);
  tell(SeriesRenamed{place.cell, uid});
}

void Model::set_series_y_axis(Id uid, bool secondary) {
  const SeriesPlace& place = series_place(uid);
  place.series->y_axis2 = secondary;
  place.series->label = legend_label(display_name_of(*place.series), secondary);
  tell(SeriesAxisChanged{place.cell, uid});
}

void Model::set_series_type(Id uid, SeriesType type) {
  const SeriesPlace& place = series_place(uid);
  place.series->series_type = type;
  tell(SeriesTypeChanged{place.cell, uid});
}

void Model::set_series_transform(Id uid, const TransformValues& factors) {
  const SeriesPlace& place = series_place(uid);
  place.series->transforms = factors;
  place.series->transforms_as_read = nullptr;
  tell(SeriesTransformed{place.cell, uid});
}

void Model::set_series_color(Id uid, std::optional<std::string> color) {
  if (color && !is_series_colour_text(*color))
    throw BadSeriesValue(fmt::format("'{}' is no colour of the form #rrggbb", *color));
  const SeriesPlace& place = series_place(uid);
  place.series->color = std::move(color);
  tell(SeriesRecoloured{place.cell, uid});
}

void Model::show_series(Id uid, bool shown) {
  const SeriesPlace& place = series_place(uid);
  place.series->enabled = shown;
  tell(SeriesShown{place.cell, uid});
}

void Model::release_series_data(Id uid) { series_place(uid).series->cached.reset(); }

void Model::hold_series_data(Id uid, std::shared_ptr<plotting::SeriesDrawData> data) {
  series_place(uid).series->cached = std::move(data);
}

void Model::link_series_files(Id uid, bool linked) {
  const SeriesPlace& place = series_place(uid);
  place.series->link_x_files = linked;
  tell(SeriesFilesLinked{place.cell, uid});
}

void Model::set_series_column(Id uid, std::string column) {
  const SeriesPlace& place = series_place(uid);
  if (column.empty()) throw BadSeriesValue("A series' column needs a name");
  place.series->column = std::move(column);
  tell(SeriesColumnChanged{place.cell, uid});
}

void Model::set_series_file(Id uid, Id file) {
  const SeriesPlace& place = series_place(uid);
  if (!holds_file(file)) throw UnknownRecord(UnknownRecord::Kind::file, file);
  place.series->file = file;
  tell(SeriesFileChanged{place.cell, uid});
}

}  // namespace trazzo::document
