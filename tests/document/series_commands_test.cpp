// The series commands on a document alone, with no window and no item: each edits its series
// record by uid, undoes to what the record held, and turns a record the document lost into a
// CommandError.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "plotting/commands/series.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/transform.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;
using document::Id;
using document::Model;

struct SeriesCommands : ::testing::Test {
  Model model;
  Id cell = model.add_cell(model.add_tab(model.add_book({}), {}), {});
  Id series = [this] {
    document::Series record;
    record.label = "V1 on Y2";
    return model.add_series(cell, record);
  }();

  std::string name() const { return document::display_name_of(model.series(series)); }
};

TEST_F(SeriesCommands, RenameTrimsTheNameAndUndoesToTheNameTheRecordShowed) {
  struct Case {
    const char* name;
    std::optional<std::string> held;  // the record's display name at first
    std::string shown_before;
  };
  const Case cases[] = {
      // Without a display name a record shows its label, and undo gives it that name.
      {"none", std::nullopt, "V1 on Y2"},
      {"a display name", "Bus 1", "Bus 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.held) model.rename_series(series, *c.held);
    RenameLineCommand command(model, series, "  Bus 2 ");
    EXPECT_EQ(command.name(), "Bus 2");
    command.do_();
    EXPECT_EQ(name(), "Bus 2");
    command.undo();
    EXPECT_EQ(name(), c.shown_before);
  }
}

TEST_F(SeriesCommands, RenameRefusesABlankNameAndASeriesTheDocumentLost) {
  EXPECT_THROW(RenameLineCommand(model, series, " \t "), CommandError);
  RenameLineCommand command(model, series, "Bus 2");
  model.remove_series(series);
  EXPECT_THROW(command.do_(), CommandError);
}

// What a series record holds of the edits below, to compare before, after and after undo.
struct Held {
  bool y_axis2 = false;
  std::string type{};
  std::optional<TransformValues> transforms{};
  friend bool operator==(const Held&, const Held&) = default;
};
Held held(const document::Series& s) {
  return {s.y_axis2, std::string(document::series_type_key(s.series_type)), s.transforms};
}

TransformValues factors(double x_mult, double y_add) { return {.x_mult = x_mult, .y_add = y_add}; }

TEST_F(SeriesCommands, EachCommandEditsItsRecordByUidAndUndoesToWhatItHeld) {
  model.set_series_transform(series, factors(2.0, 0.0));
  const Id other = model.add_series(cell, document::Series{});
  model.set_series_transform(other, factors(1.0, 0.0));
  using Make = std::function<std::shared_ptr<commands::Command>()>;
  struct Case {
    const char* name;
    Make make;
    Held after;
    std::string label;
  };
  const Case cases[] = {
      {"to Y2",
       [&] { return std::make_shared<SetLineYAxisCommand>(model, series, true); },
       {true, "line", factors(2.0, 0.0)},
       "Move to Secondary Y-Axis"},
      {"to stairs",
       [&] { return std::make_shared<ChangeSeriesTypeCommand>(model, series, "stairs"); },
       {false, "stairs", factors(2.0, 0.0)},
       "Change to Sample & Hold"},
      {"to scatter",
       [&] { return std::make_shared<ChangeSeriesTypeCommand>(model, series, "scatter"); },
       {false, "scatter", factors(2.0, 0.0)},
       "Change to Scatter"},
      {"one factor, from what the record holds",
       [&] {
         return std::make_shared<TransformLineCommand>(model, series, std::nullopt,
                                                       TransformChanges{{"y_add", 5.0}});
       },
       {false, "line", factors(2.0, 5.0)},
       "Transform Line"},
      {"a linked group",
       [&] {
         TransformValues before, after;
         before.x_mult = 2.0;
         after.x_mult = 4.0;
         return std::make_shared<TransformLinkedLinesCommand>(
             model, std::vector<TransformRecordEntry>{{series, before, after},
                                                      {other, TransformValues{}, after}});
       },
       {false, "line", factors(4.0, 0.0)},
       "Transform Linked Lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Held before = held(model.series(series));
    const Held other_before = held(model.series(other));
    auto command = c.make();
    EXPECT_EQ(command->label(), c.label);
    command->do_();
    EXPECT_EQ(held(model.series(series)), c.after);
    command->undo();
    EXPECT_EQ(held(model.series(series)), before);
    EXPECT_EQ(held(model.series(other)), other_before);
    command->do_();
    EXPECT_EQ(held(model.series(series)), c.after) << "redo";
    command->undo();
  }
}

TEST_F(SeriesCommands, ACommandThatCannotRunSaysWhyAndTheDocumentKeepsTheRecord) {
  const Held before = held(model.series(series));
  const std::function<void()> refused[] = {
      [&] { SetLineYAxisCommand(model, series, false); },
      [&] { ChangeSeriesTypeCommand(model, series, "line"); },
      [&] { ChangeSeriesTypeCommand(model, series, "bars"); },
      [&] {
        TransformLineCommand(model, series, std::nullopt, {{"z_mult", 1.0}});
      },
      [&] { TransformLinkedLinesCommand(model, {}); },
  };
  for (const auto& make : refused) EXPECT_THROW(make(), CommandError);
  EXPECT_EQ(held(model.series(series)), before);

  // A command on a record the document lost fails; a linked change passes it over.
  SetLineYAxisCommand axis(model, series, true);
  ChangeSeriesTypeCommand type(model, series, "scatter");
  TransformLineCommand transform(model, series, std::nullopt, {{"y_add", 1.0}});
  const Id other = model.add_series(cell, document::Series{});
  TransformLinkedLinesCommand linked(model, {{series, {}, {}}, {other, {}, TransformValues{2.0}}});
  model.remove_series(series);
  EXPECT_THROW(axis.do_(), CommandError);
  EXPECT_THROW(type.do_(), CommandError);
  EXPECT_THROW(transform.do_(), CommandError);
  linked.do_();
  EXPECT_EQ(model.series(other).transforms->x_mult, 2.0);
}

TEST_F(SeriesCommands, HidingOthersAndShowingAllSetWhatEachSeriesOfTheCellShows) {
  const Id hidden = model.add_series(cell, document::Series{});
  const Id shown = model.add_series(cell, document::Series{});
  const Id elsewhere = model.add_series(model.add_cell(model.tab_of_cell(cell), {}), {});
  model.show_series(hidden, false);
  model.show_series(elsewhere, false);
  const auto showing = [&] {
    return std::vector<bool>{model.series(series).enabled, model.series(hidden).enabled,
                             model.series(shown).enabled, model.series(elsewhere).enabled};
  };
  struct Case {
    bool show_all;
    Id of;
    std::vector<bool> after;
    std::string label;
  };
  const Case cases[] = {
      {false, series, {true, false, false, false}, "Hide Other Series"},
      {false, hidden, {false, true, false, false}, "Hide Other Series"},
      {true, shown, {true, true, true, false}, "Show All Series"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " of " + std::to_string(c.of));
    const auto before = showing();
    HideOtherLinesCommand command(model, c.of, c.show_all);
    EXPECT_EQ(command.label(), c.label);
    command.do_();
    EXPECT_EQ(showing(), c.after);
    command.undo();
    EXPECT_EQ(showing(), before);
  }

  // A series that left the cell since keeps what it shows; one the document lost is passed over.
  HideOtherLinesCommand command(model, series);
  command.do_();
  model.move_series(shown, model.cell_of_series(elsewhere), 0);
  model.remove_series(hidden);
  command.undo();
  EXPECT_TRUE(model.series(series).enabled);
  EXPECT_FALSE(model.series(shown).enabled);
  model.remove_series(series);
  EXPECT_THROW(command.do_(), CommandError);
}

TEST_F(SeriesCommands, ReorderMovesTheRecordOneSlotAmongItsCellsSeriesAndUndoesToItsPlace) {
  const Id b = model.add_series(cell, document::Series{});
  const Id c = model.add_series(cell, document::Series{});
  const auto order = [&] {
    std::vector<Id> uids;
    for (const document::Series& s : model.cell(cell).series) uids.push_back(s.uid);
    return uids;
  };
  struct Case {
    Id of;
    int direction;
    std::vector<Id> after;
    std::string label;
  };
  const Case cases[] = {
      {b, -1, {b, series, c}, "Move Series Up"},
      {b, 1, {series, c, b}, "Move Series Down"},
      {series, 1, {b, series, c}, "Move Series Down"},
      {c, -1, {series, c, b}, "Move Series Up"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label + " of " + std::to_string(k.of));
    const auto before = order();
    ReorderLineCommand command(model, k.of, k.direction);
    EXPECT_EQ(command.label(), k.label);
    command.do_();
    EXPECT_EQ(order(), k.after);
    command.undo();
    EXPECT_EQ(order(), before);
    command.do_();
    EXPECT_EQ(order(), k.after) << "redo";
    command.undo();
  }

  // At an end, with a wrong direction or for a lost record the command says why.
  const std::function<void()> refused[] = {
      [&] { ReorderLineCommand(model, series, -1); },
      [&] { ReorderLineCommand(model, c, 1); },
      [&] { ReorderLineCommand(model, b, 2); },
      [&] { ReorderLineCommand(model, 999, 1); },
  };
  for (const auto& make : refused) EXPECT_THROW(make(), CommandError);
  EXPECT_EQ(order(), (std::vector<Id>{series, b, c}));
  ReorderLineCommand command(model, b, 1);
  model.remove_series(b);
  EXPECT_THROW(command.do_(), CommandError);
}

// The series of two cells, by uid, and what each record holds, to compare whole.
struct Cells {
  std::vector<document::Series> first, second;
};
std::vector<Id> uids(const std::vector<document::Series>& series) {
  std::vector<Id> out;
  for (const auto& s : series) out.push_back(s.uid);
  return out;
}

struct StructureCommands : SeriesCommands {
  Id b = add("B"), c = add("C");
  Id second = model.add_cell(model.tab_of_cell(cell), {});
  Id d = model.add_series(second, [] {
    document::Series record;
    record.label = "D";
    return record;
  }());

  Id add(const char* label) {
    document::Series record;
    record.label = label;
    record.display_name = std::string(label) + " shown";
    record.y_axis2 = true;
    return model.add_series(cell, record);
  }
  Cells held() const { return {model.cell(cell).series, model.cell(second).series}; }
  std::pair<std::vector<Id>, std::vector<Id>> order() const {
    return {uids(model.cell(cell).series), uids(model.cell(second).series)};
  }
};

TEST_F(StructureCommands, EachCommandMovesOrRemovesRecordsByUidAndUndoesToTheSameRecords) {
  model.show_series(b, false);
  using Make = std::function<std::shared_ptr<commands::Command>()>;
  struct Case {
    const char* name;
    Make make;
    std::vector<Id> first, second;
    std::string label;
  };
  const Case cases[] = {
      {"delete the first",
       [&] { return std::make_shared<DeleteLineCommand>(model, series); },
       {b, c},
       {d},
       "Delete Line"},
      {"delete a hidden one in the middle",
       [&] { return std::make_shared<DeleteLineCommand>(model, b); },
       {series, c},
       {d},
       "Delete Line"},
      {"delete the others of the middle one",
       [&] { return std::make_shared<DeleteOtherLinesCommand>(model, b); },
       {b},
       {d},
       "Delete Other Series"},
      {"delete the others of the last one",
       [&] { return std::make_shared<DeleteOtherLinesCommand>(model, c); },
       {c},
       {d},
       "Delete Other Series"},
      {"the last to the top",
       [&] { return std::make_shared<MoveLineToEndCommand>(model, c, true); },
       {c, series, b},
       {d},
       "Move Series to Top"},
      {"the first to the bottom",
       [&] { return std::make_shared<MoveLineToEndCommand>(model, series, false); },
       {b, c, series},
       {d},
       "Move Series to Bottom"},
      {"the middle one to the other cell",
       [&] { return std::make_shared<MoveLineCommand>(model, b, second); },
       {series, c},
       {d, b},
       "Move Line"},
      {"the other cell's one here",
       [&] { return std::make_shared<MoveLineCommand>(model, d, cell); },
       {series, b, c, d},
       {},
       "Move Line"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Cells before = held();
    const auto before_order = order();
    auto command = k.make();
    EXPECT_EQ(command->label(), k.label);
    for (int round = 0; round < 2; ++round) {
      command->do_();
      EXPECT_EQ(order(), std::pair(k.first, k.second)) << "round " << round;
      command->undo();
      EXPECT_EQ(order(), before_order) << "round " << round;
      // The records come back whole, under their uids.
      const Cells after = held();
      ASSERT_EQ(after.first.size(), before.first.size());
      for (std::size_t i = 0; i < before.first.size(); ++i) {
        EXPECT_EQ(after.first[i].display_name, before.first[i].display_name);
        EXPECT_EQ(after.first[i].enabled, before.first[i].enabled);
        EXPECT_EQ(after.first[i].y_axis2, before.first[i].y_axis2);
      }
    }
  }
}

TEST_F(StructureCommands, AStructureCommandThatCannotRunSaysWhyAndChangesNothing) {
  const std::function<void()> refused[] = {
      [&] { MoveLineToEndCommand(model, series, true); },
      [&] { MoveLineToEndCommand(model, c, false); },
      [&] { MoveLineCommand(model, b, cell); },
      [&] { DeleteOtherLinesCommand(model, d); },
      [&] { DeleteLineCommand(model, 999).do_(); },
      [&] { MoveLineCommand(model, 999, second); },
  };
  for (const auto& make : refused) EXPECT_THROW(make(), CommandError);
  const auto before = order();
  EXPECT_EQ(before.first, (std::vector<Id>{series, b, c}));

  // A record gone after the command was made, a target cell gone, a cell gone to undo into.
  struct Late {
    const char* name;
    std::function<std::shared_ptr<commands::Command>()> make;
    std::function<void()> meanwhile;
    bool done_first;  // whether the command ran before what happened meanwhile
  };
  const Id third = model.add_cell(model.tab_of_cell(cell), {});
  const Late late[] = {
      {"a deleted record gone", [&] { return std::make_shared<DeleteLineCommand>(model, c); },
       [&] { model.remove_series(c); }, false},
      {"a moved record gone", [&] { return std::make_shared<MoveLineCommand>(model, b, third); },
       [&] { model.remove_series(b); }, false},
      {"the target cell gone",
       [&] { return std::make_shared<MoveLineCommand>(model, series, third); },
       [&] { model.remove_cell(third); }, false},
      {"the cell of a deleted record gone",
       [&] { return std::make_shared<DeleteLineCommand>(model, d); },
       [&] { model.remove_cell(second); }, true},
  };
  for (const auto& k : late) {
    SCOPED_TRACE(k.name);
    auto command = k.make();
    if (k.done_first) command->do_();
    k.meanwhile();
    const auto kept = uids(model.cell(cell).series);
    EXPECT_THROW(k.done_first ? command->undo() : (void)command->do_(), CommandError);
    EXPECT_EQ(uids(model.cell(cell).series), kept);
  }
  EXPECT_EQ(uids(model.cell(cell).series), std::vector<Id>{series});
}

TEST_F(StructureCommands, DroppedRecordsAreOneStepThatUndoesAndRedoesInTheirSlots) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<commands::Command>()> make;
    std::string label;
  };
  const Case cases[] = {
      {"one line", [&] { return std::make_shared<PlotSeriesCommand>(model, std::vector{c}); },
       "Add Line"},
      {"lines of one drop",
       [&] {
         return std::make_shared<PlotSeriesCommand>(model, std::vector{b, c});
       },
       "Add 2 Lines"},
      {"a batch over two cells",
       [&] {
         return std::make_shared<DistributeSeriesCommand>(model, 3, std::vector{b, d}, "f.csv");
       },
       "Distribute 'f.csv'"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto before = order();
    auto command = k.make();
    EXPECT_EQ(command->label(), k.label);
    command->do_();  // adopts the records the drop added
    EXPECT_EQ(order(), before);
    command->undo();
    const auto undone = order();
    command->do_();
    EXPECT_EQ(order(), before) << "redo";
    command->undo();
    EXPECT_EQ(order(), undone);
    command->do_();
  }

  PlotSeriesCommand command(model, std::vector{b, c});
  command.do_();
  model.remove_series(c);
  EXPECT_THROW(command.undo(), CommandError);
  EXPECT_TRUE(model.holds_series(b)) << "a refused undo changes nothing";
  PlotSeriesCommand on_gone_cell(model, std::vector{d});
  on_gone_cell.do_();
  on_gone_cell.undo();
  model.remove_cell(second);
  EXPECT_THROW(on_gone_cell.do_(), CommandError);
  EXPECT_THROW(PlotSeriesCommand(model, std::vector<Id>{}), CommandError);
  EXPECT_THROW(DistributeSeriesCommand(model, 0, std::vector{b}), CommandError);
}

}  // namespace
}  // namespace trazzo::plotting
