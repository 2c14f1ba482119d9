#include "addons/interpreter.hpp"

#include <Python.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "addons/adapter.hpp"
#include "addons/python_runtime.hpp"
#include "core/logging.hpp"
#include "core/thread_guard.hpp"
#include "core/utf8_path.hpp"

namespace trazzo::addons {

namespace {

struct Startup {
  std::once_flag once;
  std::promise<void> promise;
  std::shared_future<void> ready;
};
// Never destroyed: the threads that start Python and wait for it are not joined, and may
// still use it while a program that ends destroys its statics.
Startup& startup() {
  static Startup& s = *std::make_unique<Startup>().release();
  return s;
}

void check(PyStatus status) {
  if (PyStatus_Exception(status))
    throw InterpreterError(status.err_msg ? status.err_msg
                                          : "the Python interpreter could not start");
}

// The program's threads read the process environment (getenv) at any time, and C's setenv
// moves it under them, so that a reader follows a freed pointer. Python code writes it through
// os.environ (numpy's import sets and removes two variables): those writes stay in Python, and
// a program started through subprocess without an environment of its own gets os.environ, so
// that it still sees them.
bool keep_environment_writes_in_python() {
  return PyRun_SimpleString(
             "import os, subprocess\n"
             "os.putenv = lambda key, value: None\n"
             "os.unsetenv = lambda key: None\n"
             "def _popen_with_python_environment(init):\n"
             "    def start(self, *args, **kwargs):\n"
             "        # env is Popen's eleventh parameter\n"
             "        if len(args) <= 10 and kwargs.get('env') is None:\n"
             "            kwargs['env'] = os.environ\n"
             "        init(self, *args, **kwargs)\n"
             "    return start\n"
             "subprocess.Popen.__init__ = "
             "_popen_with_python_environment(subprocess.Popen.__init__)\n"
             "del _popen_with_python_environment\n") == 0;
}

// Runs once, on the starting thread. Leaves the interpreter lock released.
void initialise() {
  const auto source = python_source_dir();
  if (!std::filesystem::is_directory(source / "api"))
    throw InterpreterError("the add-on API is missing: no folder " + (source / "api").string());
  [[maybe_unused]] const auto python_home = load_python_runtime();
  PyImport_AppendInittab("_trazzo", &init_trazzo_module);
  PyConfig config;
  // Isolated: no environment variables, no user site folder and no working folder on the path.
  PyConfig_InitIsolatedConfig(&config);
  config.install_signal_handlers = 0;
  config.write_bytecode = 0;
  // The program's own path, so that Python finds its standard library by its built-in prefix
  // and never through a `python3` that happens to be first on PATH.
#ifdef _WIN32
  // The standard library lies beside python311.dll (or in its python311.zip).
  PyStatus status = PyConfig_SetString(&config, &config.program_name, program_path().c_str());
  if (!PyStatus_Exception(status))
    status = PyConfig_SetString(&config, &config.home, python_home.c_str());
#else
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, program_path().c_str());
#endif
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  check(status);
  PyObject* sys_path = PySys_GetObject("path");
  PyObject* folder = PyUnicode_FromString(core::utf8_path(source).c_str());
  const bool added = keep_environment_writes_in_python() && sys_path && folder &&
                     PyList_Insert(sys_path, 0, folder) == 0;
  Py_XDECREF(folder);
  PyObject* runner = added ? PyImport_ImportModule("api._runner") : nullptr;
  if (!runner) {
    if (PyErr_Occurred()) PyErr_Print();
    PyEval_SaveThread();
    throw InterpreterError("the add-on API could not be loaded");
  }
  Py_DECREF(runner);
  PyEval_SaveThread();
}

}  // namespace

std::filesystem::path python_source_dir() {
  return program_path().parent_path().parent_path() / "share" / "trazzo" / "python";
}

void start_interpreter() {
  Startup& s = startup();
  std::call_once(s.once, [&s] {
    s.ready = s.promise.get_future().share();
    std::thread(core::guarded("python_start", [&s] {
      try {
        initialise();
        s.promise.set_value();
      } catch (const std::exception& error) {
        core::error_logger().error(std::string("[ADDONS] Python could not start: ") + error.what());
        s.promise.set_exception(std::current_exception());
      }
    })).detach();
  });
}

void wait_for_interpreter() {
  start_interpreter();
  startup().ready.get();
}

bool interpreter_started() {
  try {
    wait_for_interpreter();
    return true;
  } catch (const std::exception&) {  // logged once, where the start failed
    return false;
  }
}

}  // namespace trazzo::addons
