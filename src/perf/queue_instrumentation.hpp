#pragma once
// Instruments the UI queue, the program's callback thread: every entry is counted when it is
// submitted and timed under its name while it runs, into the callback statistics. Installed
// once at start-up, before anything posts, and left on.

#include "gui/ui_queue.hpp"
#include "perf/callback_stats.hpp"

namespace trazzo::perf {

// The observer that feeds `stats` from a queue's reports.
gui::UiQueue::Observer callback_observer(CallbackStats& stats);

// Replaces the queue's observer. A delayed entry (post_after) counts as submitted when it
// becomes due, so that it never reads as waiting while its timer runs.
void instrument_executor(gui::UiQueue& queue, CallbackStats& stats = callback_stats());

}  // namespace trazzo::perf
