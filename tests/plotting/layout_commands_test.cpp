// Layout commands on a plot tab: each change is one undo step of the tab.

#include <gtest/gtest.h>

#include <functional>

#include "commands/bus.hpp"
#include "gui/containers.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drawn_series.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/template_marks.hpp"
#include "support/fresh_document.hpp"
#include "support/plotted_series.hpp"
#include "support/template_mark.hpp"

namespace trazzo::plotting {
namespace {

using trazzo::commands::bus;
using trazzo::commands::CommandError;

struct TabFixture : public test::FreshDocumentTest {
  std::shared_ptr<gui::Tab> tab = std::make_shared<gui::Tab>("Plot 1");
  std::shared_ptr<PlotTab> widget = std::make_shared<PlotTab>(tab);
  std::shared_ptr<PlotCell> cell = widget->plot_list()[0];

  template <class C, class... A>
  std::any run(A&&... args) {
    return bus().dispatch(tab_command<C>(widget->record_uid(), std::forward<A>(args)...));
  }
  std::optional<std::string> undo_label() const { return bus().undo_label(widget->record_uid()); }
};

TEST_F(TabFixture, TitleIsOneUndoStepEvenWhenUnchanged) {
  cell->set_title("Same");
  EXPECT_EQ(std::any_cast<std::string>(run<SetPlotTitleCommand>(cell->record_uid(), "Same")),
            "Same");
  EXPECT_EQ(undo_label(), "Set Plot Title");
  EXPECT_TRUE(test::template_marked(*widget));
}

TEST_F(TabFixture, UndoRestoresTheValueFoundByTheLatestRedo) {
  cell->set_title("A");
  run<SetPlotTitleCommand>(cell->record_uid(), "B");
  bus().undo(widget->record_uid());
  EXPECT_EQ(cell->title(), "A");
  cell->set_title("C");
  bus().redo(widget->record_uid());
  EXPECT_EQ(cell->title(), "B");
  bus().undo(widget->record_uid());
  EXPECT_EQ(cell->title(), "C");
}

TEST_F(TabFixture, SecondaryYLabelLeavesThePrimaryAlone) {
  cell->set_axis_label(document::Axis::y1, "volts");
  cell->set_axis_label(document::Axis::y2, "old");
  run<SetYLabelCommand>(cell->record_uid(), "amps", true);
  EXPECT_EQ(cell->axis(plot::AxisSlot::Y2).label, "amps");
  EXPECT_EQ(cell->axis(plot::AxisSlot::Y1).label, "volts");
  bus().undo(widget->record_uid());
  EXPECT_EQ(cell->axis(plot::AxisSlot::Y2).label, "old");
}

TEST_F(TabFixture, HidingTheLegendLeavesTheTemplateUnmodified) {
  run<SetLegendVisibleCommand>(cell->record_uid(), false);
  EXPECT_FALSE(cell->legend_visible());
  EXPECT_EQ(undo_label(), "Show Legend");
  EXPECT_FALSE(test::template_marked(*widget));
  bus().undo(widget->record_uid());
  EXPECT_TRUE(cell->legend_visible());
}

TEST_F(TabFixture, RenameTrimsTheNameAndUndoRestoresIt) {
  run<RenamePlotCommand>(widget->record_uid(), "  Voltages  ");
  EXPECT_EQ(tab->label(), "Voltages");
  EXPECT_FALSE(test::template_marked(*widget));
  bus().undo(widget->record_uid());
  EXPECT_EQ(tab->label(), "Plot 1");
}

TEST_F(TabFixture, RenameToBlankIsRefused) {
  EXPECT_THROW(
      {
        try {
          RenamePlotCommand(live_document(), widget->record_uid(), "   ");
        } catch (const CommandError& e) {
          EXPECT_STREQ(e.what(), "Plot name cannot be empty");
          throw;
        }
      },
      CommandError);
  EXPECT_EQ(tab->label(), "Plot 1");
}

TEST_F(TabFixture, GridChangeOfOneCountKeepsTheOtherAndUndoes) {
  widget->change_subplot_count(3, 2);
  run<SetGridCommand>(widget->record_uid(), 2, std::nullopt);
  EXPECT_EQ(widget->rows(), 2);
  EXPECT_EQ(widget->cols(), 2);
  EXPECT_EQ(widget->rows_stepper().value(), 2);
  EXPECT_EQ(undo_label(), "Set Plot Grid");
  bus().undo(widget->record_uid());
  EXPECT_EQ(widget->rows(), 3);
  EXPECT_EQ(widget->cols(), 2);
  EXPECT_EQ(widget->rows_stepper().value(), 3);
}

using SetGridCommandTest = test::FreshDocumentTest;

TEST_F(SetGridCommandTest, BadCountsAreRefusedWithTheFirstFailingCount) {
  auto widget = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
  struct Case {
    std::optional<int> rows, cols;
    const char* message;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "SetGridCommand needs rows and/or cols"},
      {0, 0, "rows must be >= 1, got 0"},
      {std::nullopt, -1, "cols must be >= 1, got -1"},
      {6, std::nullopt, "rows must be <= 5, got 6"},
      {2, 4, "cols must be <= 3, got 4"},
  };
  for (const auto& c : cases) {
    try {
      SetGridCommand(live_document(), widget->record_uid(), c.rows, c.cols);
      ADD_FAILURE() << c.message;
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(TabFixture, GridChangeOverwritesACustomXLabel) {
  run<SetXLabelCommand>(cell->record_uid(), "Custom");
  EXPECT_EQ(cell->axis(plot::AxisSlot::X1).label, "Custom");
  run<SetGridCommand>(widget->record_uid(), 2, std::nullopt);
  bus().undo(widget->record_uid());
  EXPECT_EQ(cell->axis(plot::AxisSlot::X1).label, "Time (s)");
  bus().undo(widget->record_uid());
  EXPECT_EQ(cell->axis(plot::AxisSlot::X1).label, "Time (s)");
}

TEST_F(TabFixture, CommandsOnAClosedTabFailWithoutRecording) {
  auto command =
      plotting::tab_command<SetPlotTitleCommand>(widget->record_uid(), cell->record_uid(), "T");
  cell.reset();
  widget.reset();
  tab.reset();
  EXPECT_THROW(bus().dispatch(command), CommandError);
}

// The template's mark follows the commands that edited what it describes, as their tab hears
// them once they have run: no title or label set outside a command and no failed command marks
// it; the tab's own operations (a series renamed, a grid resized, a band) mark it outside a
// command too.
using TemplateMarkTest = test::FreshDocumentTest;

TEST_F(TemplateMarkTest, ACommandThatEditedWhatATemplateDescribesOrTheTabsOwnOperationMarkIt) {
  // Edits the document, then fails, as a command that breaks half way.
  struct FailingTitle : commands::Command {
    document::Id cell = 0;
    std::function<void()> edit = [this] { live_document().set_title(cell, "half way"); };
    bool undoable() const override { return true; }
    std::any do_() override {
      edit();
      throw CommandError("broke");
    }
  };
  install_series_edit();
  const auto line = [](PlotCell& c) {
    return series_record_uid(*plot_named_record(
        c, "V", "V", drawn_series(std::vector<double>{0, 1, 2}, std::vector<float>{1, 2, 4})));
  };
  struct Case {
    const char* what;
    std::function<void(PlotTab&, PlotCell&)> act;
    bool marked;
  };
  const Case cases[] = {
      {"a title command",
       [](PlotTab& t, PlotCell& c) {
         bus().dispatch(tab_command<SetPlotTitleCommand>(t.record_uid(), c.record_uid(), "T"));
       },
       true},
      {"an axis label command",
       [](PlotTab& t, PlotCell& c) {
         bus().dispatch(tab_command<SetYLabelCommand>(t.record_uid(), c.record_uid(), "kV"));
       },
       true},
      {"a title set outside a command", [](PlotTab&, PlotCell& c) { c.set_title("T"); }, false},
      {"a series renamed outside a command",
       [&](PlotTab&, PlotCell& c) { live_document().rename_series(line(c), "Bus 1"); }, true},
      {"a grid resized outside a command",
       [](PlotTab& t, PlotCell&) { live_document().set_grid(t.record_uid(), 2, 1); }, true},
      {"a band added outside a command",
       [&](PlotTab& t, PlotCell& c) {
         const document::Id series = line(c);
         add_confidence_band(t, *bound_series(series), BandArgs{});
       },
       true},
      {"a failed command that renamed a series",
       [&](PlotTab& t, PlotCell& c) {
         auto failing = std::make_shared<FailingTitle>();
         const document::Id series = line(c);
         live_document().set_template_modified(t.record_uid(), false);  // the series' drop marked
         failing->edit = [series] { live_document().rename_series(series, "half way"); };
         failing->history_tab = t.record_uid();
         EXPECT_THROW(bus().dispatch(failing), CommandError);
       },
       false},
      {"a failed command, then one that edits nothing described",
       [](PlotTab& t, PlotCell& c) {
         auto failing = std::make_shared<FailingTitle>();
         failing->cell = c.record_uid();
         failing->history_tab = t.record_uid();
         EXPECT_THROW(bus().dispatch(failing), CommandError);
         bus().dispatch(
             tab_command<SetLegendVisibleCommand>(t.record_uid(), c.record_uid(), false));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto widget = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    c.act(*widget, *widget->plot_list()[0]);
    EXPECT_EQ(test::template_marked(*widget), c.marked);
  }
}

// The mark goes on the tab's record: a tab no widget shows is marked as a shown one is.
TEST_F(TemplateMarkTest, ATabWithoutAWidgetIsMarkedToo) {
  watch_template_edits();
  auto& model = live_document();
  const document::Id tab = model.add_tab(model.add_book({}), new_tab_record("Alone"));
  ASSERT_EQ(bound_tab(tab), nullptr);
  model.set_grid(tab, 2, 1);
  EXPECT_TRUE(document::template_modified(model.tab(tab)));
  model.set_template_modified(tab, false);
  bus().dispatch(tab_command<SetPlotTitleCommand>(tab, model.tab(tab).grid->plots[0].uid, "T"));
  EXPECT_TRUE(document::template_modified(model.tab(tab)));
}

}  // namespace
}  // namespace trazzo::plotting
