#pragma once
// How a process of this program ends. Some threads (the add-on interpreter's start, add-ons
// that do not stop) are never waited for, and some are inside libraries (Python, OpenSSL) whose
// exit handlers free what those threads use: the process ends without running exit handlers or
// destroying static objects, once the standard streams and the log file are written out.

namespace trazzo::core {

[[noreturn]] void end_process(int status);

}  // namespace trazzo::core
