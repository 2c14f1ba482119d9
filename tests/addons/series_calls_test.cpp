// The add-on API's calls on plotted series, on the live document with no window: the reads of a
// series' record, the edits of what the record holds (name, Y axis, type, factors, whether it
// shows) and of the cells' series (deletes and moves), each one step of its tab's history,
// handles that keep their record through undo, redo and a type change, and the answers for a
// record that is gone or a series that is not drawn.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "document_calls_fixture.hpp"

namespace trazzo::addons {
namespace {

using test::Edit;
using test::Read;

// Snippets keep the handles they make between calls on this module.
constexpr const char* kept = "import __main__ as kept\n";

// The series of the first cell: "A" on the primary axis, and a scatter on the second axis,
// scaled and hidden, with no display name and a label that keeps it apart after its "##".
constexpr const char* first = "s = plot.series[0]\n";
constexpr const char* second = "s = plot.series[1]\n";

class SeriesCallsTest : public test::DocumentCallsTest {
 protected:
  SeriesCallsTest() { add_series(); }

  void add_series() {
    document::Series a;
    a.label = "first.csv - A";
    a.display_name = "A";
    series_a = model.add_series(cell, a);
    document::Series b;
    b.label = "first.csv - B##2";
    b.series_type = document::SeriesType::Scatter;
    b.y_axis2 = true;
    b.enabled = false;
    b.transforms = document::TransformValues{.y_mult = 2.0, .y_add = 0.5};
    series_b = model.add_series(cell, b);
  }
  void renew() {
    renew_document();
    add_series();
  }
  std::string run(const std::string& source) { return python(kept + source); }

