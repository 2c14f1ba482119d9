// The add-on API on the live document, with no window: Python add-on code reads and edits a small
// document of books, plot tabs and cells, undoes and redoes its edits through the tabs'
// histories, and is told when a handle's record is gone. The code runs on a thread of its own, as
// add-ons do, while the test's thread is the UI thread and runs the calls it hands over.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "document_calls_fixture.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::addons {
namespace {

using test::DocumentCallsTest;
using test::Edit;
using test::Read;

TEST_F(DocumentCallsTest, AnAddonReadsTheBooksPlotsAndCellsOfTheDocument) {
  model.configure_module(lower_cell, {{"module_active", true}, {"module_type", "fft"}}, true);
  const Read reads[] = {
      {"book names, without the suffix that keeps labels apart", "result = [b.name for b in books]",
       "['Feeder A', 'Feeder B']"},
      {"a book's plots in their order", "result = [p.name for p in book.plots]",
       "['Voltages', 'Currents']"},
      {"the cells a grid shows", "result = [c.title for c in plot.cells]", "['Bus 1', 'Bus 2']"},
      {"labels", "result = (plot.title, plot.x_label, plot.y_label, plot.y2_label)",
       "('Bus 1', 'Time (s)', 'kV', 'MW')"},
      {"a record without a legend shows one", "result = plot.legend_visible", "True"},
      {"a cell past the grid", "result = plot.row(2)",
       "AddonError: Plot cell 2 is out of range (subplot has 2 cells)"},
      {"no module", "result = (plot.analysis_module, plot.stats_table_visible)", "(None, False)"},
      {"a module and its results table",
       "result = (lower.analysis_module, lower.stats_table_visible)", "('fft', True)"},
      {"the module's settings",
       "result = _trazzo.analysis_config(lower._plot_widget)['module_type']", "'fft'"},
      {"a band",
       "result = (band.mode, band.percentage, band.absolute, band.start_time,"
       " band.end_time, band.mask_enabled, repr(band))",
       "('percent', 10.0, None, 0.0, 5.0, False, '<ConfidenceBand ±10%>')"},
      {"a band mode there is none of", "result = band.configure(mode='both')",
       "CommandError: mode must be one of ['percent', 'absolute']"},
      {"a plot drawn only in a window", "result = plot.add_query(0, 0, 1, 1)",
       "AddonError: The plot cell this handle refers to is not shown in a window"},
  };
  for (const auto& read : reads) EXPECT_EQ(python(read.source), read.expected) << read.what;
}

// A title or an axis label reads as stored, "##" suffix and all, though the window shows only the
// part before it.
TEST_F(DocumentCallsTest, TitlesAndAxisLabelsReadAsStoredWithTheirSuffix) {
  model.set_title(cell, "Bus 1##a");
  model.set_axis_label(cell, document::Axis::x, "Time##s");
  model.set_axis_label(cell, document::Axis::y1, "kV##2");
  model.set_axis_label(cell, document::Axis::y2, "##MW");
  EXPECT_EQ(python("result = (plot.title, plot.x_label, plot.y_label, plot.y2_label)"),
            "('Bus 1##a', 'Time##s', 'kV##2', '##MW')");
}

// Each edit is one step of its tab's history: undo brings back what was read before, redo what
// the edit wrote, and the record holds it.
TEST_F(DocumentCallsTest, EachEditIsOneStepOfItsPlotsHistoryThatUndoesAndRedoes) {
  const Edit edits[] = {
      {"title", "", "plot.set_title('Bus 9')", "plot.title", "'Bus 1'", "'Bus 9'"},
      {"X label", "", "lower.set_x_label('Time (min)')", "lower.x_label", "'Time (s)'",
       "'Time (min)'"},
      {"Y1 label", "", "plot.set_y_label('V')", "plot.y_label", "'kV'", "'V'"},
      {"Y2 label", "", "lower.set_y2_label('MVAr')", "lower.y2_label", "''", "'MVAr'"},
      {"legend", "", "plot.hide_legend()", "plot.legend_visible", "True", "False"},
      {"plot name", "", "plot.rename('  Bus voltages ')", "plot.name", "'Voltages'",
       "'Bus voltages'"},
      {"grid", "", "plot.set_grid(1)", "len(plot.cells)", "2", "1"},
      {"add a module", "", "lower.add_analysis_module('damping')", "lower.analysis_module", "None",
       "'damping'"},
      {"remove a module", "lower.add_analysis_module()", "lower.remove_analysis_module()",
       "lower.analysis_module", "'rise_settling'", "None"},
      {"results table", "lower.add_analysis_module(); lower.hide_stats_table()",
       "lower.show_stats_table()", "lower.stats_table_visible", "False", "True"},
      {"module settings", "lower.add_analysis_module()", "lower.configure_analysis(start_time=2.5)",
       "_trazzo.analysis_config(lower._plot_widget)['start_time']", "0.0", "2.5"},
      {"band to absolute", "", "band.configure(absolute=0.25)", "(band.mode, band.absolute)",
       "('percent', None)", "('absolute', 0.25)"},
      {"band window", "", "band.configure(start_time=1, mask_enabled=True)",
       "(band.start_time, band.mask_enabled)", "(0.0, False)", "(1.0, True)"},
      {"band deleted", "", "band.delete()", "len(bands())", "1", "0"},
  };
  for (const auto& e : edits) {
    renew_document();
    const std::string read = std::string("\nresult = ") + e.read;
    EXPECT_EQ(python(std::string(e.setup) + "\nresult = (" + e.edit + ", " + e.read + ")[1]"),
              e.after)
        << e.what;
    EXPECT_EQ(python("assert plot.undo()" + read), e.before) << e.what << ", undone";
    EXPECT_EQ(python("assert plot.redo()" + read), e.after) << e.what << ", redone";
  }
}

// An edit the command refuses reaches the add-on as the command's error (its text begins with
// the one given) and leaves nothing to undo.
TEST_F(DocumentCallsTest, ARefusedEditSaysWhyAndLeavesNothingToUndo) {
  const Read refused[] = {
      {"no rows", "plot.set_grid(0)", "CommandError: rows must be >= 1, got 0"},
      {"too many rows", "plot.set_grid(6)", "AddonError: rows must be <= 5, got 6"},
      {"a blank name", "plot.rename('  ')", "CommandError: Plot name cannot be empty"},
      {"no module to remove", "lower.remove_analysis_module()",
       "CommandError: No analysis module on this plot"},
      {"an unknown setting", "lower.configure_analysis(no_such_key=1)",
       "CommandError: Unknown analysis field(s): ['no_such_key']. Valid fields: "
       "['selected_series',"},
  };
  for (const auto& edit : refused) {
    const std::string said = python(edit.source);
    EXPECT_TRUE(said.starts_with(edit.expected)) << edit.what << ": " << said;
    EXPECT_EQ(python("result = plot.undo()"), "False") << edit.what;
  }
  EXPECT_EQ(model.tab(tab).name, "Voltages");
}

TEST_F(DocumentCallsTest, AnEditOnOnePlotIsUndoneInItsOwnHistoryOnly) {
  EXPECT_EQ(python("book.plots[1].set_title('Feeder 2')\nresult = plot.undo()"), "False");
  EXPECT_EQ(python("result = book.plots[1].undo(), book.plots[1].title"), "(True, 'Feeder')");
}

// The document gives a deleted band back under its uid, so a handle kept across the delete
// reaches it again once the delete is undone.
TEST_F(DocumentCallsTest, AKeptBandHandleReachesItsBandAgainOnceItsDeleteIsUndone) {
  EXPECT_EQ(python("import __main__\n__main__.kept = band\nband.delete()\nresult = bands()"), "[]");
  EXPECT_EQ(python("import __main__\nplot.undo()\nresult = __main__.kept.percentage"), "10.0");
}

// A template applied or cleared by an add-on edits the tab's records with no window, as one step
// of the plot's history each.
TEST_F(DocumentCallsTest, ATemplateAppliedOrClearedByAnAddonIsOneStepOfItsPlotsHistory) {
  templates::Template feeder("Feeder");
  templates::SubplotConfig only;
  only.position = {0, 0};
  only.title = "Feeder";
  only.y_axis.label = "MW";
  feeder.subplots = {only};
  templates::template_manager().save_template(feeder, "Feeder.yaml");
  const auto template_name = [this]() -> std::string {
    const auto& block = model.tab(tab).template_block;
    return block ? (*block)["state"]["name"].dump() : "none";
  };
  const std::string read = "\nresult = (len(plot.cells), plot.title, plot.y_label)";
  // The undo of the apply gives back the template state the tab had before it.
  const std::string before = template_name();
  EXPECT_EQ(python("plot.apply_template('Feeder')" + read), "(1, 'Feeder', 'MW')");
  EXPECT_EQ(template_name(), "\"Feeder\"");
  EXPECT_EQ(python("plot.clear_template()" + read), "(1, 'Feeder', 'MW')");
  EXPECT_EQ(template_name(), "none");
  EXPECT_EQ(python("assert plot.undo()" + read), "(1, 'Feeder', 'MW')");
  EXPECT_EQ(template_name(), "\"Feeder\"");
  EXPECT_EQ(python("assert plot.undo()" + read), "(2, 'Bus 1', 'kV')");
  EXPECT_EQ(template_name(), before);
  EXPECT_EQ(python("assert plot.redo()" + read), "(1, 'Feeder', 'MW')");
  EXPECT_TRUE(python("plot.apply_template('No such')")
                  .starts_with("AddonError: Template not found: 'No such'. Available: ["));
  EXPECT_TRUE(python("plot.apply_template('C:\\\\x')")
                  .starts_with("AddonError: Template not found: 'C:\\\\x'. Available: ["));
}

TEST_F(DocumentCallsTest, ABookRenamedByAnAddonIsRenamedInTheDocument) {
  EXPECT_EQ(python("book.rename('Feeder C')\nresult = book.name"), "'Feeder C'");
  EXPECT_EQ(model.book(book).name, "Feeder C");
}

// A handle kept across the removal of its record (as the window removes it when the user closes
// what it names) gets the error of its kind, and nothing changes.
struct Gone {
  const char* what;
  const char* call;
};

TEST_F(DocumentCallsTest, AHandleWhoseRecordIsGoneSaysSo) {
  const auto kept = [this](const std::function<void()>& remove, const std::string& call) {
    renew_document();
    EXPECT_EQ(python("import __main__\n__main__.kept = (book, plot, lower, band)\nresult = 0"),
              "0");
    remove();
    return python("import __main__\nbook, plot, lower, band = __main__.kept\nresult = " + call,
                  false);
  };
  const std::string no_plot = "AddonError: The plot this handle refers to no longer exists";
  const std::string no_cell = "AddonError: The plot cell this handle refers to no longer exists";
  const std::string no_book =
      "AddonError: The book or plot tab this handle refers to no longer exists";
  const auto remove_tab = [this] { model.remove_tab(tab); };
  const auto remove_cell = [this] { model.remove_cell(lower_cell); };
  const auto remove_book = [this] { model.remove_book(book); };
  const auto remove_band = [this] { model.remove_band(model.cell(cell).bands.front().uid); };
  const std::string no_band =
      "AddonError: The confidence band this handle refers to no longer exists";
  const struct {
    std::function<void()> remove;
    const char* call;
    const std::string& expected;
  } cases[] = {
      {remove_tab, "plot.name", no_plot},
      {remove_tab, "plot.rename('x')", no_plot},
      {remove_tab, "plot.set_grid(1)", no_plot},
      {remove_tab, "plot.clear_template()", no_plot},
      {remove_tab, "plot.undo()", no_plot},
      {remove_tab, "plot.cells", no_plot},
      {remove_tab, "plot.title", no_cell},
      {remove_cell, "lower.set_title('x')", no_cell},
      {remove_cell, "lower.y2_label", no_cell},
      {remove_cell, "lower.add_analysis_module()", no_cell},
      {remove_cell, "lower.analysis_module", no_cell},
      {remove_book, "book.name", no_book},
      {remove_book, "book.plots", no_book},
      {remove_book, "book.rename('x')", no_book},
      {remove_band, "band.mode", no_band},
      {remove_band, "band.configure(percentage=5)", no_band},
      {remove_band, "band.delete()", no_band},
      {remove_tab, "band.percentage", no_band},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.remove, c.call), c.expected) << c.call;
}

}  // namespace
}  // namespace trazzo::addons
