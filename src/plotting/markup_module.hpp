#pragma once
// The one place to take the plot markup from: the draggable rectangle, the query rectangle,
// the draggable and annotation lines, text annotations, linked lines, and the functions that
// place markup in a plot. The markup logs to core::debug_logger() and core::error_logger().
// Including it creates nothing: items, hooks and registrations come
// into being only when these types and functions run.

#include "plotting/annotations/drag_lines.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/gestures/drag_rect.hpp"
#include "plotting/query/query_rect.hpp"

namespace trazzo::plotting {

// The query rectangle computes its advanced metrics (rise and settling, recovery, FFT) while
// this holds; the routines are always built in.
inline constexpr bool ADVANCED_CALCS_AVAILABLE = true;

}  // namespace trazzo::plotting
