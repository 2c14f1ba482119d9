// The template UI in the main window: the "Template:" control of a plot tab, its menu, the
// load and save dialogs, "Modify Favourites" and "New Plot from Template".

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <numbers>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "app/template_wiring.hpp"
#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/menu.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_commands.hpp"
#include "templates/template_manager.hpp"
#include "templates/template_widgets.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::templates {
namespace {

namespace fs = std::filesystem;

// A file dialog that answers with a path set by the test and keeps the requests.
class ScriptedDialog : public platform::FileDialog {
 public:
  void open_files(const platform::OpenFilesRequest& request, platform::FilesChosen done) override {
    open_requests.push_back(request);
    done(answer);
  }
  void save_file(const platform::SaveFileRequest& request, platform::FilesChosen done) override {
    save_requests.push_back(request);
    done(answer);
  }
  std::vector<fs::path> answer;
  std::vector<platform::OpenFilesRequest> open_requests;
  std::vector<platform::SaveFileRequest> save_requests;
};

class TemplateUiTest : public ui_test::MainWindowTest {
 protected:
  TemplateUiTest() {
    // The store is made once per program: every test starts it empty.
    fs::remove_all(template_manager().template_dir());
    template_manager().ensure_directories();
    template_manager().save_favourites({});
    template_manager().save_recent_templates({});
    show_main_window();
    ui.frame(3);
  }

  std::shared_ptr<gui::TabBar> books() const { return app::main_window().plot_book_tab_bar.lock(); }
  std::shared_ptr<plotting::PlotTab> subplot() const {
    return plotting::get_active_subplot(books().get());
  }
  std::shared_ptr<TemplateTab> tab() const { return app::template_tab_of(*subplot()); }
  std::string control_text() const { return tab()->state.shown_text; }
  void open_menu() {
    auto arrow = subplot()->toolbar().find(std::string(gui::icon_arrow_down) + "##template_menu");
    ASSERT_TRUE(arrow);
    ui.click(*arrow);
    ui.frame(3);
  }
  std::vector<std::string> menu_entries() {
    std::vector<std::string> labels;
    auto menu = ui.find_as<gui::Popup>("Template Options");
    if (!menu) return labels;
    for (const auto& child : menu->children())
      if (std::dynamic_pointer_cast<gui::MenuItem>(child) ||
          std::dynamic_pointer_cast<gui::Menu>(child))
        labels.emplace_back(child->display_label());
    return labels;
  }
  void pick(std::string_view label) {
    auto entry = ui.find(label);
    ASSERT_TRUE(entry) << label;
    for (const auto& fn : entry->hooks.callback.fns()) fn(*entry);
    // As a click on the entry would, the pick closes its menu.
    for (const char* menu : {"Template Options", "New Plot from Template"})
      if (auto popup = ui.find_as<gui::Popup>(menu)) popup->close();
    ui.frame(3);
  }
  fs::path write_template(const std::string& stem, int rows, int cols) {
    Template t(stem);
    t.grid = {rows, cols};
    return template_manager().save_template(t, stem + ".yaml");
  }

  // A sidebar file with the columns Va, Ib and P.
  std::shared_ptr<sidebar::FileWidget> add_file(const std::string& name) {
    std::vector<double> time(500);
    std::vector<float> va(500), ib(500), other(500);
    for (std::size_t i = 0; i < time.size(); ++i) {
      time[i] = 0.01 * static_cast<double>(i);
      va[i] = 1.0f;
      ib[i] = static_cast<float>(i);
    }
    auto model = std::make_shared<files::FileModel>();
    model->df = std::make_shared<data::Dataset>(
        std::vector<data::Field>{{"__index__", std::make_shared<data::Column>(time)},
                                 {"Va", std::make_shared<data::Column>(va)},
                                 {"Ib", std::make_shared<data::Column>(ib)},
                                 {"P", std::make_shared<data::Column>(other)}});
    auto file = sidebar::open_file_row(name, model);
    sidebar::selection().refresh();
    ui.frame(2);
    return file;
  }
  std::string save_layout(const std::string& stem, std::vector<std::string> top,
                          std::vector<std::string> bottom) {
    Template t(stem);
    t.grid = {2, 1};
    SubplotConfig first;
    first.position = {0, 0};
    first.series_names = std::move(top);
    SubplotConfig second;
    second.position = {1, 0};
    second.series_names = std::move(bottom);
    t.subplots = {first, second};
    return template_manager().save_template(t, stem + ".yaml");
  }
  std::vector<std::string> plot_tab_labels() const {
    std::vector<std::string> labels;
    for (const auto& tab :
         plotting::plot_tabs_in_bar(*plotting::find_tab_bar(*books()->selected())))
      labels.emplace_back(tab->display_label());
    return labels;
  }
  // Chooses `entry` in the file's "Create Plot from Template" submenu.
  void create_plot_from(sidebar::FileWidget& file, std::string_view entry) {
    sidebar::show_file_context_menu(file);
    ui.frame(2);
    auto submenu = file.find("Create Plot from Template");
    ASSERT_TRUE(submenu && submenu->enabled());
    auto item = submenu->find(entry);
    ASSERT_TRUE(item) << entry;
    for (const auto& fn : item->hooks.callback.fns()) fn(*item);
    if (auto popup = file.find_as<gui::Popup>("menu")) popup->close();
    ui.frame(3);
  }

