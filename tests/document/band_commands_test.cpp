// The confidence band commands on a document alone, with no window and no item: each edits
// its band record by uid, undoes to what the cell held, and turns a record the document lost
// into a CommandError.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"
#include "plotting/commands/bands.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;
using document::Band;
using document::Id;
using document::Model;

using document::test::band_on;

struct BandCommands : ::testing::Test {
  Model model;
  Id tab = model.add_tab(model.add_book({}), {});
  Id cell = model.add_cell(tab, {});
  Id kept = model.add_band(cell, band_on("V1"));

  // Each band of the cell as "<label> <percentage> <mode> <mask>".
  std::vector<std::string> bands() const {
    std::vector<std::string> out;
    for (const Band& b : model.cell(cell).bands)
      out.push_back(b.base_series_label + " " + std::to_string(static_cast<int>(b.percentage)) +
                    " " + b.mode + (b.mask_enabled ? " masked" : ""));
    return out;
  }
};

TEST_F(BandCommands, EachCommandEditsTheBandsByUidAndUndoesToWhatTheCellHeld) {
  Band added = band_on("V2", 20.0);
  struct Case {
    const char* name;
    std::function<std::shared_ptr<commands::Command>()> make;
    std::vector<std::string> done;
  };
  const std::vector<std::string> before{"V1 10 percent"};
  const Case cases[] = {
      {"add",
       [&] { return std::make_shared<AddConfidenceBandCommand>(model, cell, added); },
       {"V1 10 percent", "V2 20 percent"}},
      {"adjust",
       [&] {
         return std::make_shared<ConfigureConfidenceBandCommand>(
             model, kept, std::nullopt, BandValues{{"percentage", 35.0}, {"mask_enabled", true}});
       },
       {"V1 35 percent masked"}},
      {"adjust to absolute",
       [&] {
         return std::make_shared<ConfigureConfidenceBandCommand>(
             model, kept, std::nullopt,
             BandValues{{"mode", std::string("absolute")}, {"absolute", 0.5}});
       },
       {"V1 10 absolute"}},
      {"delete", [&] { return std::make_shared<DeleteConfidenceBandCommand>(model, kept); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = c.make();
    EXPECT_TRUE(command->undoable());
    command->do_();
    EXPECT_EQ(bands(), c.done);
    command->undo();
    EXPECT_EQ(bands(), before);
    EXPECT_TRUE(model.holds_band(kept)) << "an undo gives the record back under its uid";
    // A redo runs do_ again.
    command->do_();
    EXPECT_EQ(bands(), c.done);
    command->undo();
    EXPECT_EQ(bands(), before);
  }
}

TEST_F(BandCommands, UndoingADeleteGivesTheBandBackInItsPlaceAmongTheCellsBands) {
  const Id second = model.add_band(cell, band_on("V2", 20.0));
  const Id third = model.add_band(cell, band_on("V3", 30.0));
  const std::vector<std::string> before{"V1 10 percent", "V2 20 percent", "V3 30 percent"};
  for (const Id deleted : {kept, second, third}) {
    SCOPED_TRACE(model.band(deleted).base_series_label);
    DeleteConfidenceBandCommand command(model, deleted);
    command.do_();
    EXPECT_EQ(bands().size(), 2u);
    command.undo();
    EXPECT_EQ(bands(), before);
    // A redo and a second undo keep the place too.
    command.do_();
    command.undo();
    EXPECT_EQ(bands(), before);
  }
}

TEST_F(BandCommands, AnAdjustmentKeepsTheOtherFieldsAndUndoesToThePreviousValuesGiven) {
  ConfigureConfidenceBandCommand command(model, kept, BandValues{{"percentage", 5.0}},
                                         BandValues{{"percentage", 15.0}});
  command.do_();
  EXPECT_EQ(model.band(kept).percentage, 15.0);
  EXPECT_EQ(model.band(kept).base_series_label, "V1");
  command.undo();
  EXPECT_EQ(model.band(kept).percentage, 5.0);
}

TEST_F(BandCommands, ARecordTheDocumentLostOrABadValueIsACommandError) {
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* message;
  };
  const Id unknown = document::new_id();
  const Case cases[] = {
      {"adjust a lost band",
       [&] {
         ConfigureConfidenceBandCommand(model, unknown, std::nullopt,
                                        BandValues{{"percentage", 1.0}});
       },
       "The confidence band no longer exists"},
      {"delete a lost band", [&] { DeleteConfidenceBandCommand(model, unknown).do_(); },
       "The confidence band no longer exists"},
      {"add to a lost cell", [&] { AddConfidenceBandCommand(model, unknown, band_on("V3")).do_(); },
       "The plot cell is gone"},
      {"unknown field",
       [&] {
         ConfigureConfidenceBandCommand(model, kept, std::nullopt, BandValues{{"width", 1.0}});
       },
       "Unknown confidence band field(s): ['width']"},
      {"percentage as text",
       [&] {
         ConfigureConfidenceBandCommand(model, kept, std::nullopt,
                                        BandValues{{"percentage", std::string("wide")}});
       },
       "'percentage' must be a number"},
      {"absolute without an amount",
       [&] {
         ConfigureConfidenceBandCommand(model, kept, std::nullopt,
                                        BandValues{{"mode", std::string("absolute")}});
       },
       "An absolute band needs an 'absolute' value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(bands(), (std::vector<std::string>{"V1 10 percent"}));
}

TEST_F(BandCommands, UndoingADeleteAfterTheCellWentIsACommandError) {
  DeleteConfidenceBandCommand command(model, kept);
  command.do_();
  model.remove_cell(cell);
  EXPECT_THROW(command.undo(), CommandError);
}

}  // namespace
}  // namespace trazzo::plotting
