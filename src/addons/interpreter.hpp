#pragma once
// The embedded Python interpreter that runs add-ons. It starts on a thread of its own, never
// on the UI thread, and is never finalised: the process ends with it. Threads that call into
// Python take the interpreter lock themselves; the UI thread never does.

#include <filesystem>
#include <stdexcept>

namespace trazzo::addons {

// Where the `api` package lies: share/trazzo/python beside the folder of the executable.
std::filesystem::path python_source_dir();

// Starts the interpreter in the background; later calls do nothing.
void start_interpreter();

// Waits until the interpreter runs (starting it when needed). Throws InterpreterError when it
// could not start. Never call it on the UI thread.
void wait_for_interpreter();

// Waits as wait_for_interpreter() does; false when the interpreter could not start.
bool interpreter_started();

class InterpreterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace trazzo::addons