  std::shared_ptr<ScriptedDialog> dialog = std::make_shared<ScriptedDialog>();
  core::ScopedOverride<app::ShellServices> shell_{core::app().services<app::ShellServices>(),
                                                  app::ShellServices{.file_dialog = dialog}};
};

TEST_F(TemplateUiTest, ANewTabShowsNewAndItsMenuOffersTheActions) {
  ASSERT_TRUE(subplot()->toolbar().find("Template:"));
  EXPECT_TRUE(subplot()->toolbar().find("New"));
  open_menu();
  EXPECT_EQ(menu_entries(), (std::vector<std::string>{"Save Template", "Load Template",
                                                      "Edit Template...", "Modify Favourites..."}));
  ui.save_screenshot("template_menu");
}

TEST_F(TemplateUiTest, AGridChangeMarksTheTabModified) {
  ui.click(*subplot()->rows_stepper().find("+"));
  ui.frame(3);
  EXPECT_EQ(control_text(), "New *");
  EXPECT_TRUE(subplot()->toolbar().find("New *"));
}

TEST_F(TemplateUiTest, SaveThenLoadThroughTheDialogsAndUndo) {
  subplot()->change_subplot_count(2, 2);
  ui.frame(2);
  dialog->answer = {template_manager().template_dir() / "Two by two"};
  open_menu();
  pick("Save Template");
  ASSERT_EQ(dialog->save_requests.size(), 1u);
  EXPECT_EQ(dialog->save_requests[0].title, "Save Template");
  EXPECT_EQ(dialog->save_requests[0].current_name, "New.yaml");
  EXPECT_EQ(dialog->save_requests[0].filters.size(), 3u);
  EXPECT_TRUE(fs::exists(template_manager().template_dir() / "Two by two.yaml"));
  EXPECT_EQ(control_text(), "Two by two");

  // A second tab loads it through the Load dialog as one undo step.
  ui.click(*plotting::find_tab_bar(*books()->selected())->find("+##add_plot"));
  ui.frame(3);
  EXPECT_EQ(subplot()->rows(), 1);
  dialog->answer = {template_manager().template_dir() / "Two by two.yaml"};
  open_menu();
  EXPECT_EQ(menu_entries().front(), "Recent");
  pick("Load Template");
  EXPECT_EQ(subplot()->rows(), 2);
  EXPECT_EQ(subplot()->cols(), 2);
  EXPECT_EQ(control_text(), "Two by two");
  EXPECT_EQ(commands::bus().undo_label(subplot()->record_uid()), "Apply Template 'Two by two'");
  open_menu();
  EXPECT_EQ(menu_entries().back(), "Clear Template");
  commands::bus().undo(subplot()->record_uid());
  ui.frame(2);
  EXPECT_EQ(subplot()->rows(), 1);
  EXPECT_EQ(control_text(), "New");
}

TEST_F(TemplateUiTest, CancellingTheLoadDialogChangesNothing) {
  open_menu();
  pick("Load Template");
  ASSERT_EQ(dialog->open_requests.size(), 1u);
  EXPECT_EQ(dialog->open_requests[0].title, "Load Template");
  EXPECT_FALSE(dialog->open_requests[0].allow_multiple_files);
  EXPECT_FALSE(commands::bus().undo_label(subplot()->record_uid()).has_value());
  EXPECT_EQ(control_text(), "New");
}

TEST_F(TemplateUiTest, ABrokenTemplateFileShowsAToastAndLeavesTheTab) {
  const fs::path broken = template_manager().template_dir() / "broken.yaml";
  std::ofstream(broken) << "name: [\n";
  dialog->answer = {broken};
  open_menu();
  pick("Load Template");
  const auto toasts = gui::toasts().toasts();
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back()->message.rfind("Failed to load template: broken.yaml \u2014 ", 0), 0u);
  EXPECT_FALSE(commands::bus().undo_label(subplot()->record_uid()).has_value());
  EXPECT_EQ(control_text(), "New");
}

