#pragma once
// For a process that feeds the program thousands of inputs a second (a fuzz target): from here
// on the records of every category are written nowhere, neither to standard error nor to the
// log file; observers (core::ScopedLogObserver) still hear them. Configures logging first.

namespace trazzo::core {

void mute_log_output();

}  // namespace trazzo::core
