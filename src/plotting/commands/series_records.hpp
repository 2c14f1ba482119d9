#pragma once
// A series record that a command removed from its cell, kept to give back.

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
  bool analysed = false;  // the cell's analysis module worked on it, and was handed on
};

// Removes a series record from `model`, claiming its parked item in the live document;
// CommandError "The series no longer exists" for a record the model does not hold. A series
// the cell's module works on hands the module on first (hand_on_analysed_series).
RemovedSeries remove_series_record(document::Model& model, document::Id uid);
// Gives the record back in its slot of its cell, which the model must hold, and the module of
// the cell the series again when it worked on it.
void restore_series_record(document::Model& model, const RemovedSeries& removed);

}  // namespace trazzo::plotting