TEST_F(TemplateUiTest, ModifyFavouritesAddsAndRemovesAtMostFive) {
  for (const char* stem : {"a", "b", "c", "d", "e", "f"}) write_template(stem, 1, 1);
  open_menu();
  pick("Modify Favourites...");
  auto window = ui.find_as<gui::Window>("Modify Favourites");
  ASSERT_TRUE(window);
  auto combo = window->find_as<gui::Combo>("##favourite_choice");
  ASSERT_TRUE(combo);
  const std::vector<std::string> offered = combo->choices;
  ASSERT_EQ(offered.size(), 6u);
  EXPECT_EQ(combo->value, offered[0]);
  for (int i = 0; i < 5; ++i) {
    ui.click(*window->find("Add"));
    ui.frame(2);
  }
  EXPECT_EQ(template_manager().get_favourites().size(), 5u);
  EXPECT_EQ(combo->choices, std::vector<std::string>{offered[5]});
  ui.click(*window->find("Add"));
  ui.frame(2);
  EXPECT_EQ(gui::toasts().toasts().back()->message, "Maximum 5 favourites allowed");
  ui.save_screenshot("template_favourites");

  ui.click(*window->find(offered[2]));
  ui.frame(2);
  EXPECT_TRUE(window->find("Selected: " + offered[2]));
  ui.click(*window->find("Remove Selected"));
  ui.frame(2);
  EXPECT_EQ(template_manager().get_favourites().size(), 4u);
  EXPECT_TRUE(window->find("Selected: None"));
  EXPECT_EQ(combo->choices, (std::vector<std::string>{offered[2], offered[5]}));
  ui.click(*window->find("Save Favourites"));
  ui.frame(2);
  EXPECT_FALSE(ui.find("Modify Favourites"));
}

TEST_F(TemplateUiTest, RightClickOnPlusMakesANewPlotFromATemplate) {
  const fs::path path = write_template("Three rows", 3, 1);
  template_manager().add_favourite(path.string());
  auto bar = plotting::find_tab_bar(*books()->selected());
  ui.click(*bar->find("+##add_plot"), gui::MouseButton::right);
  ui.frame(3);
  auto menu = ui.find_as<gui::Popup>("New Plot from Template");
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->find("Favourites"));
  EXPECT_TRUE(menu->find("Load Template..."));
  pick("Three rows");
  EXPECT_EQ(bar->selected()->display_label(), "Plot 2");
  EXPECT_EQ(subplot()->rows(), 3);
  EXPECT_EQ(control_text(), "Three rows");
}

TEST_F(TemplateUiTest, FileMenuCreatesAPlotFromATemplateWithTheFilesMatchingColumns) {
  const std::string layout = save_layout("Layout", {"V*"}, {"Ib"});
  template_manager().save_recent_templates({});
  template_manager().add_favourite(layout);
  auto file = add_file("run1.csv");

  create_plot_from(*file, "Layout");
  ASSERT_EQ(plot_tab_labels(), (std::vector<std::string>{"Plot 1", "Plot 2"}));
  const auto& cells = subplot()->plot_list();
  ASSERT_TRUE(ui.frames_until([&] {
    return plotting::plot_lines(*cells[0]).size() == 1 &&
           plotting::plot_lines(*cells[1]).size() == 1;
  }));
  EXPECT_EQ(subplot()->rows(), 2);
  EXPECT_EQ(control_text(), "Layout");
  EXPECT_EQ(tab()->state.current_template_path, layout);
  EXPECT_EQ(commands::bus().undo_label(subplot()->record_uid()).value_or("").rfind("Distribute", 0),
            0u);
  EXPECT_EQ(template_manager().get_recent_templates().front(), layout);
}

// A series' own colour goes into the template saved from its tab: a plot made from that template
// for the file draws the matching series in that colour and the other in its palette's colour,
// and the colour stays through an undo and redo of the template's steps.
TEST_F(TemplateUiTest, ASeriesColourIsSavedInATemplateAndTheTabsMadeFromItDrawIt) {
  template_manager().add_favourite(save_layout("Layout", {"Va"}, {"Ib"}));
  auto file = add_file("run1.csv");
  create_plot_from(*file, "Layout");
  const auto lines_of = [this] {
    const auto& cells = subplot()->plot_list();
    std::vector<std::shared_ptr<plot::PlotSeries>> out;
    for (const auto& cell : cells)
      for (const auto& line : plotting::plot_lines(*cell)) out.push_back(line);
    return out;
  };
  ASSERT_TRUE(ui.frames_until([&] { return lines_of().size() == 2; }));
  const auto colour_of = [](const plot::PlotSeries& line) {
    return plotting::live_document().series(plotting::series_record_uid(line)).color;
  };
  commands::bus().dispatch(plotting::tab_command<plotting::SetSeriesColourCommand>(
      subplot()->record_uid(), plotting::series_record_uid(*lines_of()[0]),
      std::optional<std::string>("#1a2b3c")));
  ui.frame(3);
  ASSERT_EQ(colour_of(*lines_of()[0]), "#1a2b3c");

  dialog->answer = {template_manager().template_dir() / "Coloured"};
  open_menu();
  pick("Save Template");
  ASSERT_TRUE(fs::exists(template_manager().template_dir() / "Coloured.yaml"));
  template_manager().add_favourite((template_manager().template_dir() / "Coloured.yaml").string());

  create_plot_from(*file, "Coloured");
  ASSERT_EQ(plot_tab_labels().size(), 3u);
  ASSERT_TRUE(ui.frames_until([&] { return lines_of().size() == 2; }));
  const auto drawn = [&] {
    const auto made = lines_of();
    return made[0]->color == plot::Rgba{0x1a, 0x2b, 0x3c, 255} &&
           colour_of(*made[0]) == "#1a2b3c" && !colour_of(*made[1]);
  };
  EXPECT_TRUE(drawn()) << "the template's colour on Va, the palette's on Ib";
  const auto tab = subplot()->record_uid();
  commands::bus().undo(tab);
  ui.frame(3);
  commands::bus().redo(tab);
  ui.frame(3);
  EXPECT_TRUE(drawn()) << "after an undo and a redo";
}

