// The live document's edits of the cells' confidence bands.

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "document/model.hpp"

namespace trazzo::document {

std::optional<Model::BandPlace> Model::find_band(Id uid) const {
  // A cell holds few bands and a workspace few cells: a scan keeps the index of the cells the
  // only one to keep up to date.
  for (const auto& [cell_uid, place] : cells_) {
    auto& bands = place.cell->bands;
    for (std::size_t i = 0; i < bands.size(); ++i)
      if (bands[i].uid == uid) return BandPlace{place.tab, cell_uid, &bands, i};
  }
  return std::nullopt;
}

Model::BandPlace Model::band_place(Id uid) const {
  if (auto place = find_band(uid)) return *place;
  throw UnknownRecord(UnknownRecord::Kind::band, uid);
}

const Band& Model::band(Id uid) const {
  const BandPlace place = band_place(uid);
  return (*place.bands)[place.at];
}

Id Model::cell_of_band(Id uid) const { return band_place(uid).cell; }

bool Model::holds_band(Id uid) const { return find_band(uid).has_value(); }

std::size_t Model::band_position(Id uid) const { return band_place(uid).at; }

Id Model::add_band(Id cell_uid, Band band, std::optional<std::size_t> at) {
  const CellPlace& place = cell_place(cell_uid);
  if (holds_band(band.uid))
    throw std::invalid_argument(fmt::format("The document already holds record {}", band.uid));
  const Id uid = band.uid;
  auto& bands = place.cell->bands;
  const std::size_t position = std::min(at.value_or(bands.size()), bands.size());
  bands.insert(bands.begin() + static_cast<std::ptrdiff_t>(position), std::move(band));
  tell(BandAdded{place.tab, cell_uid, uid});
  return uid;
}

void Model::set_band(Id uid, Band band) {
  const BandPlace place = band_place(uid);
  band.uid = uid;
  (*place.bands)[place.at] = std::move(band);
  tell(BandChanged{place.tab, place.cell, uid});
}

void Model::remove_band(Id uid) {
  const BandPlace place = band_place(uid);
  place.bands->erase(place.bands->begin() + static_cast<std::ptrdiff_t>(place.at));
  tell(BandRemoved{place.tab, place.cell, uid});
}

}  // namespace trazzo::document
