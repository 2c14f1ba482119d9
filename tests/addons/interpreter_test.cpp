// The embedded interpreter without a window: the api package as add-ons see it, discovery of the
// add-ons folder (order, skipped names, files that fail, loop or exit at their top level), the
// version check of the runner, form fields and the form window's placement. Calls that need the
// UI thread fail with an API error here (no UI queue runs), never with an abort.

#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "addons/forms.hpp"
#include "addons/interpreter.hpp"
#include "addons/runner.hpp"
#include "core/logging.hpp"
#include "support/temp_home.hpp"

namespace py = pybind11;

namespace trazzo::addons {
namespace {

// Runs Python source in a fresh namespace with the interpreter lock held and returns the value
// the source left in `result`.
template <class T>
T python(const std::string& source) {
  wait_for_interpreter();
  py::gil_scoped_acquire gil;
  py::dict scope;
  py::exec(source, scope);
  return scope["result"].cast<T>();
}

class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest() {
    const auto folder = ensure_addons_dir();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void write(const std::filesystem::path& relative, const std::string& text) {
    const auto path = ensure_addons_dir() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  bool logged(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const auto& line : log_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  bool wait_logged(const std::string& text) {
    for (int i = 0; i < 500 && !logged(text); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return logged(text);
  }

  std::mutex mutex_;
  std::vector<std::string> log_;
  core::ScopedLogObserver observer_{[this](const core::LogRecord& record) {
    std::lock_guard lock(mutex_);
    log_.emplace_back(record.message);
  }};
};

TEST_F(InterpreterTest, ThePackageIsTheProgramsOwnWithItsPublicSurface) {
  EXPECT_EQ(python<std::string>("import api\nresult = api.__file__"),
            (python_source_dir() / "api" / "__init__.py").string());
  EXPECT_EQ(python<std::vector<std::string>>("import api\nresult = api.__all__"),
            (std::vector<std::string>{"Trazzo", "File", "Series", "Book", "Plot", "PlotSeries",
                                      "TextAnnotation", "VLine", "HLine", "LinkedVLine",
                                      "ConfidenceBand", "AddonError", "CommandError",
                                      "TrazzoAPIError", "__api_version__"}));
  EXPECT_TRUE(python<bool>(
      "from api import *\n"
      "result = (issubclass(AddonError, TrazzoAPIError) and issubclass(TrazzoAPIError, "
      "CommandError)\n"
      "          and not issubclass(CommandError, AddonError) and Trazzo.__api_version__ == (1, "
      "4)\n"
      "          and repr(Trazzo()) == '<Trazzo api=(1, 4)>' and hasattr(Trazzo(), 'ui')\n"
      "          and type(PlotSeries._line).__name__ == '_Live' and File.__module__ == "
      "'api.handles')"));
  EXPECT_TRUE(python<bool>("import sys\nresult = '' not in sys.path and sys.flags.isolated == 1"));
}

// The program's other threads call getenv at any time, and setenv moves the environment under
// them. Python's start (numpy's import sets and removes OPENBLAS_MAIN_FREE and
// GOTOBLAS_MAIN_FREE when they are absent) and Python code writing os.environ leave it as it
// was: the first setenv of a program moves `environ` to a new array. Python starts in this test
// when it runs alone, as ctest runs it.
TEST_F(InterpreterTest, PythonNeverWritesTheProcessEnvironment) {
  ::unsetenv("OPENBLAS_MAIN_FREE");
  ::unsetenv("GOTOBLAS_MAIN_FREE");
  char** const before = environ;
  wait_for_interpreter();
  EXPECT_EQ(environ, before) << "Python's start wrote the environment";
  EXPECT_EQ(python<std::string>("import os\n"
                                "os.environ['TRAZZO_PROBE'] = 'set'\n"
                                "os.putenv('TRAZZO_PUT', 'set')\n"
                                "del os.environ['PATH']\n"
                                "result = os.environ['TRAZZO_PROBE']"),
            "set")
      << "Python's own view of os.environ follows its writes";
  EXPECT_EQ(environ, before);
  EXPECT_EQ(std::getenv("TRAZZO_PROBE"), nullptr);
  EXPECT_EQ(std::getenv("TRAZZO_PUT"), nullptr);
  EXPECT_NE(std::getenv("PATH"), nullptr);
  EXPECT_EQ(python<std::string>("import subprocess\n"
                                "child = ['/bin/sh', '-c', 'echo $TRAZZO_PROBE']\n"
                                "result = subprocess.run(child, capture_output=True,\n"
                                "                        text=True).stdout.strip()"),
            "set")
      << "a program an add-on starts sees the add-on's os.environ";
}

TEST_F(InterpreterTest, ACallThatNeedsTheWindowRaisesAnApiErrorWhenNoneRuns) {
  EXPECT_EQ(python<std::string>("from api import Trazzo, TrazzoAPIError\n"
                                "try:\n"
                                "    Trazzo().files\n"
                                "    result = 'no error'\n"
                                "except TrazzoAPIError as error:\n"
                                "    result = str(error)\n"),
            "Trazzo is quitting");
}

TEST_F(InterpreterTest, DiscoveryOrdersFoldersFirstSkipsPrivateNamesAndReportsBrokenFiles) {
  const std::string ok = "ADDON_DESCRIPTION = 'does it'\ndef run(vexo):\n    pass\n";
  write("b.py", ok);
  write("A.py", "ADDON_NAME = 'Alpha tool'\n" + ok);
  write("zeta/z.py", ok);
  write("Alpha/a.py", ok);
  write("_private.py", ok);
  write(".hidden/h.py", ok);
  write("Tool.PY", ok);
  write("only_text/readme.txt", "not an add-on");
  write("x.py", "raise ValueError('boom')\n");
  write("no_run.py", "ADDON_NAME = 'Named'\nADDON_DESCRIPTION = 'kept'\n");
  write("exits.py", "import sys\nsys.exit(2)\n");
  write("deep/l1/l2/l3.py", ok);
  write("deep/l1/l2/l3/too_deep.py", ok);
  const auto tree =
      python<std::vector<std::tuple<std::string, std::string, std::string, std::string>>>(
          "from api import _runner\n"
          "def walk(entries, prefix=''):\n"
          "    for e in entries:\n"
          "        if isinstance(e, _runner.AddonFolder):\n"
          "            yield (prefix + e.name + '/', '', '', '')\n"
          "            yield from walk(e.children, prefix + e.name + '/')\n"
          "        else:\n"
          "            yield (prefix + str(e.name), e.description, e.error or '', "
          "repr(e.min_api_version))\n"
          "result = list(walk(_runner.discover_tree()))\n");
  using Row = std::tuple<std::string, std::string, std::string, std::string>;
  const std::vector<Row> expected{
      {"Alpha/", "", "", ""},
      {"Alpha/a", "does it", "", "None"},
      {"deep/", "", "", ""},
      {"deep/l1/", "", "", ""},
      {"deep/l1/l2/", "", "", ""},
      {"deep/l1/l2/l3", "does it", "", "None"},
      {"zeta/", "", "", ""},
      {"zeta/z", "does it", "", "None"},
      {"Alpha tool", "does it", "", "None"},
      {"b", "does it", "", "None"},
      {"exits", "", "SystemExit: 2", "None"},
      {"no_run", "kept", "No run(vexo) function defined", "None"},
      {"x", "", "boom", "None"},
  };
  EXPECT_EQ(tree, expected);
  EXPECT_TRUE(logged("Failed to load add-on x.py: boom"));
}

TEST_F(InterpreterTest, TopLevelCodeThatNeverEndsBecomesAnErrorEntryAndIsStopped) {
  write("spins.py", "while True:\n    pass\n");
  const auto started = std::chrono::steady_clock::now();
  const auto errors = python<std::vector<std::string>>(
      "from api import _runner\nresult = [e.error for e in _runner.discover_tree()]\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Top-level code did not finish within 3 seconds");
  // The loading thread was stopped, not left spinning.
  EXPECT_TRUE(python<bool>(
      "import threading, time\n"
      "for _ in range(200):\n"
      "    if not any(t.name == 'addon_scan_spins' for t in threading.enumerate()):\n"
      "        break\n"
      "    time.sleep(0.01)\n"
      "result = not any(t.name == 'addon_scan_spins' for t in threading.enumerate())\n"));
}

struct VersionCase {
  const char* requirement;
  bool warns;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.requirement; }

class VersionCheckTest : public InterpreterTest,
                         public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheckTest, ANewerRequirementWarnsAndTheAddonStillRuns) {
  static int counter = 0;
  const std::string name = "Needs " + std::to_string(++counter);
  write("needs.py", std::string("ADDON_NAME = '") + name + "'\nMIN_API_VERSION = " +
                        GetParam().requirement + "\ndef run(vexo):\n    pass\n");
  run_addon(ensure_addons_dir() / "needs.py");
  ASSERT_TRUE(wait_logged("Add-on finished: " + name));
  EXPECT_EQ(logged("Add-on '" + name + "' needs API "), GetParam().warns);
}

INSTANTIATE_TEST_SUITE_P(Requirements, VersionCheckTest,
                         ::testing::Values(VersionCase{"(1, 4)", false},
                                           VersionCase{"(1, 3)", false}, VersionCase{"(1,)", false},
                                           VersionCase{"[1, 4]", false}, VersionCase{"()", false},
                                           VersionCase{"None", false}, VersionCase{"(1, 5)", true},
                                           VersionCase{"(2, 0)", true},
                                           VersionCase{"(1, 4, 0)", true}));

TEST_F(InterpreterTest, EveryWayAnAddonCanEndIsReportedAndNoneEndsTheProgram) {
  write("raises.py", "ADDON_NAME = 'R'\ndef run(vexo):\n    raise RuntimeError('bad')\n");
  write("raises_blank.py", "ADDON_NAME = 'B'\ndef run(vexo):\n    raise RuntimeError()\n");
  write("exits.py", "ADDON_NAME = 'E'\nimport sys\ndef run(vexo):\n    sys.exit()\n");
  write("interrupt.py", "ADDON_NAME = 'K'\ndef run(vexo):\n    raise KeyboardInterrupt\n");
  write("no_run.py", "ADDON_NAME = 'N'\nrun = 5\n");
  write("broken.py", "def run(vexo) pass\n");
  for (const char* file :
       {"raises.py", "raises_blank.py", "exits.py", "interrupt.py", "no_run.py", "broken.py"})
    run_addon(ensure_addons_dir() / file);
  EXPECT_TRUE(wait_logged("Add-on 'R' failed: bad"));
  // An error without a text ends the toast after the colon.
  EXPECT_TRUE(wait_logged("Add-on 'B' failed: "));
  EXPECT_FALSE(logged("Add-on 'B' failed: RuntimeError"));
  // An exit request or an interrupt ends the add-on's thread with a log record and no toast.
  EXPECT_TRUE(wait_logged("Uncaught exception in thread addon_exits"));
  EXPECT_TRUE(wait_logged("Uncaught exception in thread addon_interrupt"));
  EXPECT_TRUE(wait_logged("KeyboardInterrupt"));
  EXPECT_TRUE(wait_logged("Add-on 'no_run.py' has no run(vexo) function"));
  EXPECT_TRUE(wait_logged("Add-on failed to import: "));
  EXPECT_TRUE(wait_logged("Add-on import failed ("));
  EXPECT_FALSE(logged("Add-on 'E' failed")) << "the error toast writes its message to the log";
  EXPECT_FALSE(logged("Add-on 'K' failed"));
}

// The runner's module loggers write records of their categories; a plot cell's module is
// Rise & Settling unless the add-on names another.
TEST_F(InterpreterTest, TheRunnersLoggersWriteTheirCategoriesAndTheDefaultModuleIsRiseSettling) {
  EXPECT_EQ(python<std::string>(
                "from api import _runner\n"
                "_runner.error_logger.error('runner error line')\n"
                "_runner.debug_logger.warning('runner debug line')\n"
                "result = _runner.error_logger.category + ' ' + _runner.debug_logger.category\n"),
            "ERROR DEBUG");
  EXPECT_TRUE(wait_logged("runner error line"));
  EXPECT_TRUE(wait_logged("runner debug line"));
  EXPECT_EQ(python<std::string>("import inspect\n"
                                "from api.handles import Plot\n"
                                "result = inspect.signature(Plot.add_analysis_module)"
                                ".parameters['module_type'].default\n"),
            "rise_settling");
}

TEST_F(InterpreterTest, FormFieldsNormaliseTheirChoicesAndRefuseARepeatedKey) {
  EXPECT_TRUE(python<bool>(
      "from api.ui import Form\n"
      "from api import AddonError\n"
      "f = Form()\n"
      "f.combo('a', 'A', [1, 2, 3], default=2).combo('b', 'B', ['x', 'y'], default='z')\n"
      "f.radio('c', '', ['', 'q'])\n"
      "f.combo('d', 'D', [])\n"
      "fields = [make() for _, make in f._fields]\n"
      "ok = [x['value'] for x in fields] == ['2', 'x', '', '']\n"
      "try:\n"
      "    f.input('a', 'again')\n"
      "    ok = False\n"
      "except AddonError as error:\n"
      "    ok = ok and str(error) == \"Duplicate field key: 'a'\"\n"
      "heights = [Form().multiselect('m', 'M', ['o'] * n)._fields[0][1]()['height'] for n in (0, "
      "1, 2, 7, 8, 20)]\n"
      "result = ok and heights == [34, 34, 56, 166, 180, 180] and Form().title == 'Add-on'\n"
      "result = result and [f.text('t'), f.separator(), f.output('o', 1)][0] is f\n"));
}

TEST_F(InterpreterTest, NotifyRefusesAnUnknownLevel) {
  EXPECT_EQ(
      python<std::string>("from api import Trazzo, AddonError\n"
                          "try:\n"
                          "    Trazzo().ui.notify('x', level='Info')\n"
                          "    result = 'no error'\n"
                          "except AddonError as error:\n"
                          "    result = str(error)\n"),
      "Unknown notification level 'Info'; use one of ('info', 'success', 'warning', 'error')");
}

struct PlacementCase {
  int width, height;
  float viewport_width, viewport_height;
  FormPlacement expected;
};

TEST(FormPlacementTest, TheWindowIsCappedByTheViewportAndCentred) {
  const std::vector<PlacementCase> cases{
      {380, 260, 1000, 700, {310, 220, 380, 260}}, {360, 160, 1000, 700, {320, 270, 360, 160}},
      {320, 140, 1000, 700, {340, 280, 320, 140}}, {1500, 260, 1000, 700, {20, 220, 960, 260}},
      {380, 260, 400, 120, {20, 0, 360, 140}},     {380, 260, 1001, 700, {310, 220, 380, 260}},
      {380, 260, 200, 700, {0, 220, 220, 260}},
  };
  for (const auto& c : cases) {
    const auto got = place_form(c.width, c.height, c.viewport_width, c.viewport_height);
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height),
              std::tie(c.expected.x, c.expected.y, c.expected.width, c.expected.height))
        << c.width << "x" << c.height << " on " << c.viewport_width << "x" << c.viewport_height;
  }
}

}  // namespace
}  // namespace trazzo::addons