TEST_F(TemplateUiTest, ATemplateMatchingNoColumnLeavesNoNewTab) {
  template_manager().add_favourite(save_layout("Elsewhere", {"Freq*"}, {"Q"}));
  auto file = add_file("run1.csv");
  create_plot_from(*file, "Elsewhere");
  ASSERT_TRUE(ui.frames_until([&] { return plot_tab_labels().size() == 1; }));
  EXPECT_EQ(plot_tab_labels(), std::vector<std::string>{"Plot 1"});
}

TEST_F(TemplateUiTest, FileMenuLoadsATemplateThroughTheDialog) {
  const std::string layout = save_layout("Picked", {"Va"}, {"Ib"});
  template_manager().save_recent_templates({});
  auto file = add_file("run1.csv");
  dialog->answer = {};
  create_plot_from(*file, "Load Template...");
  ASSERT_EQ(dialog->open_requests.size(), 1u);
  EXPECT_EQ(dialog->open_requests[0].title, "Load Template");
  EXPECT_EQ(plot_tab_labels().size(), 1u) << "a cancelled dialog makes nothing";

  dialog->answer = {layout};
  create_plot_from(*file, "Load Template...");
  ASSERT_TRUE(ui.frames_until(
      [&] { return plotting::plot_lines(*subplot()->plot_list()[1]).size() == 1; }));
  EXPECT_EQ(plot_tab_labels().size(), 2u);
  EXPECT_EQ(control_text(), "Picked");
}

TEST_F(TemplateUiTest, TheEditorAppliesItsWorkingCopyAsOneUndoStep) {
  open_menu();
  pick("Edit Template...");
  auto editor = ui.find_as<gui::Window>("Template Editor");
  ASSERT_TRUE(editor);
  ui.click(*editor->find("+##Rows"));
  ui.frame(3);
  auto title = editor->find_as<gui::InputText>("##cell_title");
  ASSERT_TRUE(title);
  title->value = "Voltages";
  for (const auto& fn : title->hooks.callback.fns()) fn(*title);
  auto pattern = editor->find_as<gui::InputText>("##new_pattern");
  ASSERT_TRUE(pattern);
  pattern->value = "V*";
  ui.click(*editor->find("Add Pattern"));
  ui.frame(3);
  ui.click(*editor->find("Add options##pattern0"));
  ui.frame(3);
  EXPECT_TRUE(editor->find("Secondary Y-axis##pattern0"));
  ui.save_screenshot("template_editor");
  ui.click(*editor->find("Apply Template"));
  ui.frame(3);
  EXPECT_FALSE(ui.find("Template Editor"));
  EXPECT_EQ(subplot()->rows(), 2);
  EXPECT_EQ(subplot()->plot_list()[0]->title(), "Voltages");
  EXPECT_EQ(commands::bus().undo_label(subplot()->record_uid()), "Apply Template 'New Template'");
  EXPECT_EQ(control_text(), "New");
}

// The editor's preview draws, per pattern of a cell, three periods of a sinusoid within [0, 1]
// whose phase moves a quarter of pi with the cell's index and the pattern's place; an empty
// cell shows one such line.
TEST_F(TemplateUiTest, ThePreviewDrawsOneDemoCurvePerPatternAndOneInAnEmptyCell) {
  open_menu();
  pick("Edit Template...");
  auto editor = ui.find_as<gui::Window>("Template Editor");
  ASSERT_TRUE(editor);
  ui.click(*editor->find("+##Columns"));
  ui.frame(3);
  auto pattern = editor->find_as<gui::InputText>("##new_pattern");
  ASSERT_TRUE(pattern);
  for (const char* text : {"V*", "I*"}) {
    pattern->value = text;
    ui.click(*editor->find("Add Pattern"));
    ui.frame(3);
  }
  ui.frame(3);
  ui.save_screenshot("template_editor_preview");
  auto preview = editor->find("Template Preview");
  ASSERT_TRUE(preview);
  std::vector<std::shared_ptr<plot::Plot>> plots;
  for (const auto& child : preview->children())
    if (auto plot = std::dynamic_pointer_cast<plot::Plot>(child)) plots.push_back(plot);
  ASSERT_EQ(plots.size(), 2u);
  const std::size_t counts[] = {2, 1};  // the selected first cell has two patterns
  for (std::size_t cell = 0; cell < plots.size(); ++cell) {
    std::vector<std::shared_ptr<plot::PlotSeries>> curves;
    for (const auto& child : plots[cell]->children())
      if (auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child))
        curves.push_back(series);
    ASSERT_EQ(curves.size(), counts[cell]) << "cell " << cell;
    for (std::size_t i = 0; i < curves.size(); ++i) {
      const auto& data = *curves[i]->data();
      ASSERT_EQ(data.x.size(), 200u);
      const double phase = static_cast<double>(cell + i) * std::numbers::pi / 4;
      for (std::size_t k = 0; k < data.x.size(); k += 37) {
        EXPECT_NEAR(data.x[k], static_cast<double>(k) / 199, 1e-12);
        EXPECT_NEAR(data.y[k], 0.5 + 0.5 * std::sin(6 * std::numbers::pi * data.x[k] + phase), 1e-6)
            << "cell " << cell << ", curve " << i << ", point " << k;
      }
    }
  }
}

