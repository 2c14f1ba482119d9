// The layout commands on a document alone, with no window and no item: each edits its record
// by uid, undoes to what the record held, and turns a record the document lost into a
// CommandError.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "document/model.hpp"
#include "plotting/commands/layout.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;
using document::Axis;
using document::Id;
using document::Model;

struct ModelCommands : ::testing::Test {
  Model model;
  Id tab = model.add_tab(model.add_book({}), {});
  Id cell = model.add_cell(tab, {});

  const document::Cell& record() const { return model.cell(cell); }
};

TEST_F(ModelCommands, EachCommandEditsItsRecordAndUndoesToWhatItHeld) {
  struct Case {
    const char* name;
    std::function<void(Model&, Id tab, Id cell)> before;  // what the record holds at first
    std::function<std::shared_ptr<commands::Command>(Model&, Id tab, Id cell)> make;
    std::function<std::string(const Model&, Id tab, Id cell)> read;
    std::string done, undone;
  };
  const auto label_of = [](Axis axis) {
    return [axis](const Model& m, Id, Id c) { return document::axis_label(m.cell(c), axis); };
  };
  const Case cases[] = {
      {"title", [](Model& m, Id, Id c) { m.set_title(c, "Before"); },
       [](Model& m, Id, Id c) { return std::make_shared<SetPlotTitleCommand>(m, c, "After"); },
       [](const Model& m, Id, Id c) { return document::title_of(m.cell(c)); }, "After", "Before"},
      {"x label", [](Model& m, Id, Id c) { m.set_axis_label(c, Axis::x, "Time (s)"); },
       [](Model& m, Id, Id c) { return std::make_shared<SetXLabelCommand>(m, c, "Custom"); },
       label_of(Axis::x), "Custom", "Time (s)"},
      {"y1 label", [](Model& m, Id, Id c) { m.set_axis_label(c, Axis::y1, "volts"); },
       [](Model& m, Id, Id c) { return std::make_shared<SetYLabelCommand>(m, c, "kV"); },
       label_of(Axis::y1), "kV", "volts"},
      {"y2 label", [](Model& m, Id, Id c) { m.set_axis_label(c, Axis::y2, "old"); },
       [](Model& m, Id, Id c) { return std::make_shared<SetYLabelCommand>(m, c, "amps", true); },
       label_of(Axis::y2), "amps", "old"},
      {"legend", [](Model&, Id, Id) {},
       [](Model& m, Id, Id c) { return std::make_shared<SetLegendVisibleCommand>(m, c, false); },
       [](const Model& m, Id, Id c) {
         return std::string(document::legend_visible(m.cell(c)) ? "shown" : "hidden");
       },
       "hidden", "shown"},
      {"tab name", [](Model& m, Id t, Id) { m.rename_tab(t, "Plot 1"); },
       [](Model& m, Id t, Id) { return std::make_shared<RenamePlotCommand>(m, t, "  Voltages "); },
       [](const Model& m, Id t, Id) { return m.tab(t).name; }, "Voltages", "Plot 1"},
      {"grid rows", [](Model& m, Id t, Id) { m.set_grid(t, 3, 2); },
       [](Model& m, Id t, Id) { return std::make_shared<SetGridCommand>(m, t, 2, std::nullopt); },
       [](const Model& m, Id t, Id) {
         const auto& g = *m.tab(t).grid;
         return std::to_string(g.rows) + "x" + std::to_string(g.cols);
       },
       "2x2", "3x2"},
      {"grid cols", [](Model& m, Id t, Id) { m.set_grid(t, 3, 2); },
       [](Model& m, Id t, Id) { return std::make_shared<SetGridCommand>(m, t, std::nullopt, 3); },
       [](const Model& m, Id t, Id) {
         const auto& g = *m.tab(t).grid;
         return std::to_string(g.rows) + "x" + std::to_string(g.cols);
       },
       "3x3", "3x2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    const Id t = m.add_tab(m.add_book({}), {});
    const Id cl = m.add_cell(t, {});
    c.before(m, t, cl);
    auto command = c.make(m, t, cl);
    EXPECT_TRUE(command->undoable());
    command->do_();
    EXPECT_EQ(c.read(m, t, cl), c.done);
    command->undo();
    EXPECT_EQ(c.read(m, t, cl), c.undone);
    // A redo runs do_ again and finds the value of that moment to restore.
    command->do_();
    EXPECT_EQ(c.read(m, t, cl), c.done);
    command->undo();
    EXPECT_EQ(c.read(m, t, cl), c.undone);
  }
}

TEST_F(ModelCommands, ACommandOnARecordTheDocumentLostFailsAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<commands::Command>(Model&, Id tab, Id cell)> make;
    const char* message;
  };
  const Case cases[] = {
      {"title", [](Model& m, Id, Id c) { return std::make_shared<SetPlotTitleCommand>(m, c, "T"); },
       "The plot cell is gone"},
      {"axis label",
       [](Model& m, Id, Id c) { return std::make_shared<SetYLabelCommand>(m, c, "T", true); },
       "The plot cell is gone"},
      {"legend",
       [](Model& m, Id, Id c) { return std::make_shared<SetLegendVisibleCommand>(m, c, false); },
       "The plot cell is gone"},
      {"tab name",
       [](Model& m, Id t, Id) { return std::make_shared<RenamePlotCommand>(m, t, "N"); },
       "The plot tab is closed"},
      {"grid", [](Model& m, Id t, Id) { return std::make_shared<SetGridCommand>(m, t, 2, 2); },
       "The plot tab is closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    const Id book = m.add_book({});
    const Id t = m.add_tab(book, {});
    const Id cl = m.add_cell(t, {});
    auto command = c.make(m, t, cl);
    m.remove_tab(t);
    try {
      command->do_();
      ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(m.book(book).plots->empty());
  }
}

// The history of a tab's record keeps the undo step, with no item for the tab, labelled as the
// window's menu shows it.
TEST_F(ModelCommands, ACommandDispatchedWithAHistoryIsOneUndoStep) {
  const commands::TabUid history = tab;
  struct Case {
    std::shared_ptr<commands::Command> command;
    const char* label;
  };
  const Case cases[] = {
      {std::make_shared<SetPlotTitleCommand>(model, cell, "T"), "Set Plot Title"},
      {std::make_shared<SetXLabelCommand>(model, cell, "s"), "Set X-Axis Label"},
      {std::make_shared<SetYLabelCommand>(model, cell, "pu", true), "Set Y-Axis Label"},
      {std::make_shared<SetLegendVisibleCommand>(model, cell, false), "Show Legend"},
      {std::make_shared<RenamePlotCommand>(model, tab, "Voltages"), "Rename Plot"},
      {std::make_shared<SetGridCommand>(model, tab, 2, 3), "Set Plot Grid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.command->history_tab = history;
    commands::bus().dispatch(c.command);
    EXPECT_EQ(commands::bus().undo_label(history), c.label);
  }
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(commands::bus().undo(history));
  EXPECT_EQ(document::title_of(record()), "");
  EXPECT_EQ(document::axis_label(record(), Axis::x), "");
  EXPECT_TRUE(document::legend_visible(record()));
  EXPECT_EQ(model.tab(tab).grid->rows, 1);
  EXPECT_EQ(model.tab(tab).name, "");
}

}  // namespace
}  // namespace trazzo::plotting
