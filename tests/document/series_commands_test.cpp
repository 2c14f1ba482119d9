// The series commands on a document alone, with no window and no item: each edits its series
// record by uid, undoes to what the record held, and turns a record the document lost into a
// CommandError.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "plotting/commands/series_edit.hpp"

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

}  // namespace
}  // namespace trazzo::plotting