TEST_F(TemplateUiTest, ThePatternRowsAreDrawnWholeWithoutWaitingForInput) {
  open_menu();
  pick("Edit Template...");
  auto editor = ui.find_as<gui::Window>("Template Editor");
  ASSERT_TRUE(editor);
  ui.viewport().wait_for_input = true;
  ui.idle_frames();
  const auto press = [&](const std::string& label) {
    auto item = editor->find(label);
    ASSERT_TRUE(item) << label;
    for (const auto& fn : item->hooks.callback.fns()) fn(*item);
    const int drawn = ui.idle_frames();
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 30);
  };
  const auto drawn_inside = [&](const std::string& label) {
    SCOPED_TRACE(label);
    auto item = editor->find(label);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->state().visible);
    EXPECT_GT(item->state().rect.width(), 10);
    EXPECT_GE(item->state().rect.min.x, editor->state().rect.min.x);
    EXPECT_LE(item->state().rect.max.x, editor->state().rect.max.x);
  };
  editor->find_as<gui::InputText>("##new_pattern")->value = "V*";
  press("Add Pattern");
  drawn_inside("Add options##pattern0");
  drawn_inside("Delete##pattern0");
  press("Add options##pattern0");
  drawn_inside("Secondary Y-axis##pattern0");
  drawn_inside("Delete##pattern0");
}

TEST_F(TemplateUiTest, FilesDroppedOnTheControlFollowTheTemplatesCellsKindsAxesAndFactors) {
  Template t("Layout");
  t.grid = {2, 1};
  SubplotConfig top;
  top.position = {0, 0};
  top.series_names = {"V*"};
  top.scatter_series = {"V*"};
  top.transformations = {{"Va", "multiply_y", 2.0}};
  SubplotConfig bottom;
  bottom.position = {1, 0};
  bottom.series_names = {"Ib"};
  bottom.y2_series = {"Ib"};
  t.subplots = {top, bottom};
  const std::string path = template_manager().save_template(t, "Layout.yaml");
  ASSERT_TRUE(load_template_item(tab(), path));

  std::vector<data::Field> fields;
  std::vector<double> time(500);
  std::vector<float> va(500), ib(500), other(500);
  for (std::size_t i = 0; i < time.size(); ++i) {
    time[i] = 0.01 * static_cast<double>(i);
    va[i] = 1.0f;
    ib[i] = static_cast<float>(i);
    other[i] = 0.0f;
  }
  fields.push_back({"__index__", std::make_shared<data::Column>(time)});
  fields.push_back({"Va", std::make_shared<data::Column>(va)});
  fields.push_back({"Ib", std::make_shared<data::Column>(ib)});
  fields.push_back({"P", std::make_shared<data::Column>(other)});
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  auto file = sidebar::open_file_row("run1.csv", model);
  sidebar::selection().refresh();
  ui.frame(2);

  auto control = subplot()->toolbar().find("##template_control");
  ASSERT_TRUE(control);
  ui.drag(file->state().rect.center(), control->state().rect.center());
  const auto& cells = subplot()->plot_list();
  // Both lines drawn, with their data built (the template is applied again below).
  const auto built_line = [](const plotting::PlotCell& cell) {
    const auto lines = plotting::plot_lines(cell);
    if (lines.size() != 1) return false;
    const auto draw_data = plotting::draw_data_of(*lines.front());
    return draw_data->pyramid() || draw_data->normal_series();
  };
  ASSERT_TRUE(ui.frames_until([&] { return built_line(*cells[0]) && built_line(*cells[1]); }));
  const auto v = plotting::plot_lines(*cells[0]).front();
  EXPECT_EQ(plotting::series_type_of(*v), plotting::SeriesType::Scatter);
  EXPECT_EQ(plotting::series_transforms(*v).y_mult, 2.0);
  const auto i = plotting::plot_lines(*cells[1]).front();
  EXPECT_TRUE(plotting::live_document().series(plotting::series_record_uid(*i)).y_axis2);
  EXPECT_EQ(i->y_axis, plot::AxisSlot::Y2);
  EXPECT_EQ(commands::bus().undo_label(subplot()->record_uid()).value_or("").rfind("Distribute", 0),
            0u);

  // Applying the template again with another kind reshapes what is plotted, as one step.
  t.subplots[0].scatter_series.clear();
  t.subplots[0].stairs_series = {"Va"};
  t.subplots[0].transformations.clear();
  template_manager().save_template(t, "Layout.yaml");
  ASSERT_TRUE(load_template_item(tab(), path));
  ui.frame(3);
  const auto stairs = plotting::plot_lines(*cells[0]).front();
  EXPECT_EQ(plotting::series_type_of(*stairs), plotting::SeriesType::Stairs);
  EXPECT_TRUE(plotting::series_transforms(*stairs).is_identity());
  commands::bus().undo(subplot()->record_uid());
  ui.frame(3);
  const auto back = plotting::plot_lines(*cells[0]).front();
  EXPECT_EQ(plotting::series_type_of(*back), plotting::SeriesType::Scatter);
  EXPECT_EQ(plotting::series_transforms(*back).y_mult, 2.0);
}

