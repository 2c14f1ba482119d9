// Every edit of a workspace's content, in the program's main window, puts the unsaved mark in
// the window title and makes closing the window ask "Unsaved Changes": each command the bus
// runs (and its undo and redo), and the edits that do not go through the bus.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "app/template_wiring.hpp"
#include "commands/bus.hpp"
#include "core/preferences.hpp"
#include "core/workspace_state.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/series.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/commands/transform.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/tab_copies.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/selection.hpp"
#include "support/scoped_preferences.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_commands.hpp"
#include "templates/template_manager.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::app {
namespace {

using commands::bus;
using namespace plotting;

class UnsavedChangesTest;

// One edit: what it does, and whether it is an undo step whose undo and redo are edits too.
struct Edit {
  const char* name;
  std::function<void(UnsavedChangesTest&)> run;
  bool undoable = true;
};
void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

class UnsavedChangesTest : public ui_test::MainWindowTest,
                           public ::testing::WithParamInterface<Edit> {
 public:
  UnsavedChangesTest() {
    show_main_window();
    bind_workspace_title();
    ui.frame(2);
    tab = get_active_subplot(books().get());
    tab->change_subplot_count(2, 1);
    data_path = home.path() / "data.csv";
    write_data(1.0);
    auto loaded = loaders::load_single_file(data_path);
    file = sidebar::open_file_row(loaded.at(0).name, loaded.at(0).model);
    sidebar::selection().refresh();
    a = plot("A", cell(0));
    b = plot("B", cell(0));
    ui.frame(2);
  }
  ~UnsavedChangesTest() override {
    if (tab && tab->live_mode) tab->live_mode->disable();
  }

  // LIVE mode, equation channels
  test::ScopedPreferences preferences_{{"experimental_features_enabled", true}};

  void write_data(double scale) {
    std::ofstream out(data_path);
    out << "time,A,B\n";
    for (int i = 0; i < 200; ++i)
      out << i * 0.1 << "," << scale * (i % 13) << "," << -scale * (i % 7) << "\n";
  }

  ui_test::Harness& harness() { return ui; }
  std::shared_ptr<gui::TabBar> books() const { return main_window().plot_book_tab_bar.lock(); }
  std::shared_ptr<gui::Tab> plot_tab() const {
    return plot_tabs_in_bar(*find_tab_bar(*books()->selected())).front();
  }
  std::shared_ptr<PlotCell> cell(int i) const {
    return tab->plot_list()[static_cast<std::size_t>(i)];
  }
  std::shared_ptr<sidebar::SeriesWidget> row(const std::string& column) const {
    for (const auto& r : file->series_rows())
      if (r->original_column_name() == column) return r;
    return nullptr;
  }
  // Plots a column through a drop onto a cell, as the user does: one undo step.
  std::shared_ptr<plot::PlotSeries> plot(const std::string& column,
                                         const std::shared_ptr<PlotCell>& target) {
    std::shared_ptr<plot::PlotSeries> created;
    bool done = false;
    CellDropOptions options;
    options.on_done = [&](const SeriesItems& items) {
      if (!items.empty()) created = items.front();
      done = true;
    };
    drop_series_on_cell(*tab, *target, series_sources({row(column)->channel()}), options);
    EXPECT_TRUE(ui.frames_until([&] { return done; }));
    return created;
  }
  template <class C>
  std::any dispatch(std::shared_ptr<C> command) {
    return bus().dispatch(command);
  }
  // The series command C on the record of `line`, in the tab's history.
  template <class C, class... A>
  std::any edit(const plot::PlotSeries& line, A&&... args) {
    return dispatch(
        tab_command<C>(tab->record_uid(), series_record_uid(line), std::forward<A>(args)...));
  }
  template <class T>
  std::shared_ptr<T> only(const PlotCell& target) {
    const auto items = annotation_items<T>(target);
    EXPECT_FALSE(items.empty());
    return items.empty() ? nullptr : items.front();
  }

  // The command C made from uids, one step of the tab's history.
  template <class C, class... Args>
  std::any on_tab(Args&&... args) {
    return dispatch(plotting::tab_command<C>(tab->record_uid(), std::forward<Args>(args)...));
  }
  // The record that the add C makes, in a workspace then saved: what the edit under test
  // changes.
  template <class C, class... Args>
  document::Id given(Args&&... args) {
    const auto uid = std::any_cast<document::Id>(on_tab<C>(std::forward<Args>(args)...));
    mark_clean();
    return uid;
  }
  // The workspace as just saved: no mark.
  void mark_clean() {
    core::workspace_state().mark_saved(home.path() / "plan.trazzo");
    ui.frame(2);
    ASSERT_EQ(ui.viewport().title(), "plan - Trazzo");
  }
  // The title carries the mark, and the close button asks before anything goes.
  void expect_marked(const std::string& after) {
    ui.frame(2);
    EXPECT_EQ(ui.viewport().title(), "plan* - Trazzo") << after;
    ASSERT_TRUE(core::workspace_state().dirty()) << after << ": closing would quit at once";
    on_close_request(ui.viewport());
    ui.frame(3);
    EXPECT_TRUE(ui.find("Save changes to \"plan\" before quitting?")) << after;
    ASSERT_TRUE(ui.find("Cancel"));
    ui.click(*ui.find("Cancel"));
    ui.frame(2);
    EXPECT_FALSE(ui.viewport().closed());
  }

  std::shared_ptr<PlotTab> tab;
  std::filesystem::path data_path;
  std::shared_ptr<sidebar::FileWidget> file;
  std::shared_ptr<plot::PlotSeries> a, b;
};

TEST_P(UnsavedChangesTest, MarksTheWorkspaceAndClosingAsks) {
  const Edit& edit = GetParam();
  mark_clean();
  edit.run(*this);
  expect_marked(edit.name);
  if (!edit.undoable) return;
  ASSERT_TRUE(bus().undo_label(tab->record_uid())) << "no undo step";
  // An undo, also one back to what was saved, is a change of its own.
  mark_clean();
  ASSERT_TRUE(bus().undo(tab->record_uid()));
  expect_marked(std::string(edit.name) + ", undone");
  mark_clean();
  ASSERT_TRUE(bus().redo(tab->record_uid()));
  expect_marked(std::string(edit.name) + ", redone");
}

// The question wraps at the width of its window, less its margins: a short one stays on one line,
// a long workspace name wraps it near the window's width, and the buttons stay below the text.
TEST_F(UnsavedChangesTest, TheQuestionWrapsToTheWidthOfItsWindow) {
  for (const std::string name : {"w1", "substation_north_feeder_protection_review_2026_q1"}) {
    SCOPED_TRACE(name);
    core::workspace_state().mark_saved(home.path() / (name + ".trazzo"));
    core::workspace_state().mark_dirty();
    on_close_request(ui.viewport());
    ui.frame(3);
    const std::string question = "Save changes to \"" + name + "\" before quitting?";
    const auto text = ui.find(question);
    ASSERT_TRUE(text);
    const gui::Rect at = text->state().rect;
    const gui::Rect window = text->parent()->state().rect;
    if (name == "w1") {
      EXPECT_GT(at.max.x - at.min.x, 220) << "one line, not wrapped at a narrow default";
      EXPECT_LT(at.max.y - at.min.y, 30) << "one line";
    } else {
      EXPECT_GT(at.max.x - at.min.x, 380) << "wrapped near the window's width";
      EXPECT_LE(at.max.x, window.max.x - 8);
      ui.save_screenshot("unsaved_changes_long_name");
    }
    const gui::Rect save = ui.find("Save")->state().rect;
    EXPECT_GE(save.min.y, at.max.y);
    EXPECT_LE(save.max.y, window.max.y);
    ui.click(*ui.find("Cancel"));
    ui.frame(2);
  }
}

// The prompt is never lower than 78 pixels; a question of three lines grows it about its centre,
// the buttons staying under the text and inside the window. Measured on the screenshot: the
// window's background runs from its top edge to its bottom edge and stops there.
TEST_F(UnsavedChangesTest, ThePromptIsAtLeast78HighAndALongQuestionGrowsItAboutItsCentre) {
  const std::string long_name =
      "North feeder protection review for the substation relays, with the breaker failure "
      "timings of the second quarter";
  for (const std::string& name : {std::string("w1"), long_name}) {
    SCOPED_TRACE(name);
    core::workspace_state().mark_saved(home.path() / (name + ".trazzo"));
    core::workspace_state().mark_dirty();
    on_close_request(ui.viewport());
    const std::string asked = "Save changes to \"" + name + "\" before quitting?";
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(asked) != nullptr; }));
    const auto text = ui.find(asked);
    const auto window = text->parent()->shared_from_this();
    // Settled: as high as the text, the allowance under it, and the floor ask.
    const auto settled = [&] {
      const gui::Rect w = window->state().rect;
      const float wanted =
          std::max(78.0f, std::nearbyint(text->state().rect.max.y - w.min.y + 38.0f));
      return text->state().visible && w.height() == wanted;
    };
    ASSERT_TRUE(ui.frames_until(settled, 5, "the prompt fitted to its question"));
    ui.frame(2);
    ASSERT_TRUE(settled());
    const gui::Rect w = window->state().rect;
    const gui::Rect question = text->state().rect;
    const float line = ImGui::GetTextLineHeight();
    EXPECT_GE(w.height(), 78.0f);
    if (name == long_name) {
      EXPECT_GE(question.height(), 3 * line - 1) << "three lines";
      EXPECT_LT(question.height(), 4 * line) << "three lines";
      EXPECT_GT(w.height(), 78.0f) << "grown for the lines";
    }
    // About the centre: the prompt opened centred on the viewport and stays so.
    EXPECT_NEAR((w.min.y + w.max.y) / 2, ui.viewport().size().y / 2, 1.0f);
    const gui::Rect save = ui.find("Save")->state().rect;
    EXPECT_GE(save.min.y, question.max.y);
    EXPECT_LE(save.max.y, w.max.y);

    const gui::Image shot = ui.screenshot();
    ui.save_image(shot, name == long_name ? "unsaved_changes_three_lines" : "unsaved_changes_one");
    const auto at = [&](float x, float y) {
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                             static_cast<std::size_t>(x)) *
                            4;
      return std::array<std::uint8_t, 3>{shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]};
    };
    // A column of the window left of its buttons, below its title bar.
    const float x = w.min.x + 6;
    const auto background = at(x, w.max.y - 4);
    EXPECT_EQ(at(x, question.max.y + 2), background) << "window from the text down";
    EXPECT_NE(at(x, w.max.y + 1), background) << "and not past its bottom edge";
    ui.click(*ui.find("Cancel"));
    ASSERT_TRUE(ui.frames_until([&] { return !ui.find("Cancel"); }));
  }
}

