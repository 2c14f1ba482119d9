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
  bool y_axis2;
  std::string type;
  std::optional<document::Json> transforms;
  friend bool operator==(const Held&, const Held&) = default;
};
Held held(const document::Series& s) { return {s.y_axis2, s.series_type, s.transforms}; }

document::Json factors(double x_mult, double y_add) {
  return {{"x_mult", x_mult}, {"x_div", 1.0}, {"x_add", 0.0},
          {"y_mult", 1.0},    {"y_div", 1.0}, {"y_add", y_add}};
}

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
  EXPECT_EQ(model.series(other).transforms->value("x_mult", 0.0), 2.0);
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

}  // namespace
}  // namespace trazzo::plotting