TEST_F(TemplateUiTest, TemplateAxisEndsWinOverTheFitAfterEachDrop) {
  Template t("Limits");
  t.grid = {1, 1};
  SubplotConfig only;
  only.position = {0, 0};
  only.x_axis.min = 1.0;
  only.y_axis.min = -50.0;  // the upper end is left to the data
  t.subplots = {only};
  ASSERT_TRUE(load_template_item(tab(), template_manager().save_template(t, "Limits.yaml")));
  auto& cell = *subplot()->plot_list()[0];
  auto& x = cell.axis(plot::AxisSlot::X1);
  auto& y = cell.axis(plot::AxisSlot::Y1);
  // The user unlocks the ends the template fixed, then zooms somewhere else.
  x.lock_min = y.lock_min = false;
  x.set_range(0, 1);
  y.set_range(0, 1);

  auto file = add_file("run.csv");
  ui.click({file->state().rect.min.x + 80, file->state().rect.center().y});  // expand
  ui.frame(2);
  const auto drop = [&](std::size_t row, std::size_t lines) {
    ui.drag(file->series_rows()[row]->state().rect.center(), cell.state().rect.center());
    ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == lines; }));
    ui.frames_for(0.4);  // the delayed fit and its re-application
  };
  drop(1, 1);  // Ib: 0 .. 499 over 0 .. 4.99 s
  EXPECT_DOUBLE_EQ(x.min(), 1.0);
  EXPECT_DOUBLE_EQ(y.min(), -50.0);
  // The fit, with its margin of a twentieth of the extent, sets the end the template leaves open.
  EXPECT_NEAR(y.max(), 499.0 + 0.05 * 499.0, 1e-6);

  // An end the user locks stays where the user put it.
  y.set_range(-10, y.max());
  y.lock_min = true;
  drop(0, 2);
  EXPECT_DOUBLE_EQ(y.min(), -10.0);
}

// Six steps on a tab with a template, undone and redone: every cell shows again what the steps
// left it showing, not the empty tab's view.
TEST_F(TemplateUiTest, UndoThenRedoOfTemplateStepsWithFileDropsGivesBackTheirViews) {
  Template t("Quad");
  t.grid = {2, 2};
  const std::vector<std::vector<std::string>> patterns = {{"Va"}, {"Ib"}, {"P"}, {}};
  for (int i = 0; i < 4; ++i) {
    SubplotConfig cell;
    cell.position = {i % 2, i / 2};
    cell.series_names = patterns[static_cast<std::size_t>(i)];
    t.subplots.push_back(cell);
  }
  ASSERT_TRUE(load_template_item(tab(), template_manager().save_template(t, "Quad.yaml")));
  ui.frame(3);
  const std::vector<std::shared_ptr<plotting::PlotCell>> cells(subplot()->plot_list().begin(),
                                                               subplot()->plot_list().begin() + 4);
  const auto control = subplot()->toolbar().find("##template_control");
  ASSERT_TRUE(control);
  for (const char* name : {"run1.csv", "run2.csv"}) {
    auto file = add_file(name);
    const std::size_t per_cell = plotting::plot_lines(*cells[0]).size() + 1;
    ui.drag(file->state().rect.center(), control->state().rect.center());
    ASSERT_TRUE(ui.frames_until([&] {
      return std::all_of(cells.begin(), cells.begin() + 3, [&](const auto& cell) {
        return plotting::plot_lines(*cell).size() == per_cell;
      });
    }));
    ui.frames_for(0.4);  // the delayed fits
  }
  open_menu();
  pick("Edit Template...");
  auto editor = ui.find_as<gui::Window>("Template Editor");
  ASSERT_TRUE(editor);
  ui.click(*editor->find("Apply Template"));
  ui.frames_for(0.4);
  auto& model = plotting::live_document();
  const auto uid_in = [&](std::size_t cell) {
    return plotting::series_record_uid(*plotting::plot_lines(*cells[cell]).front());
  };
  const auto run = [&](std::shared_ptr<commands::Command> command) {
    command->history_tab = subplot()->record_uid();
    commands::bus().dispatch(command);
    ui.frames_for(0.4);
  };
  run(std::make_shared<plotting::ChangeSeriesTypeCommand>(model, uid_in(0), "scatter"));
  run(std::make_shared<plotting::SetLineYAxisCommand>(model, uid_in(1), true));

  using View = std::array<double, 6>;
  const auto views = [&] {
    std::vector<View> out;
    for (const auto& cell : cells) {
      View view{};
      std::size_t k = 0;
      for (auto slot : {plot::AxisSlot::X1, plot::AxisSlot::Y1, plot::AxisSlot::Y2}) {
        view[k++] = cell->axis(slot).min();
        view[k++] = cell->axis(slot).max();
      }
      out.push_back(view);
    }
    return out;
  };
  const auto done = views();
  EXPECT_GT(done[0][1], 4.0) << "the cells show the data, 0 .. 4.99 s";
  const document::Id history = subplot()->record_uid();
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(commands::bus().undo(history)) << i;
    ui.frames_for(0.1);
  }
  EXPECT_FALSE(commands::bus().undo_label(history).has_value());
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(commands::bus().redo(history)) << i;
    ui.frames_for(0.1);
  }
  ui.frames_for(0.4);
  ui.save_screenshot("template_steps_redone");
  const auto redone = views();
  for (std::size_t c = 0; c < cells.size(); ++c)
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_NEAR(redone[c][k], done[c][k], 1e-9 * (1 + std::abs(done[c][k])))
          << "cell " << c << ", end " << k;
}

