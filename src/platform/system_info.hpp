#pragma once
// Who and where the program runs: shown in and sent with the feedback form.

#include <string>
#include <vector>

namespace trazzo::platform {

// "<system> <release>, <machine>", as uname reports them (on macOS followed by ", " and the
// product version).
std::string os_description();
// The first non-empty of LOGNAME, USER, LNAME and USERNAME, else the account name of the
// user database. Throws when none is known.
std::string login_name();

// The program's arguments after its name, as UTF-8 (Windows hands main() its arguments in the
// ANSI code page, which loses letters; they are read again from the wide command line).
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The system's id of the calling thread, as logs and thread dumps show it.
long current_thread_id();

}  // namespace trazzo::platform
