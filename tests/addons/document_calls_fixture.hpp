#pragma once
// What the tests of the add-on API on the live document share: a program live document of two
// books populated per test, the add-on handles every snippet starts from, and a runner that runs
// add-on code on a thread of its own while the test's thread is the UI thread and runs the calls
// it hands over.

#include <pybind11/embed.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "addons/adapter.hpp"
#include "addons/interpreter.hpp"
#include "commands/bus.hpp"
#include "core/app_context.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/document_binder.hpp"
#include "support/fresh_document.hpp"

namespace trazzo::addons::test {

namespace py = pybind11;
using document::Id;

using document::Id;

inline document::Cell cell_of(std::string title, std::string y_label, std::string y2_label) {
  document::Cell cell;
  cell.title = std::move(title);
  cell.x_axis_label = "Time (s)";
  cell.y_axis_label = std::move(y_label);
  cell.y_axis2_label = std::move(y2_label);
  return cell;
}

// Every add-on snippet starts from these handles: the first book, its first plot (the tab
// "Voltages", a grid of two rows), the plot's second cell and the band on its first.
inline constexpr const char* handles = R"(
from api import Book, ConfidenceBand
import _trazzo
books = [Book(ref) for ref in _trazzo.list_books()]
book = books[0]
plot = book.plots[0]
lower = plot.row(1)
bands = lambda: _trazzo.plot_bands(plot._plot_widget)
band = ConfidenceBand(plot._subplot, None, bands()[0]) if bands() else None
)";

class DocumentCallsTest : public trazzo::test::FreshDocumentTest {
 protected:
  DocumentCallsTest() { make_document(); }
  ~DocumentCallsTest() override { clear_document(); }

  // Two books: "Feeder A" with the tabs "Voltages" (2 x 1, two cells, a band on the first) and
  // "Currents" (one cell), and "Feeder B" with one tab.
  void make_document() {
    document::Book feeder_a;
    feeder_a.name = "Feeder A##7";
    book = model.add_book(feeder_a);
    document::Tab voltages;
    voltages.name = "Voltages";
    tab = model.add_tab(book, voltages);
    cell = model.add_cell(tab, cell_of("Bus 1", "kV", "MW"));
    document::Band band;
    band.base_series_label = "first.csv - A";
    band.end_time = 5.0;
    model.add_band(cell, band);
    lower_cell = model.add_cell(tab, cell_of("Bus 2", "pu", ""));
    model.set_grid(tab, 2, 1);
    document::Tab currents;
    currents.name = "Currents";
    other_tab = model.add_tab(book, currents);
    model.add_cell(other_tab, cell_of("Feeder", "kA", ""));
    document::Book feeder_b;
    feeder_b.name = "Feeder B";
    other_book = model.add_book(feeder_b);
    model.add_cell(model.add_tab(other_book, {}), {});
  }
  void clear_document() {
    for (const Id uid : {book, other_book})
      if (model.holds_book(uid)) model.remove_book(uid);
  }
  void renew_document() {
    clear_document();
    make_document();
  }

  // Runs `source` on an add-on thread, after the handles' set-up unless told otherwise, and gives
  // the repr of what it left in `result`, or the type and text of what it raised.
  std::string python(const std::string& source, bool set_up_handles = true) {
    std::promise<std::string> answer;
    auto answered = answer.get_future();
    std::thread addon([&answer, code = std::string(set_up_handles ? handles : "") + source] {
      wait_for_interpreter();
      py::gil_scoped_acquire gil;
      py::dict scope;
      scope["code"] = code;
      py::exec(R"(
try:
    run = {}
    exec(code, run)
    said = repr(run.get("result"))
except Exception as error:
    said = f"{type(error).__name__}: {error}"
)",
               scope);
      answer.set_value(scope["said"].cast<std::string>());
    });
    while (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      ui_.queue().wait_and_run_until(std::chrono::steady_clock::now() +
                                     std::chrono::milliseconds(2));
    addon.join();
    return answered.get();
  }

  gui::ScopedUiQueue ui_;
  document::Model& model = plotting::live_document();
  Id book = 0, other_book = 0, tab = 0, other_tab = 0, cell = 0, lower_cell = 0;
};

// A read: add-on code and the repr of what it leaves in `result` or the error it raises.
struct Read {
  const char* what;
  const char* source;
  const char* expected;
};

// An edit and a read that shows it: `before` is read once the edit is undone, `after` once it
// is made and once it is redone.
struct Edit {
  const char* what;
  const char* setup;  // run first, and not undone
  const char* edit;
  const char* read;
  const char* before;
  const char* after;
};

}  // namespace trazzo::addons::test
