#pragma once

#include <string_view>

namespace trazzo::platform {

// Notes on what the process is running (an add-on and its file) that a fatal error writes into
// the crash log, one line each under "Running:". begin_crash_note returns the note's handle
// for end_crash_note, or -1 when all 16 places are taken; the text is cut at 500 bytes.
int begin_crash_note(std::string_view text);
void end_crash_note(int note);
// Writes the notes under "Running:" to `fd`: what the fatal-error handlers call, so it takes no
// lock and allocates nothing.
void write_crash_notes(int fd);

// Writes the call stack of every thread of the process to `fd`, the calling thread first, each
// under a line "Thread <id> "<name>":". Other threads are asked for their stacks one at a
// time; one that blocks the request or does not answer within a moment is named without its
// stack.
void dump_all_thread_stacks(int fd);

// Installs process-wide handlers for fatal errors (invalid memory access, illegal instruction,
// arithmetic fault, abort, bus error) that write the kind of error and the stacks of all
// threads to `fd`, which must stay open, with the crash notes, and then let the process die as
// it would have: at once, as the dump of the other threads is bounded to about a second.
void install_fatal_error_handler(int fd);

}  // namespace trazzo::platform