// After a Rows/Columns change a cell takes its axis ends from the same template cell as its
// series' settings: the one at its index in the template's own grid.
TEST_F(TemplateUiTest, AxisEndsAfterAGridChangeComeFromTheCellTheSeriesSettingsUse) {
  Template t("Two rows");
  t.grid = {2, 1};
  SubplotConfig top, bottom;
  top.position = {0, 0};
  top.y_axis.min = -50.0;
  bottom.position = {1, 0};
  bottom.y_axis.min = -70.0;
  t.subplots = {top, bottom};
  ASSERT_TRUE(load_template_item(tab(), template_manager().save_template(t, "Two rows.yaml")));
  subplot()->change_subplot_count(1, 2);  // the second cell moves to row 0, column 1
  ui.frame(2);
  auto& cell = *subplot()->plot_list()[1];
  auto& y = cell.axis(plot::AxisSlot::Y1);
  y.lock_min = false;
  y.set_range(0, 1);

  auto file = add_file("run.csv");
  ui.click({file->state().rect.min.x + 80, file->state().rect.center().y});  // expand
  ui.frame(2);
  ui.drag(file->series_rows()[1]->state().rect.center(), cell.state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == 1; }));
  ui.frames_for(0.4);  // the delayed fit and its re-application
  EXPECT_DOUBLE_EQ(y.min(), -70.0);
}

// A band goes around its own series, whatever the series' label: of two series of one name, the
// band of the second comes back around the second when the undo of a template that drew both as
// scatter gives the bands back.
TEST_F(TemplateUiTest, UndoingATemplateGivesABandBackAroundItsOwnSeriesOfTwoOfOneName) {
  auto& cell = *subplot()->plot_list()[0];
  for (const char* name : {"run.csv", "rerun.csv"}) {
    auto file = add_file(name);
    ui.click({file->state().rect.min.x + 80, file->state().rect.center().y});  // expand
    ui.frame(2);
    const std::size_t had = plotting::plot_lines(cell).size();
    ui.drag(file->series_rows()[1]->state().rect.center(), cell.state().rect.center());
    // The band below is cut from the line's data, which the drop hands over after the line.
    ASSERT_TRUE(ui.frames_until([&] {
      const auto shown = plotting::plot_lines(cell);
      return shown.size() == had + 1 && std::ranges::all_of(shown, [](const auto& line) {
               const auto data = plotting::draw_data_of(*line);
               return data && data->normal_series() && !data->normal_series()->empty();
             });
    }));
  }
  auto& model = plotting::live_document();
  const auto lines = plotting::plot_lines(cell);
  ASSERT_EQ(lines.size(), 2u);
  const document::Id first = plotting::series_record_uid(*lines[0]);
  const document::Id second = plotting::series_record_uid(*lines[1]);
  for (const document::Id series : {first, second}) model.rename_series(series, "Ib");
  ASSERT_EQ(lines[0]->label(), lines[1]->label());
  const auto band = std::any_cast<document::Id>(
      commands::bus().dispatch(plotting::tab_command<plotting::AddConfidenceBandCommand>(
          subplot()->record_uid(), second, plotting::BandArgs{})));
  ASSERT_EQ(model.band(band).base_series, second);

  Template scatter("Scatter");
  scatter.grid = {1, 1};
  SubplotConfig top;
  top.position = {0, 0};
  top.scatter_series = {"Ib"};
  scatter.subplots = {top};
  const std::string path = template_manager().save_template(scatter, "Scatter.yaml");
  auto apply = std::make_shared<ApplyTemplateCommand>(model, subplot()->record_uid(), path);
  apply->history_tab = subplot()->record_uid();
  commands::bus().dispatch(apply);
  ui.frame(3);
  ASSERT_FALSE(model.holds_band(band)) << "a scatter has no bands";

  ASSERT_TRUE(commands::bus().undo(subplot()->record_uid()));
  ui.frame(3);
  ASSERT_TRUE(model.holds_band(band));
  EXPECT_EQ(model.band(band).base_series, second);
  const auto shown = plotting::plot_lines(cell);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(plotting::confidence_bands_of(*shown[0]).empty());
  ASSERT_EQ(plotting::confidence_bands_of(*shown[1]).size(), 1u);
  EXPECT_EQ(plotting::confidence_bands_of(*shown[1])[0], plotting::bound_band(band));
  ui.save_screenshot("templates_band_back_around_its_own_series");
}

