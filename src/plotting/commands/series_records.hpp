#pragma once
// A series record that a command removed from its cell, kept to give back, and the series the
// cell's analysis module works on as series leave the cell and come back.

#include <cstddef>
#include <memory>

#include "document/document.hpp"

namespace trazzo::plotting {

// The record, to give back under its uid in its slot, and the item the binder parked for it
// while the command holds it.
struct RemovedSeries {
  document::Series record;
  document::Id cell = 0;
  std::size_t slot = 0;
  std::shared_ptr<const void> parked;
  bool analysed = false;  // the cell's analysis module worked on it
};

// Removes a series record from `model`, claiming its parked item in the live document;
// CommandError "The series no longer exists" for a record the model does not hold. A series
// the cell's module works on hands the module on first (analyse_another).
RemovedSeries remove_series_record(document::Model& model, document::Id uid);
// Gives the record back in its slot of its cell, which the model must hold, and the module of
// the cell the series again when it worked on it.
void restore_series_record(document::Model& model, const RemovedSeries& removed);

// Whether the analysis module of `cell` works on the series `series`.
bool analyses(const document::Model& model, document::Id cell, document::Id series);
// The module of `cell` works on `series` (none for 0).
void analyse(document::Model& model, document::Id cell, document::Id series);
// As the series `leaving`, which the model holds, leaves `cell` whose module works on it: the
// module takes the cell's other line or stairs series of the same name, else the first of them,
// else none.
void analyse_another(document::Model& model, document::Id cell, document::Id leaving);

}  // namespace trazzo::plotting
