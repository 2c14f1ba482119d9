// The live document's edits of a cell's markup records.

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "document/model.hpp"

namespace trazzo::document {
namespace {

std::vector<Markup>::iterator find_markup(std::vector<Markup>& records, Id uid) {
  return std::find_if(records.begin(), records.end(),
                      [uid](const Markup& record) { return record.uid == uid; });
}

void refuse_held(bool held, Id uid) {
  if (held)
    throw std::invalid_argument(fmt::format("The document already holds markup record {}", uid));
}

}  // namespace

void Model::index_markup(const Cell& cell) {
  for (const Markup& record : cell.markup) markup_[record.uid] = cell.uid;
}

void Model::forget_markup(const Cell& cell) {
  for (const Markup& record : cell.markup) markup_.erase(record.uid);
}

void Model::refuse_held_markup(const Cell& cell) const {
  for (const Markup& record : cell.markup) refuse_held(holds_markup(record.uid), record.uid);
}

Markup& Model::markup_record(Id uid) {
  const auto it = markup_.find(uid);
  if (it == markup_.end()) throw UnknownRecord(UnknownRecord::Kind::markup, uid);
  // A cell's records are few: a search of its own is cheaper than an index kept in step.
  return *find_markup(cell_place(it->second).cell->markup, uid);
}

const Markup& Model::markup(Id uid) const { return const_cast<Model&>(*this).markup_record(uid); }

Id Model::cell_of_markup(Id uid) const {
  const auto it = markup_.find(uid);
  if (it == markup_.end()) throw UnknownRecord(UnknownRecord::Kind::markup, uid);
  return it->second;
}

Id Model::add_markup(Id cell_uid, Markup record) {
  const CellPlace& place = cell_place(cell_uid);
  refuse_held(holds_markup(record.uid), record.uid);
  const Id uid = record.uid;
  place.cell->markup.push_back(std::move(record));
  markup_[uid] = cell_uid;
  tell(MarkupAdded{place.tab, cell_uid, uid});
  return uid;
}

void Model::set_markup_fields(Id uid, Json fields) {
  Markup& record = markup_record(uid);
  record.fields = std::move(fields);
  record.as_read = nullptr;
  const Id cell = markup_.at(uid);
  tell(MarkupChanged{cells_.at(cell).tab, cell, uid});
}

void Model::remove_markup(Id uid) {
  const Id cell_uid = cell_of_markup(uid);
  const CellPlace& place = cell_place(cell_uid);
  auto& records = place.cell->markup;
  records.erase(find_markup(records, uid));
  markup_.erase(uid);
  tell(MarkupRemoved{place.tab, cell_uid, uid});
}

}  // namespace trazzo::document
