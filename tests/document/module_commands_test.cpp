// The analysis module commands on a document alone, with no window and no item: each edits the
// cell's module record by uid, undoes to what the record held, and turns a record the document
// lost into a CommandError.

#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "document/model.hpp"
#include "plotting/commands/stats.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;
using document::Id;
using document::Json;
using document::Model;

struct ModuleCommands : ::testing::Test {
  Model model;
  Id tab = model.add_tab(model.add_book({}), {});
  Id cell = model.add_cell(tab, {});

  // The module's kind, whether it is on, its start time and whether its table shows.
  std::string state() const {
    const document::Cell& record = model.cell(cell);
    const Json& settings = document::module_settings(record);
    return fmt::format("{} {} {} {}", settings.value("module_type", "-"),
                       settings.value("module_active", false) ? "on" : "off",
                       settings.value("start_time", -1.0),
                       document::results_table_shown(record) ? "table" : "no table");
  }
};

TEST_F(ModuleCommands, EachCommandEditsTheModuleRecordAndUndoesToWhatItHeld) {
  struct Case {
    const char* name;
    Json before;  // the record's settings at first
    bool table_before;
    std::function<std::shared_ptr<commands::Command>(Model&, Id cell)> make;
    std::string label, done;
  };
  const Json off{{"module_type", "rise_settling"}, {"module_active", false}, {"start_time", 1.0}};
  const Json on{{"module_type", "rise_settling"}, {"module_active", true}, {"start_time", 1.0}};
  const Case cases[] = {
      {"add", off, false,
       [](Model& m, Id c) { return std::make_shared<AddAnalysisModuleCommand>(m, c, "fft"); },
       "Add Analysis Module", "fft on 1 table"},
      {"add over another module", on, false,
       [](Model& m, Id c) { return std::make_shared<AddAnalysisModuleCommand>(m, c, "damping"); },
       "Add Analysis Module", "damping on 1 table"},
      {"remove with its table", on, true,
       [](Model& m, Id c) { return std::make_shared<RemoveAnalysisModuleCommand>(m, c); },
       "Remove Analysis Module", "rise_settling off 1 no table"},
      {"remove without its table", on, false,
       [](Model& m, Id c) { return std::make_shared<RemoveAnalysisModuleCommand>(m, c); },
       "Remove Analysis Module", "rise_settling off 1 no table"},
      {"configure", on, true,
       [](Model& m, Id c) {
         return std::make_shared<ConfigureAnalysisCommand>(m, c,
                                                           AnalysisValues{{"start_time", 2.5}});
       },
       "Configure Analysis", "rise_settling on 2.5 table"},
      {"show the table", on, false,
       [](Model& m, Id c) { return std::make_shared<SetStatsTableCommand>(m, c, true); },
       "Toggle Stats Table", "rise_settling on 1 table"},
      {"hide the table", on, true,
       [](Model& m, Id c) { return std::make_shared<SetStatsTableCommand>(m, c, false); },
       "Toggle Stats Table", "rise_settling on 1 no table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cell = model.add_cell(tab, {});
    model.configure_module(cell, c.before, c.table_before);
    const std::string before = state();
    auto command = c.make(model, cell);
    EXPECT_EQ(command->label(), c.label);
    command->do_();
    EXPECT_EQ(state(), c.done);
    command->undo();
    // An add over another module brings that module back with its table, as an add builds it.
    EXPECT_EQ(state(), std::string(c.name) == "add over another module" ? "rise_settling on 1 table"
                                                                        : before);
    command->do_();
    EXPECT_EQ(state(), c.done);
  }
}

TEST_F(ModuleCommands, AConfigureWithItsOwnPrevWritesBackOnlyThat) {
  model.configure_module(cell, Json{{"start_time", 4.0}, {"end_time", 5.0}});
  ConfigureAnalysisCommand command(model, cell, {{"start_time", 4.0}, {"end_time", 8.0}},
                                   AnalysisValues{{"start_time", 1.0}});
  command.do_();
  command.undo();
  EXPECT_EQ(document::module_settings(model.cell(cell)).dump(),
            R"({"start_time":1.0,"end_time":8.0})");
}

TEST_F(ModuleCommands, ACommandThatCannotRunSaysWhyAndChangesNothing) {
  struct Case {
    const char* name;
    Json before;
    std::function<void(Model&, Id cell)> run;
    std::string error;
  };
  const Case cases[] = {
      {"the same module again", Json{{"module_type", "fft"}, {"module_active", true}},
       [](Model& m, Id c) { AddAnalysisModuleCommand(m, c, "fft").do_(); },
       "Plot already has this analysis module"},
      {"no module to remove", Json{{"module_type", "fft"}, {"module_active", false}},
       [](Model& m, Id c) { RemoveAnalysisModuleCommand(m, c).do_(); },
       "No analysis module on this plot"},
      {"a kind no module has", Json::object(),
       [](Model& m, Id c) { AddAnalysisModuleCommand(m, c, "bode"); },
       "Unknown analysis module type 'bode'. Valid types: ['rise_settling', 'fft', 'damping']"},
      {"a key no module has", Json::object(),
       [](Model& m, Id c) {
         ConfigureAnalysisCommand(m, c, {{"colour", 1.0}});
       },
       "Unknown analysis field(s): ['colour']. Valid fields: "},
      {"a cell the document lost", Json::object(),
       [](Model& m, Id c) {
         SetStatsTableCommand command(m, c, true);
         m.remove_cell(c);
         command.do_();
       },
       "The plot cell is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cell = model.add_cell(tab, {});
    model.configure_module(cell, c.before);
    const std::string before = state();
    try {
      c.run(model, cell);
      ADD_FAILURE() << "ran";
    } catch (const CommandError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error);
    }
    if (model.holds_cell(cell)) {
      EXPECT_EQ(state(), before);
    }
  }
}

}  // namespace
}  // namespace trazzo::plotting