using T = UnsavedChangesTest;

std::shared_ptr<templates::Template> two_row_template() {
  auto tmpl = std::make_shared<templates::Template>("Two rows");
  tmpl->grid = {2, 1};
  return tmpl;
}

const std::vector<Edit> edits = {
    // --- the command bus ---
    {"PlotSeries", [](T& t) { t.plot("A", t.cell(1)); }},
    {"DistributeSeries",
     [](T& t) {
       bool done = false;
       run_batch_drops(*t.tab, {{series_sources({t.row("A")->channel()}).front(), t.cell(1)}},
                       "data.csv", [&](const SeriesItems&) { done = true; });
       EXPECT_TRUE(t.harness().frames_until([&] { return done; }));
     }},
    {"RenameLine", [](T& t) { t.edit<RenameLineCommand>(*t.a, "renamed"); }},
    {"SetLineYAxis", [](T& t) { t.edit<SetLineYAxisCommand>(*t.a, true); }},
    {"ChangeSeriesType", [](T& t) { t.edit<ChangeSeriesTypeCommand>(*t.a, "scatter"); }},
    {"MoveLine", [](T& t) { t.edit<MoveLineCommand>(*t.a, t.cell(1)->record_uid()); }},
    {"DeleteLine", [](T& t) { t.edit<DeleteLineCommand>(*t.a); }},
    {"ReorderLine", [](T& t) { t.edit<ReorderLineCommand>(*t.b, -1); }},
    {"MoveLineToEnd", [](T& t) { t.edit<MoveLineToEndCommand>(*t.b, true); }},
    {"HideOtherLines", [](T& t) { t.edit<HideOtherLinesCommand>(*t.a); }},
    {"DeleteOtherLines", [](T& t) { t.edit<DeleteOtherLinesCommand>(*t.a); }},
    {"TransformLine",
     [](T& t) {
       t.edit<TransformLineCommand>(*t.a, std::nullopt, TransformChanges{{"y_mult", 2.0}});
     }},
    {"TransformLinkedLines",
     [](T& t) {
       TransformValues scaled;
       scaled.y_add = 3;
       t.dispatch(tab_command<TransformLinkedLinesCommand>(
           t.tab->record_uid(),
           std::vector<TransformRecordEntry>{{series_record_uid(*t.a), {}, scaled}}));
     }},
    {"SetPlotTitle",
     [](T& t) {
       t.dispatch(plotting::tab_command<SetPlotTitleCommand>(t.tab->record_uid(),
                                                             t.cell(0)->record_uid(), "Voltages"));
     }},
    {"SetXLabel",
     [](T& t) {
       t.dispatch(plotting::tab_command<SetXLabelCommand>(t.tab->record_uid(),
                                                          t.cell(0)->record_uid(), "s"));
     }},
    {"SetYLabel",
     [](T& t) {
       t.dispatch(plotting::tab_command<SetYLabelCommand>(t.tab->record_uid(),
                                                          t.cell(0)->record_uid(), "pu", true));
     }},
    {"SetLegendVisible",
     [](T& t) {
       t.dispatch(plotting::tab_command<SetLegendVisibleCommand>(t.tab->record_uid(),
                                                                 t.cell(0)->record_uid(), false));
     }},
    {"RenamePlot",
     [](T& t) {
       t.dispatch(plotting::tab_command<RenamePlotCommand>(t.tab->record_uid(), t.tab->record_uid(),
                                                           "Renamed"));
     }},
    {"SetGrid",
     [](T& t) {
       t.dispatch(plotting::tab_command<SetGridCommand>(t.tab->record_uid(), t.tab->record_uid(), 3,
                                                        std::nullopt));
     }},
    {"AddVLine", [](T& t) { t.on_tab<AddVLineCommand>(t.cell(0)->record_uid(), 2.0); }},
    {"AddHLine", [](T& t) { t.on_tab<AddHLineCommand>(t.cell(0)->record_uid(), 1.0); }},
    {"MoveVLine",
     [](T& t) {
       t.on_tab<MoveVLineCommand>(t.given<AddVLineCommand>(t.cell(0)->record_uid(), 2.0), 4.0);
     }},
    {"MoveHLine",
     [](T& t) {
       t.on_tab<MoveHLineCommand>(t.given<AddHLineCommand>(t.cell(0)->record_uid(), 1.0), 3.0);
     }},
    {"DeleteVLine",
     [](T& t) {
       t.on_tab<DeleteVLineCommand>(t.given<AddVLineCommand>(t.cell(0)->record_uid(), 2.0));
     }},
    {"DeleteHLine",
     [](T& t) {
       t.on_tab<DeleteHLineCommand>(t.given<AddHLineCommand>(t.cell(0)->record_uid(), 1.0));
     }},
    {"AddTextAnnotation",
     [](T& t) { t.on_tab<AddTextAnnotationCommand>(t.cell(0)->record_uid(), "note", 1.0, 1.0); }},
    {"MoveTextAnnotation",
     [](T& t) {
       t.on_tab<MoveTextAnnotationCommand>(
           t.given<AddTextAnnotationCommand>(t.cell(0)->record_uid(), "note", 1.0, 1.0), 3.0, 2.0);
     }},
    {"EditTextAnnotation",
     [](T& t) {
       t.on_tab<EditTextAnnotationCommand>(
           t.given<AddTextAnnotationCommand>(t.cell(0)->record_uid(), "note", 1.0, 1.0), "edited");
     }},
    {"DeleteTextAnnotation",
     [](T& t) {
       t.on_tab<DeleteTextAnnotationCommand>(
           t.given<AddTextAnnotationCommand>(t.cell(0)->record_uid(), "note", 1.0, 1.0));
     }},
    {"AddLinkedVLine", [](T& t) { t.on_tab<AddLinkedVLineCommand>(t.cell(0)->record_uid(), 2.0); }},
    {"MoveLinkedVLine",
     [](T& t) {
       t.on_tab<MoveLinkedVLineCommand>(
           t.given<AddLinkedVLineCommand>(t.cell(0)->record_uid(), 2.0), 5.0);
     }},
    {"DeleteLinkedVLine",
     [](T& t) {
       t.on_tab<DeleteLinkedVLineCommand>(
           t.given<AddLinkedVLineCommand>(t.cell(0)->record_uid(), 2.0));
     }},
    {"AddConfidenceBand",
     [](T& t) { t.on_tab<AddConfidenceBandCommand>(plotting::series_record_uid(*t.a)); }},
    {"ConfigureConfidenceBand",
     [](T& t) {
       t.on_tab<ConfigureConfidenceBandCommand>(
           t.given<AddConfidenceBandCommand>(plotting::series_record_uid(*t.a)), std::nullopt,
           BandValues{{"percentage", 25.0}});
     }},
    {"DeleteConfidenceBand",
     [](T& t) {
       t.on_tab<DeleteConfidenceBandCommand>(
           t.given<AddConfidenceBandCommand>(plotting::series_record_uid(*t.a)));
     }},
    {"AddQueryRect",
     [](T& t) {
       t.dispatch(std::make_shared<AddQueryRectCommand>(t.tab->record_uid(), t.cell(0),
                                                        DataRect{1, -5, 4, 5}));
     }},
    {"MoveQueryRect",
     [](T& t) {
       t.dispatch(std::make_shared<AddQueryRectCommand>(t.tab->record_uid(), t.cell(0),
                                                        DataRect{1, -5, 4, 5}));
       t.mark_clean();
       t.dispatch(std::make_shared<MoveQueryRectCommand>(
           t.tab->record_uid(), t.cell(0), DataRect{2, -5, 5, 5}, DataRect{1, -5, 4, 5}));
     }},
    {"RemoveQueryRect",
     [](T& t) {
       t.dispatch(std::make_shared<AddQueryRectCommand>(t.tab->record_uid(), t.cell(0),
                                                        DataRect{1, -5, 4, 5}));
       t.mark_clean();
       t.dispatch(std::make_shared<RemoveQueryRectCommand>(t.tab->record_uid(), t.cell(0)));
     }},
    {"AddAnalysisModule",
     [](T& t) {
       t.dispatch(plotting::tab_command<AddAnalysisModuleCommand>(
           t.tab->record_uid(), t.cell(0)->record_uid(), "damping"));
     }},
    {"ConfigureAnalysis",
     [](T& t) {
       t.dispatch(plotting::tab_command<AddAnalysisModuleCommand>(t.tab->record_uid(),
                                                                  t.cell(0)->record_uid()));
       t.mark_clean();
       t.dispatch(plotting::tab_command<ConfigureAnalysisCommand>(
           t.tab->record_uid(), t.cell(0)->record_uid(), AnalysisValues{{"end_time", 12.0}}));
     }},
    {"SetStatsTable",
     [](T& t) {
       t.dispatch(plotting::tab_command<AddAnalysisModuleCommand>(t.tab->record_uid(),
                                                                  t.cell(0)->record_uid()));
       t.mark_clean();
       t.dispatch(plotting::tab_command<SetStatsTableCommand>(t.tab->record_uid(),
                                                              t.cell(0)->record_uid(), false));
     }},
    {"RemoveAnalysisModule",
     [](T& t) {
       t.dispatch(plotting::tab_command<AddAnalysisModuleCommand>(t.tab->record_uid(),
                                                                  t.cell(0)->record_uid()));
       t.mark_clean();
       t.dispatch(plotting::tab_command<RemoveAnalysisModuleCommand>(t.tab->record_uid(),
                                                                     t.cell(0)->record_uid()));
     }},
    {"ApplyTemplate",
     [](T& t) {
       t.dispatch(templates::tab_command<templates::ApplyTemplateCommand>(
           template_tab_of(*t.tab), std::nullopt, two_row_template()));
     }},
    {"ClearTemplate",
     [](T& t) {
       t.dispatch(templates::tab_command<templates::ApplyTemplateCommand>(
           template_tab_of(*t.tab), std::nullopt, two_row_template()));
       t.mark_clean();
       t.dispatch(templates::tab_command<templates::ClearTemplateCommand>(template_tab_of(*t.tab)));
     }},

    // --- edits beside the bus ---
    {"rename file", [](T& t) { sidebar::rename_file(*t.file, "renamed.csv"); }, false},
    {"close file", [](T& t) { t.file->close(); }, false},
    {"file group",
     [](T& t) { sidebar::group_model()->move_to_group({t.file}, std::string("Group A")); }, false},
    {"new equation channel",
     [](T& t) {
       equations::Equation eq;
       eq.name = "P";
       eq.expression = "X * 2";
       eq.inputs = {{"X", "A"}};
       sidebar::apply_equation(t.file, eq);
     },
     false},
    {"deleted equation channel",
     [](T& t) {
       equations::Equation eq;
       eq.name = "P";
       eq.expression = "X * 2";
       eq.inputs = {{"X", "A"}};
       sidebar::apply_equation(t.file, eq);
       t.mark_clean();
       sidebar::delete_equation(*t.row("P"));
     },
     false},
    {"new plot from a template file",
     [](T& t) {
       const auto path =
           templates::template_manager().save_template(*two_row_template(), "two_rows.yaml");
       auto* data = t.books()->selected()->data<BookTabData>();
       auto subplot = data->on_add_plot();
       templates::load_template_from_file(*template_tab_of(*subplot), path);
     },
     false},
    {"LIVE reload",
     [](T& t) {
       t.tab->live_mode->enable();
       t.mark_clean();
       t.write_data(2.0);
       auto reload = std::async(std::launch::async,
                                [&] { t.tab->live_mode->reload_file(t.data_path.string()); });
       EXPECT_TRUE(t.harness().frames_until(
           [&] { return reload.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
           20));
     },
     false},
    {"time scale",
     [](T& t) {
       auto toggle = t.harness().find_as<gui::Checkbox>("Enable Time Scale");
       toggle->value = true;
       for (const auto& fn : toggle->hooks.callback.fns()) fn(*toggle);
     },
     false},
    {"data files handed to the loading queue",
     [](T& t) { loaders::load_timeseries_data({t.data_path}); }, false},
    {"new book", [](T& t) { add_plot_book(*t.books()); }, false},
    {"new plot tab", [](T& t) { add_subplot(*find_tab_bar(*t.books()->selected())); }, false},
    {"book renamed",
     [](T& t) { rename_tab(*std::dynamic_pointer_cast<gui::Tab>(t.books()->selected()), "Study"); },
     false},
    {"plot tab closed", [](T& t) { close_tab(*t.plot_tab()); }, false},
    {"plot tab duplicated", [](T& t) { plotting::duplicate_plot(*t.plot_tab()); }, false},
};

INSTANTIATE_TEST_SUITE_P(Edits, UnsavedChangesTest, ::testing::ValuesIn(edits),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace trazzo::app
