// Starts plotting as the program does before its first plot tab, in every benchmark program that
// makes plot items (cmake/trazzo.cmake adds this file to them): as the program loads, before its
// benchmarks run.
#include "plotting/plotting_start.hpp"

namespace {
[[maybe_unused]] const bool plotting_started = (trazzo::plotting::start_plotting(), true);
}  // namespace