  document::Id series_a = 0, series_b = 0;
};

TEST_F(SeriesCallsTest, AnAddonReadsEachSeriesRecord) {
  const Read reads[] = {
      {"a cell's series in their order", "result = [s.name for s in plot.series]",
       "['A', 'first.csv - B']"},
      {"a cell without series", "result = lower.series", "[]"},
      {"the repr", "result = repr(plot.series[0])", "\"<PlotSeries 'A'>\""},
      {"the type", "result = [s.series_type for s in plot.series]", "['line', 'scatter']"},
      {"the Y axis", "result = [s.on_secondary_y for s in plot.series]", "[False, True]"},
      {"whether it shows", "result = [s.visible for s in plot.series]", "[True, False]"},
      {"factors never set", "result = plot.series[0].transform_values",
       "{'x_mult': 1.0, 'x_div': 1.0, 'x_add': 0.0, 'y_mult': 1.0, 'y_div': 1.0, 'y_add': 0.0}"},
      {"factors set", "result = (plot.series[1].y_mult, plot.series[1].y_add)", "(2.0, 0.5)"},
      {"the samples, which only a window draws", "result = plot.series[0].x",
       "AddonError: The plotted series this handle refers to is not shown in a window"},
      {"a band on a series, which needs its data", "result = plot.series[0].add_confidence_band(5)",
       "AddonError: The plotted series this handle refers to is not shown in a window"},
      {"an unknown type", "result = plot.series[0].set_type('bars')",
       "AddonError: set_type() expects \"line\", \"scatter\" or \"stairs\""},
      {"a blank name", "result = plot.series[0].rename('  ')",
       "CommandError: Series name cannot be empty"},
  };
  for (const auto& read : reads) EXPECT_EQ(python(read.source), read.expected) << read.what;
}

// What a kept handle reads is its record as the document holds it, whoever changed it last.
TEST_F(SeriesCallsTest, AKeptHandleReadsItsRecordAsTheDocumentHoldsIt) {
  ASSERT_EQ(run("kept.s = plot.series[0]\nresult = kept.s.name"), "'A'");
  model.rename_series(series_a, "Breaker current");
  model.set_series_y_axis(series_a, true);
  EXPECT_EQ(run("result = (kept.s.name, kept.s.on_secondary_y)"), "('Breaker current', True)");
}

// Each edit is one step of its tab's history; a handle kept across undo and redo reads it.
TEST_F(SeriesCallsTest, EachSeriesEditIsOneStepOfItsPlotsHistoryThatUndoesAndRedoes) {
  const Edit edits[] = {
      {"rename", first, "s.rename(' Bus voltage ')", "kept.s.name", "'A'", "'Bus voltage'"},
      {"rename a series named by its label", second, "s.rename('B2')", "kept.s.name",
       "'first.csv - B'", "'B2'"},
      {"to the second Y axis", first, "s.use_secondary_y()", "kept.s.on_secondary_y", "False",
       "True"},
      {"back to the first Y axis", second, "s.use_secondary_y(False)", "kept.s.on_secondary_y",
       "True", "False"},
      {"to stairs", first, "s.set_type('stairs')", "kept.s.series_type", "'line'", "'stairs'"},
      {"to a line", second, "s.set_type('line')", "kept.s.series_type", "'scatter'", "'line'"},
      {"scale", first, "s.scale(2, 3)", "(kept.s.x_mult, kept.s.y_mult)", "(1.0, 1.0)",
       "(2.0, 3.0)"},
      {"offset, keeping the other factors", second, "s.offset(y=1)",
       "(kept.s.y_mult, kept.s.y_add)", "(2.0, 0.5)", "(2.0, 1.0)"},
      {"reset the factors", second, "s.reset_transform()", "(kept.s.y_mult, kept.s.y_add)",
       "(2.0, 0.5)", "(1.0, 0.0)"},
      {"hide the others", first, "s.hide_others()", "[x.visible for x in plot.series]",
       "[True, False]", "[True, False]"},
      {"hide the others of a hidden one", second, "s.hide_others()",
       "[x.visible for x in plot.series]", "[True, False]", "[False, True]"},
      {"show all", first, "s.show_all()", "[x.visible for x in plot.series]", "[True, False]",
       "[True, True]"},
      {"delete", first, "s.delete()", "[x.name for x in plot.series]", "['A', 'first.csv - B']",
       "['first.csv - B']"},
      {"delete the others", second, "s.delete_others()", "[x.name for x in plot.series]",
       "['A', 'first.csv - B']", "['first.csv - B']"},
      {"to the top", second, "s.move_to_top()", "[x.name for x in plot.series]",
       "['A', 'first.csv - B']", "['first.csv - B', 'A']"},
      {"to the bottom", first, "s.move_to_bottom()", "[x.name for x in plot.series]",
       "['A', 'first.csv - B']", "['first.csv - B', 'A']"},
      {"to another cell", first, "s.move_to(lower)",
       "([x.name for x in plot.series], [x.name for x in lower.series], kept.s.name)",
       "(['A', 'first.csv - B'], [], 'A')", "(['first.csv - B'], ['A'], 'A')"},
  };
  for (const auto& e : edits) {
    renew();
    const std::string read = std::string("\nresult = ") + e.read;
    EXPECT_EQ(run(std::string(e.setup) + "kept.s = s\n" + e.edit + read), e.after) << e.what;
    EXPECT_EQ(run("assert plot.undo()" + read), e.before) << e.what << ", undone";
    EXPECT_EQ(run("assert plot.redo()" + read), e.after) << e.what << ", redone";
  }
}

// An edit that changes nothing is no step: undo then has nothing of it to undo.
TEST_F(SeriesCallsTest, AnEditToWhatTheRecordHoldsAlreadyLeavesNothingToUndo) {
  const char* calls[] = {"plot.series[0].set_type('line')", "plot.series[1].use_secondary_y(True)"};
  for (const char* call : calls)
    EXPECT_EQ(python(std::string(call) + "\nresult = plot.undo()"), "False") << call;
}

// A type change keeps the record and its uid, so the handle reads and edits it on.
TEST_F(SeriesCallsTest, AHandleKeepsWorkingThroughATypeChange) {
  EXPECT_EQ(run("kept.s = plot.series[0]\nkept.s.set_type('scatter')\nkept.s.rename('Trip')\n"
                "result = (kept.s.series_type, kept.s.name)"),
            "('scatter', 'Trip')");
  EXPECT_EQ(model.series(series_a).series_type, document::SeriesType::Scatter);
  EXPECT_EQ(model.series(series_a).display_name, "Trip");
  EXPECT_EQ(run("plot.undo(); plot.undo()\nresult = (kept.s.series_type, kept.s.name)"),
            "('line', 'A')");
}

// A handle kept across the removal of its record, its cell or its tab gets the error of what is
// gone, and nothing changes.
TEST_F(SeriesCallsTest, ASeriesHandleWhoseRecordIsGoneSaysSo) {
  const auto remove_series = [this] { model.remove_series(series_a); };
  const auto remove_cell = [this] { model.remove_cell(cell); };
  const auto remove_tab = [this] { model.remove_tab(tab); };
  const std::string no_series =
      "AddonError: The plotted series this handle refers to no longer exists";
  const std::string no_plot = "AddonError: The plot this handle refers to no longer exists";
  const struct {
    std::function<void()> remove;
    const char* call;
    const std::string& expected;
  } cases[] = {
      {remove_series, "kept.s.name", no_series},
      {remove_series, "kept.s.series_type", no_series},
      {remove_series, "kept.s.on_secondary_y", no_series},
      {remove_series, "kept.s.visible", no_series},
      {remove_series, "kept.s.transform_values", no_series},
      {remove_series, "kept.s.x", no_series},
      {remove_series, "kept.s.rename('x')", no_series},
      {remove_series, "kept.s.set_type('stairs')", no_series},
      {remove_series, "kept.s.use_secondary_y()", no_series},
      {remove_series, "kept.s.scale(2)", no_series},
      {remove_series, "kept.s.hide_others()", no_series},
      {remove_series, "kept.s.delete()", no_series},
      {remove_cell, "kept.s.name", no_series},
      {remove_cell, "kept.s.rename('x')", no_series},
      {remove_tab, "kept.s.name", no_series},
      {remove_tab, "kept.s.rename('x')", no_plot},
  };
  for (const auto& c : cases) {
    renew();
    ASSERT_EQ(run("kept.s = plot.series[0]\nresult = 0"), "0");
    c.remove();
    EXPECT_EQ(python(std::string(kept) + "result = " + c.call, false), c.expected) << c.call;
  }
}

}  // namespace
}  // namespace trazzo::addons
