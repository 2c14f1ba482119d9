#pragma once
// The plot axes that show the labelled axes of a cell's record: X1 its X axis, Y1 and Y2 its
// two Y axes.

#include <stdexcept>

#include "document/model.hpp"
#include "plot/plot_frame.hpp"

namespace trazzo::plot {

inline AxisSlot axis_slot(document::Axis axis) {
  switch (axis) {
    case document::Axis::x:
      return AxisSlot::X1;
    case document::Axis::y1:
      return AxisSlot::Y1;
    case document::Axis::y2:
      break;
  }
  return AxisSlot::Y2;
}

// std::invalid_argument for an axis that no labelled axis of a record shows.
inline document::Axis labelled_axis(AxisSlot slot) {
  switch (slot) {
    case AxisSlot::X1:
      return document::Axis::x;
    case AxisSlot::Y1:
      return document::Axis::y1;
    case AxisSlot::Y2:
      return document::Axis::y2;
    default:
      throw std::invalid_argument("A cell labels only its X1, Y1 and Y2 axes");
  }
}

}  // namespace trazzo::plot
