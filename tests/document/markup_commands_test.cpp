// The annotation commands on a document alone, with no window and no item: each edits the
// markup records of its cell by uid, undoes to what the cells held and redoes the same, and a
// record or cell the document lost fails with the message the window shows, whoever removed it,
// or passes where a menu's delete left a recorded step nothing to do.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/commands/annotations.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;
using document::Id;
using document::Json;
using document::Markup;

struct MarkupCommands : document::test::ModelFixture {
  Id vline = model.add_markup(cell, new_vline(model.cell(cell), 1.0));
  Id hline = model.add_markup(cell, new_hline(model.cell(cell), 2.0, "Y2"));
  Id point = model.add_markup(cell, new_text_point(model.cell(cell), 1.0, 2.0, "Peak", {}));
  Id linked = model.add_markup(cell, {"LinkedVLine", linked_vline_fields(3.0, "linked_vline_7")});
  Id linked_copy =
      model.add_markup(other_cell, {"LinkedVLine", linked_vline_fields(3.0, "linked_vline_7")});

  // Each record of a cell in short: its kind's letter, its place, and what else it shows.
  static std::string summary(const Markup& m) {
    const Json& f = m.fields;
    if (m.kind == vline_kind) return fmt::format("v {}", f.at("x_position").get<double>());
    if (m.kind == hline_kind)
      return fmt::format("h {} {}", f.at("y_position").get<double>(),
                         f.at("y_axis").get<std::string>());
    if (m.kind == text_point_kind)
      return fmt::format("t {} {},{}", f.at("text").get<std::string>(), f.at("x").get<double>(),
                         f.at("y").get<double>());
    return fmt::format("l {}", f.at("x_position").get<double>());
  }
  // A deleted line or label comes back at the end of its cell's records, as a new one comes, so
  // the table reads each cell's records in sorted order.
  std::vector<std::string> records(Id c) const {
    std::vector<std::string> out;
    for (const Markup& m : model.cell(c).markup) out.push_back(summary(m));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::vector<std::string>> both() const {
    return {records(cell), records(other_cell)};
  }
};

TEST_F(MarkupCommands, EachCommandEditsItsRecordsByUidAndUndoesToWhatTheCellsHeld) {
  using Make = std::function<std::shared_ptr<commands::Command>()>;
  struct Case {
    const char* name;
    Make make;
    std::vector<std::vector<std::string>> done;  // each cell's records, sorted
  };
  const std::vector<std::string> first{"h 2 Y2", "l 3", "t Peak 1,2", "v 1"};
  const std::vector<std::string> second{"l 3"};
  const auto with = [](std::vector<std::string> records, std::string added) {
    records.push_back(std::move(added));
    std::sort(records.begin(), records.end());
    return records;
  };
  const Case cases[] = {
      {"add a vertical line",
       [&] { return std::make_shared<AddVLineCommand>(model, cell, 5.0); },
       {with(first, "v 5"), second}},
      {"add a horizontal line",
       [&] { return std::make_shared<AddHLineCommand>(model, cell, 4.0); },
       {with(first, "h 4 Y1"), second}},
      {"add a text annotation",
       [&] { return std::make_shared<AddTextAnnotationCommand>(model, cell, "Note", 3.0, 4.0); },
       {with(first, "t Note 3,4"), second}},
      {"add a linked line to every cell of the tab",
       [&] { return std::make_shared<AddLinkedVLineCommand>(model, other_cell, 6.0); },
       {with(first, "l 6"), with(second, "l 6")}},
      {"move a vertical line",
       [&] { return std::make_shared<MoveVLineCommand>(model, vline, 7.0); },
       {{"h 2 Y2", "l 3", "t Peak 1,2", "v 7"}, second}},
      {"move a horizontal line",
       [&] { return std::make_shared<MoveHLineCommand>(model, hline, 8.0); },
       {{"h 8 Y2", "l 3", "t Peak 1,2", "v 1"}, second}},
      {"move a text annotation",
       [&] { return std::make_shared<MoveTextAnnotationCommand>(model, point, 5.0, 6.0); },
       {{"h 2 Y2", "l 3", "t Peak 5,6", "v 1"}, second}},
      {"edit a text annotation's text, trimmed",
       [&] { return std::make_shared<EditTextAnnotationCommand>(model, point, " Fault "); },
       {{"h 2 Y2", "l 3", "t Fault 1,2", "v 1"}, second}},
      {"move a linked line's group through its copy",
       [&] { return std::make_shared<MoveLinkedVLineCommand>(model, linked_copy, 9.0); },
       {{"h 2 Y2", "l 9", "t Peak 1,2", "v 1"}, {"l 9"}}},
      {"delete a vertical line",
       [&] { return std::make_shared<DeleteVLineCommand>(model, vline); },
       {{"h 2 Y2", "l 3", "t Peak 1,2"}, second}},
      {"delete a horizontal line",
       [&] { return std::make_shared<DeleteHLineCommand>(model, hline); },
       {{"l 3", "t Peak 1,2", "v 1"}, second}},
      {"delete a text annotation",
       [&] { return std::make_shared<DeleteTextAnnotationCommand>(model, point); },
       {{"h 2 Y2", "l 3", "v 1"}, second}},
      {"delete a linked line's group",
       [&] { return std::make_shared<DeleteLinkedVLineCommand>(model, linked); },
       {{"h 2 Y2", "t Peak 1,2", "v 1"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = both();
    auto command = c.make();
    EXPECT_TRUE(command->undoable());
    command->do_();
    EXPECT_EQ(both(), c.done);
    command->undo();
    EXPECT_EQ(both(), before);
    command->do_();
    EXPECT_EQ(both(), c.done) << "a redo does the same";
    command->undo();
    EXPECT_EQ(both(), before);
  }
}

// Each do of an add, and each undo of a delete, starts a group of its own: one id in every cell.
TEST_F(MarkupCommands, ALinkedLineIsOneNewGroupAcrossTheCellsOfItsTab) {
  const auto group = [&](Id c) { return model.cell(c).markup.back().fields.at("shared_line_id"); };
  AddLinkedVLineCommand add(model, cell, 6.0);
  add.do_();
  EXPECT_EQ(group(cell), group(other_cell));
  EXPECT_NE(group(cell), "linked_vline_7");
  DeleteLinkedVLineCommand erase(model, linked);
  erase.do_();
  erase.undo();
  EXPECT_EQ(group(cell), group(other_cell));
  EXPECT_NE(group(cell), "linked_vline_7");
}

TEST_F(MarkupCommands, AnUndoneDeleteGivesTheRecordBackUnderItsUidForTheStepsBeforeIt) {
  const Id added = std::any_cast<Id>(AddVLineCommand(model, cell, 5.0).do_());
  MoveVLineCommand move(model, added, 6.0);
  move.do_();
  DeleteVLineCommand erase(model, added);
  erase.do_();
  EXPECT_FALSE(model.holds_markup(added));
  erase.undo();
  ASSERT_TRUE(model.holds_markup(added));
  move.undo();
  EXPECT_EQ(model.markup(added).fields.at("x_position"), 5.0);
}

// A new line or label takes the next colour of its kind's cycle, counted among the cell's
// records of that kind; a text annotation given a colour keeps it.
TEST_F(MarkupCommands, ANewItemTakesTheNextColourOfItsKindAmongTheCellsRecords) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<commands::Command>()> make;
    plot::Rgba color;
  };
  const Case cases[] = {
      {"vertical", [&] { return std::make_shared<AddVLineCommand>(model, cell, 5.0); },
       cycle_entry(vline_colors(), 1)},
      {"horizontal", [&] { return std::make_shared<AddHLineCommand>(model, cell, 5.0); },
       cycle_entry(hline_colors(), 1)},
      {"text", [&] { return std::make_shared<AddTextAnnotationCommand>(model, cell, "A", 1, 1); },
       cycle_entry(accent_colors(), 1)},
      {"text of its own colour",
       [&] {
         return std::make_shared<AddTextAnnotationCommand>(model, cell, "A", 1, 1,
                                                           plot::Rgba{1, 2, 3, 4});
       },
       plot::Rgba{1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = c.make();
    command->do_();
    EXPECT_EQ(stored_color(model.cell(cell).markup.back().fields), c.color);
    command->undo();
  }
}

TEST_F(MarkupCommands, ACommandOnARecordTheDocumentLostFailsOrPassesAsTheWindowsDid) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<commands::Command>()> make;
    const char* error;  // none: the step passes and changes nothing
  };
  const Id gone = model.add_markup(cell, new_vline(model.cell(cell), 1.0));
  model.remove_markup(gone);
  const Case cases[] = {
      {"add to a cell that is gone",
       [&] { return std::make_shared<AddVLineCommand>(model, Id{424242}, 1.0); },
       "The plot no longer exists"},
      {"delete a vertical line", [&] { return std::make_shared<DeleteVLineCommand>(model, gone); },
       "The vertical line no longer exists"},
      {"delete a horizontal line",
       [&] { return std::make_shared<DeleteHLineCommand>(model, gone); },
       "The horizontal line no longer exists"},
      {"delete a text annotation",
       [&] { return std::make_shared<DeleteTextAnnotationCommand>(model, gone); },
       "The text annotation no longer exists"},
      {"delete a linked line",
       [&] { return std::make_shared<DeleteLinkedVLineCommand>(model, gone); },
       "The linked vertical line no longer exists"},
      {"move a vertical line", [&] { return std::make_shared<MoveVLineCommand>(model, gone, 2.0); },
       "The vertical line no longer exists"},
      {"move a horizontal line",
       [&] { return std::make_shared<MoveHLineCommand>(model, gone, 2.0); },
       "The horizontal line no longer exists"},
      {"move a text annotation",
       [&] { return std::make_shared<MoveTextAnnotationCommand>(model, gone, 2.0, 2.0); },
       "The text annotation no longer exists"},
      {"edit a text annotation",
       [&] { return std::make_shared<EditTextAnnotationCommand>(model, gone, "x"); },
       "The text annotation no longer exists"},
      {"move a linked line",
       [&] { return std::make_shared<MoveLinkedVLineCommand>(model, gone, 2.0); },
       "The linked vertical line no longer exists"},
      {"replay a move whose line was deleted through its menu since",
       [&] {
         const Id line = model.add_markup(cell, new_vline(model.cell(cell), 1.0));
         auto move = std::make_shared<MoveVLineCommand>(model, line, 2.0);
         move->do_();
         model.remove_markup(line);
         return move;
       },
       nullptr},
  };
  const auto before = both();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = c.make();
    if (c.error) {
      try {
        command->do_();
        ADD_FAILURE() << "no error";
      } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      EXPECT_NO_THROW(command->do_());
      EXPECT_NO_THROW(command->undo());
    }
    EXPECT_EQ(both(), before);
  }
  EXPECT_THROW(EditTextAnnotationCommand(model, point, "  "), CommandError);
}

}  // namespace
}  // namespace trazzo::plotting
