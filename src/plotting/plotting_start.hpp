#pragma once
// What plotting starts before the program makes its first plot tab: the binders that show the
// live document on the plot items, the host that runs each cell's analysis module, and the
// services through which the series items and their tabs reach the features that follow them.
// The program's start-up starts it, and so does every test or benchmark program that makes plot
// items; a second start changes nothing.

namespace trazzo::plotting {

void start_plotting();

}  // namespace trazzo::plotting