// What a tab shows of what the template commands change, on its first cell and its series.
struct Shown {
  int rows, cols;
  std::string title, y_label;
  plotting::SeriesType type;
  plot::AxisSlot series_axis;
  double y_min;
  bool x_lock_max, y_lock_min;
  std::string control;
  bool operator==(const Shown&) const = default;
  friend void PrintTo(const Shown& s, std::ostream* out) {
    *out << s.rows << "x" << s.cols << " '" << s.title << "' '" << s.y_label << "' type "
         << static_cast<int>(s.type) << " axis " << static_cast<int>(s.series_axis) << " y_min "
         << s.y_min << " locks " << s.x_lock_max << s.y_lock_min << " '" << s.control << "'";
  }
};

// Apply and Clear Template made from the live document and the tab's uid: the window shows what
// they write into the records, and each undo brings back the items as they were, with the axis
// ends and locks that only the window holds.
TEST_F(TemplateUiTest, TemplateCommandsByUidShowOnTheItemsAndUndoToWhatTheyShowed) {
  auto file = add_file("run.csv");
  ui.click({file->state().rect.min.x + 80, file->state().rect.center().y});  // expand
  ui.frame(2);
  auto& cell = *subplot()->plot_list()[0];
  ui.drag(file->series_rows()[1]->state().rect.center(), cell.state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] { return plotting::plot_lines(cell).size() == 1; }));
  ui.frames_for(0.4);  // the delayed fit
  auto& x = cell.axis(plot::AxisSlot::X1);
  auto& y = cell.axis(plot::AxisSlot::Y1);
  x.lock_max = true;  // the user's own lock
  y.set_range(0, 10);
  const std::string shown_before = control_text();
  const std::string y_label_before = y.label;
  const auto shown = [&] {
    const auto lines = plotting::plot_lines(cell);
    return Shown{subplot()->rows(),
                 subplot()->cols(),
                 cell.label(),
                 y.label,
                 plotting::series_type_of(*lines.at(0)),
                 lines.at(0)->y_axis,
                 y.min(),
                 x.lock_max,
                 y.lock_min,
                 control_text()};
  };
  const Shown before = shown();

  Template feeder("Feeder");
  feeder.grid = {2, 2};
  SubplotConfig top;
  top.position = {0, 0};
  top.title = "Voltages";
  top.y_axis.label = "kV";
  top.y_axis.min = -5.0;
  top.y_axis.lock_min = true;
  top.scatter_series = {"Ib"};
  top.y2_series = {"Ib"};
  feeder.subplots = {top};
  auto& model = plotting::live_document();
  const document::Id uid = subplot()->record_uid();
  const std::string path = template_manager().save_template(feeder, "Feeder.yaml");
  auto apply = std::make_shared<ApplyTemplateCommand>(model, uid, path);
  apply->history_tab = subplot()->record_uid();
  commands::bus().dispatch(apply);
  ui.frame(3);
  // A template leaves an axis end it does not fix unlocked.
  const Shown applied{
      2,    2,     "Voltages", "kV",    plotting::SeriesType::Scatter, plot::AxisSlot::Y2,
      -5.0, false, true,       "Feeder"};
  EXPECT_EQ(shown(), applied);
  EXPECT_EQ(commands::bus().undo_label(subplot()->record_uid()), "Apply Template 'Feeder'");

  ASSERT_TRUE(commands::bus().undo(subplot()->record_uid()));
  ui.frame(3);
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(shown_before, control_text());
  EXPECT_EQ(y_label_before, y.label);

  ASSERT_TRUE(commands::bus().redo(subplot()->record_uid()));
  ui.frame(3);
  EXPECT_EQ(shown(), applied);
  auto clear = std::make_shared<ClearTemplateCommand>(model, uid);
  clear->history_tab = subplot()->record_uid();
  commands::bus().dispatch(clear);
  ui.frame(3);
  Shown cleared = applied;
  cleared.y_lock_min = false;
  cleared.control = "New";
  EXPECT_EQ(shown(), cleared);
  ASSERT_TRUE(commands::bus().undo(subplot()->record_uid()));
  ui.frame(3);
  EXPECT_EQ(shown(), applied);
}

}  // namespace
}  // namespace trazzo::templates
