#pragma once

namespace trazzo::platform {

// Writes the call stack of every thread of the process to `fd`, the calling thread first, each
// under a line "Thread <id> "<name>":". Other threads are asked for their stacks one at a
// time; one that does not answer within a moment is named without its stack.
void dump_all_thread_stacks(int fd);

// Installs process-wide handlers for fatal errors (invalid memory access, illegal instruction,
// arithmetic fault, abort, bus error) that write the kind of error and the stacks of all
// threads to `fd`, which must stay open, and then let the process die as it would have.
void install_fatal_error_handler(int fd);

}  // namespace trazzo::platform
