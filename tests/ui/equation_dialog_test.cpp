// The equation dialog in the real window: opening, the preview's states and messages,
// variables and parked constants, series drops, the library, committing to one or several
// files, editing, and quick equations.

#include <mutex>

#include <imgui_internal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "equations/library.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/equation_dialog.hpp"
#include "sidebar/equation_test_files.hpp"
#include "sidebar/services.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/harness/harness.hpp"
#include "ui/sidebar_fixture.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class EquationDialogTest : public SidebarUiFixture {
 protected:
  void SetUp() override {
    SidebarUiFixture::SetUp();
    gui::popup_registry().set_host(ui.root());
    gui::popup_registry().viewport_size = [this] { return ui.viewport().size(); };
    core::app().services<SidebarServices>().toast = [this](ToastKind kind, std::string message) {
      std::lock_guard lock(toast_mutex);
      toasts.push_back({kind, std::move(message)});
    };
    a = test::eager_file(
        "a.csv", {{"U1", {1, 2, 3, 4, 5}}, {"U2", {2, 2, 0, 2, 2}}, {"U3", {5, 4, 3, 2, 1}}});
    b = test::eager_file(
        "b.csv", {{"U1", {1, 1, 1, 1, 1}}, {"U2", {3, 3, 3, 3, 3}}, {"U3", {0, 0, 0, 0, 0}}});
    c = test::eager_file("c.csv", {{"X", {1, 1, 1, 1, 1}}});
    for (const auto& file : {a, b, c}) file_area->attach(file);
    selection().refresh();
    ui.frame(2);
  }
  void TearDown() override {
    if (auto dialog = open_dialog()) dialog->close();
    gui::popup_registry().close_all_popups();
    SidebarUiFixture::TearDown();
  }

  std::shared_ptr<EquationDialog> open(std::vector<std::shared_ptr<SeriesWidget>> inputs = {},
                                       std::shared_ptr<SeriesWidget> edit = nullptr,
                                       std::vector<std::shared_ptr<FileWidget>> others = {}) {
    open_equation_dialog(a, std::move(inputs), std::move(edit), std::move(others));
    auto dialog = open_dialog();
    settle(*dialog);
    return dialog;
  }
  void settle(EquationDialog& dialog) {
    EXPECT_TRUE(ui.frames_until([&] { return !dialog.preview_pending(); }));
    ui.frame();
  }
  // As typed: the field takes the text while no field is being edited.
  void type_expression(EquationDialog& dialog, const std::string& text) {
    ImGui::ClearActiveID();
    dialog.expr_input->value = text;
    dialog.update();
    settle(dialog);
  }
  void type_name(EquationDialog& dialog, const std::string& text) {
    ImGui::ClearActiveID();
    dialog.name_input->value = text;
    dialog.update();
    settle(dialog);
  }
  std::shared_ptr<SeriesWidget> row(FileWidget& file, const std::string& column) {
    for (const auto& r : file.series_rows())
      if (r->original_column_name() == column) return r;
    return nullptr;
  }
  std::vector<std::pair<ToastKind, std::string>> taken_toasts() {
    std::lock_guard lock(toast_mutex);
    return toasts;
  }
  static std::string status_text(const EquationDialog& dialog) {
    return std::string(dialog.status->display_label());
  }

  std::shared_ptr<FileWidget> a, b, c;
  std::mutex toast_mutex;
  std::vector<std::pair<ToastKind, std::string>> toasts;
};

// The series menu's equation section, clicked with the real pointer: the selected series of
// the clicked file open the dialog as inputs; a channel's row is edited or deleted from it.
TEST_F(EquationDialogTest, SeriesMenuOpensTheDialogAndDeletesAChannel) {
  const trazzo::test::ScopedPreferences experimental{{"experimental_features_enabled", true}};
  ui.click({a->state().rect.min.x + 80, a->state().rect.center().y});
  ui.frame(2);
  ui.click(*row(*a, "U1"));
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.click(*row(*a, "U3"));
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.click(*row(*a, "U3"), gui::MouseButton::right);
  ui.frame();
  auto menu = a->find_as<gui::Popup>("menu");
  ASSERT_TRUE(menu && menu->is_open());
  auto item = menu->find("New Equation from 2 Series...");
  ASSERT_TRUE(item);
  ui.click(*item);
  ASSERT_TRUE(ui.frames_until([&] { return open_dialog() != nullptr; }));
  auto dialog = open_dialog();
  settle(*dialog);
  EXPECT_EQ(dialog->expr_input->value, "mean(A, B)");
  EXPECT_EQ((*dialog->vars.find("B"))->column, "U3");
  dialog->close();

  apply_equation(a, [] {
    equations::Equation eq;
    eq.name = "P";
    eq.expression = "2";
    return eq;
  }());
  ui.frame(2);
  auto channel = row(*a, "P");
  ui.click(*channel);
  ASSERT_EQ(selection().selected_series().size(), 1u);
  ui.click(*channel, gui::MouseButton::right);
  ui.frame();
  menu = a->find_as<gui::Popup>("menu");
  ASSERT_TRUE(menu && menu->find("Edit Equation..."));
  ui.click(*menu->find("Delete Equation Channel"));
  ui.frame(2);
  EXPECT_FALSE(row(*a, "P"));
  EXPECT_TRUE(selection().selected_series().empty()) << "the deleted row left the selection";
  EXPECT_TRUE(file_equations(*a).empty());
}

TEST_F(EquationDialogTest, OpensOnSelectedSeriesWithTheirMeanAndAOtherFilesChoice) {
  auto dialog = open({row(*a, "U1"), row(*a, "U2"), row(*a, "U3")}, nullptr, {a, b});
  EXPECT_EQ(dialog->window->display_label(), "New Equation Channel - a.csv");
  EXPECT_EQ(dialog->expr_input->value, "mean(A, B, C)");
  EXPECT_THAT(dialog->used, ElementsAre("A", "B", "C"));
  EXPECT_EQ((*dialog->vars.find("B"))->column, "U2");
  EXPECT_TRUE(dialog->apply_all->value) << "other files were offered";
  EXPECT_EQ(dialog->extra_files.size(), 1u) << "the dialog's own file is no other file";
  EXPECT_EQ(status_text(*dialog), "Give the new series a name");
  EXPECT_EQ(dialog->plot->display_label(), "Output");
  EXPECT_FALSE(dialog->ok_button->enabled());
  EXPECT_EQ(std::string(dialog->apply_all_info->display_label()), "(1 more: b.csv)")
      << "c.csv lacks the series";

  type_name(*dialog, "avg");
  EXPECT_EQ(status_text(*dialog), "OK");
  EXPECT_EQ(dialog->status_kind, StatusKind::ok);
  EXPECT_TRUE(dialog->ok_button->enabled());
  EXPECT_EQ(dialog->plot->display_label(), "Output: avg");
  EXPECT_THAT(std::string(dialog->stats->display_label()),
              HasSubstr("min 2     mean 2.533     max 2.667"));

  open_equation_dialog(b);
  EXPECT_FALSE(dialog->is_open()) << "a second dialog closes the first";
  EXPECT_EQ(open_dialog()->expr_input->value, "");
}

TEST_F(EquationDialogTest, TypingInTheFieldsRefreshesAsYouGo) {
  auto dialog = open({row(*a, "U1")});
  ui.frame(2);
  ui.type_text("doubled");  // the name field has the focus
  ui.frame(2);
  EXPECT_EQ(dialog->name_input->value, "doubled");
  EXPECT_EQ(dialog->plot->display_label(), "Output: doubled");
  ui.click(*dialog->expr_input);
  ui.press_key(GLFW_KEY_END);
  ui.type_text(" * 2");
  settle(*dialog);
  EXPECT_EQ(dialog->expr_input->value, "A * 2");
  EXPECT_EQ(status_text(*dialog), "OK");
  EXPECT_THAT(std::string(dialog->stats->display_label()), HasSubstr("max 10"));

  dialog->add_constant();
  ui.frame(2);
  std::shared_ptr<gui::InputText> parked_name;
  for (const auto& r : dialog->vars_box->children())
    for (const auto& item : r->children())
      if (auto field = std::dynamic_pointer_cast<gui::InputText>(item)) parked_name = field;
  ASSERT_TRUE(parked_name);
  ui.click(*parked_name);
  ui.press_key(GLFW_KEY_END);
  ui.type_text("-x");
  ui.frame(3);
  EXPECT_EQ(dialog->unused.front()->name, "kx") << "characters other than letters, digits and _ go";
  EXPECT_EQ(parked_name->value, "kx");
}

TEST_F(EquationDialogTest, PreviewStatesAndMessages) {
  auto dialog = open();
  EXPECT_EQ(status_text(*dialog), "Enter an expression");
  EXPECT_EQ(dialog->status_kind, StatusKind::muted);
  EXPECT_EQ(dialog->expr_input->theme, nullptr) << "no red border for an empty expression";
  type_name(*dialog, "out");

  struct Case {
    std::string expression;
    std::string status;
    StatusKind kind;
    bool ok;
  };
  const std::vector<Case> cases{
      {"U1 / U2", "1 sample is not finite (e.g. divide by zero) - shown as gaps", StatusKind::warn,
       true},
      {"U1 * 2", "OK", StatusKind::ok, true},
      {"U1 *", "", StatusKind::error, false},
      {"0 / 0 * U1", "The result has no finite values", StatusKind::error, false},
      {"U1 + k", "", StatusKind::ok, true},  // k becomes a constant 1.0
      {"Q", "", StatusKind::ok, true},       // nothing binds Q: a constant
      {"", "Enter an expression", StatusKind::muted, false},
  };
  for (const auto& c : cases) {
    type_expression(*dialog, c.expression);
    if (!c.status.empty()) {
      EXPECT_EQ(status_text(*dialog), c.status) << c.expression;
    }
    EXPECT_EQ(dialog->status_kind, c.kind) << c.expression;
    EXPECT_EQ(dialog->ok_button->enabled(), c.ok) << c.expression;
  }

  type_expression(*dialog, "U1 * 2");
  const auto drawn = dialog->curve->data();
  const std::string stats = std::string(dialog->stats->display_label());
  type_expression(*dialog, "U1 * (");
  EXPECT_EQ(dialog->curve->theme, dialog->themes.stale) << "the last curve stays, greyed";
  EXPECT_EQ(dialog->curve->data(), drawn);
  EXPECT_EQ(std::string(dialog->stats->display_label()), stats);
  EXPECT_EQ(dialog->expr_input->theme, dialog->themes.error);
  type_expression(*dialog, "U1 * 3");
  EXPECT_EQ(dialog->curve->theme, dialog->themes.curve);
  EXPECT_EQ(dialog->expr_input->theme, nullptr);

  type_name(*dialog, "U2");
  EXPECT_EQ(status_text(*dialog), "'U2' already exists in this file");
  EXPECT_FALSE(dialog->ok_button->enabled());

  type_expression(*dialog, "A");
  dialog->set_kind("A", Variable::Kind::series);
  settle(*dialog);
  EXPECT_EQ(status_text(*dialog), "Choose a series for A");
}

// A file of a million rows is previewed whole; a longer one on every k-th row, k rounded up.
TEST_F(EquationDialogTest, PreviewThinsOnlyFilesBeyondAMillionRows) {
  const auto zeros_off = [](std::size_t rows, std::size_t period) {
    std::vector<float> values(rows);
    for (std::size_t i = 0; i < rows; ++i) values[i] = i % period == 0 ? 1.0f : 0.0f;
    return values;
  };
  auto million = test::eager_file("m.csv", {{"U", zeros_off(1000000, 2)}});
  auto longer = test::eager_file("l.csv", {{"U", zeros_off(2500000, 3)}});
  for (const auto& [file, status] :
       {std::pair{
            million,
            std::string("500,000 samples are not finite (e.g. divide by zero) - shown as gaps")},
        std::pair{longer, std::string("OK")}}) {
    file_area->attach(file);
    open_equation_dialog(file);
    auto dialog = open_dialog();
    type_name(*dialog, "inverse");
    type_expression(*dialog, "1 / U");
    EXPECT_EQ(status_text(*dialog), status) << file->label();
  }
}

TEST_F(EquationDialogTest, ParkedConstantsAreNamedInsertedAndTakenOver) {
  auto dialog = open({row(*a, "U1")});
  for (int i = 0; i < 3; ++i) dialog->add_constant();
  ASSERT_EQ(dialog->unused.size(), 3u);
  EXPECT_EQ(dialog->unused[0]->name, "k");
  EXPECT_EQ(dialog->unused[1]->name, "k2");
  EXPECT_EQ(dialog->unused[2]->name, "k3");

  dialog->unused[0]->value = 2.5;
  type_expression(*dialog, "A * k");
  EXPECT_EQ((*dialog->vars.find("k"))->kind, Variable::Kind::constant);
  EXPECT_EQ((*dialog->vars.find("k"))->value, 2.5);
  EXPECT_EQ(dialog->unused.size(), 2u) << "the parked row went away";

  gui::InputText field;
  field.value = "a b.c";
  dialog->rename_parked(dialog->unused[0], field);
  EXPECT_EQ(dialog->unused[0]->name, "abc");
  dialog->unused[1]->name = "abc";
  dialog->insert_parked(dialog->unused[0]);
  EXPECT_EQ(status_text(*dialog), "'abc' is defined twice");
  dialog->unused[1]->name = "";
  dialog->insert_parked(dialog->unused[1]);
  EXPECT_EQ(status_text(*dialog), "'' is not a valid name (letters, digits, _)");
  dialog->insert_parked(dialog->unused[0]);
  settle(*dialog);
  EXPECT_EQ(dialog->expr_input->value, "A * k * abc");
  EXPECT_THAT(dialog->used, ElementsAre("A", "k", "abc"));
  EXPECT_EQ(dialog->unused.size(), 1u);
}

// What a drag of `row` carries: the channels of the selection when the row is part of it.
files::ChannelRefs dragged(const std::shared_ptr<SeriesWidget>& row) {
  return channel_refs(selection().dragged_series(row));
}

TEST_F(EquationDialogTest, SeriesDroppedOnTheWindowBecomeVariables) {
  auto dialog = open();
  selection().select_series({row(*a, "U1"), row(*a, "U3")});
  dialog->on_drop(dragged(row(*a, "U1")));
  settle(*dialog);
  EXPECT_EQ(dialog->expr_input->value, "A * B");
  EXPECT_EQ((*dialog->vars.find("B"))->column, "U3");

  type_expression(*dialog, " mean(A) ");
  selection().clear(true);
  dialog->on_drop(dragged(row(*a, "U2")));
  settle(*dialog);
  EXPECT_EQ(dialog->expr_input->value, "mean(A, C)") << "B is still taken by its record";

  dialog->on_drop(dragged(row(*a, "U2")));
  settle(*dialog);
  EXPECT_EQ(dialog->expr_input->value, "mean(A, C)") << "a series already bound adds nothing";

  dialog->on_drop(dragged(row(*b, "U1")));
  settle(*dialog);
  EXPECT_EQ(status_text(*dialog), "Only series of this file can be used");
  EXPECT_EQ(dialog->expr_input->value, "mean(A, C)");
}

TEST_F(EquationDialogTest, SeriesDraggedFromTheSidebarOntoAVariableRowRebindsIt) {
  auto dialog = open({row(*a, "U1")});
  dialog->window->set_pos({230, 20});
  ui.click({a->state().rect.min.x + 80, a->state().rect.center().y});
  ui.frame(3);
  ASSERT_TRUE(a->is_open());
  std::shared_ptr<gui::Item> pick;
  for (const auto& item : dialog->vars_box->children().front()->children())
    if (item->label().find("##pick") != std::string::npos) pick = item;
  ASSERT_TRUE(pick);
  ASSERT_EQ(pick->display_label(), "U1");
  const auto source = row(*a, "U3");
  ui.drag(source->state().rect.center(), pick->state().rect.center());
  ui.frame(3);
  settle(*dialog);
  EXPECT_EQ((*dialog->vars.find("A"))->column, "U3");
  EXPECT_EQ(dialog->expr_input->value, "A") << "a row drop leaves the expression alone";
  pick = nullptr;
  for (const auto& item : dialog->vars_box->children().front()->children())
    if (item->label().find("##pick") != std::string::npos) pick = item;
  EXPECT_EQ(pick->display_label(), "U3");

  dialog->on_row_drop(*dialog->vars.find("A"), dragged(row(*b, "U2")));
  EXPECT_EQ(status_text(*dialog), "Only series of this file can be used");
  EXPECT_EQ((*dialog->vars.find("A"))->column, "U3");
}

TEST_F(EquationDialogTest, PickerFiltersByLabelWordsAndBindsTheChosenSeries) {
  std::vector<std::pair<std::string, std::vector<float>>> many;
  for (int i = 0; i < 302; ++i)
    many.push_back({"Bus" + std::to_string(i) + (i % 2 ? " V" : " P"), {1, 2}});
  auto big = test::eager_file("big.csv", many);
  file_area->attach(big);
  open_equation_dialog(big, {row(*big, "Bus1 V")});
  auto dialog = open_dialog();
  settle(*dialog);
  dialog->open_picker(*dialog->vars.find("A"));
  ui.frame(2);
  auto search = dialog->popup->find_as<gui::InputText>("##search");
  auto count = std::dynamic_pointer_cast<gui::Text>(dialog->popup->children()[2]);
  auto list = dialog->popup->find("series list");
  ASSERT_TRUE(search && count && list);
  EXPECT_EQ(count->display_label(), "showing 300 of 302 - type to narrow");
  EXPECT_EQ(list->children().size(), 300u);
  search->value = "v  bus1";
  search->hooks.callback.fns().front()(*search);
  EXPECT_EQ(count->display_label(), "56 series") << "labels holding both words, in any order";
  auto first = std::dynamic_pointer_cast<gui::Selectable>(list->children().front());
  EXPECT_TRUE(first->value) << "the bound series is shown selected";
  auto other = std::dynamic_pointer_cast<gui::Selectable>(list->children()[1]);
  EXPECT_EQ(other->display_label(), "Bus11 V");
  other->hooks.callback.fns().front()(*other);
  settle(*dialog);
  EXPECT_EQ((*dialog->vars.find("A"))->column, "Bus11 V");
  EXPECT_FALSE(dialog->popup->parent()) << "choosing closes the picker";
  search->value = "nothing";
  search->hooks.callback.fns().front()(*search);
  EXPECT_EQ(count->display_label(), "0 series");
}

TEST_F(EquationDialogTest, FunctionsPanelTogglesAndInsertsACall) {
  auto dialog = open();
  EXPECT_FALSE(dialog->func_box->show());
  dialog->toggle_functions();
  ui.frame();
  EXPECT_TRUE(dialog->func_box->show());
  auto abs_button = dialog->func_box->find_as<gui::Button>("abs");
  ASSERT_TRUE(abs_button);
  ImGui::ClearActiveID();
  dialog->expr_input->value = "Q / V";
  ui.click(*abs_button);
  ui.frame(2);
  EXPECT_EQ(dialog->expr_input->value, "Q / V abs(");
  dialog->toggle_functions();
  EXPECT_FALSE(dialog->func_box->show());
}

TEST_F(EquationDialogTest, CreateAddsTheChannelHereAndToOtherFilesWithTheSameSeries) {
  auto dialog = open({row(*a, "U1"), row(*a, "U2")}, nullptr, {b});
  type_name(*dialog, "S");
  type_expression(*dialog, "A + B");
  dialog->on_ok();
  dialog->on_ok();  // busy: ignored
  EXPECT_EQ(status_text(*dialog), "Computing...");
  ASSERT_TRUE(ui.frames_until([&] { return !dialog->is_open(); }));
  ui.frame(2);
  EXPECT_THAT(columns(*a), ElementsAre("S", "U1", "U2", "U3"));
  EXPECT_THAT(columns(*b), ElementsAre("S", "U1", "U2", "U3"));
  EXPECT_TRUE(row(*a, "S") && row(*b, "S")) << "each file shows the channel's row";
  EXPECT_FALSE(open_dialog());
  ASSERT_THAT(taken_toasts(),
              ElementsAre(std::pair{ToastKind::success, std::string("Created 'S' in 2 files")}));

  // Editing: the other-files choice is hidden and the definition is replaced in place.
  dialog = open({}, row(*a, "S"));
  EXPECT_EQ(dialog->window->display_label(), "Edit Equation Channel - a.csv");
  EXPECT_EQ(dialog->ok_button->label(), "Update");
  EXPECT_FALSE(dialog->apply_all->show());
  EXPECT_EQ(std::string(dialog->apply_all_info->display_label()),
            "Editing updates this file's channel and anything plotted from it.");
  EXPECT_EQ(dialog->expr_input->value, "A + B");
  EXPECT_TRUE(std::none_of(dialog->choices.begin(), dialog->choices.end(), [](const auto& choice) {
    return choice.second == "S";
  })) << "a channel is no input of itself";
  EXPECT_EQ(status_text(*dialog), "OK") << "the channel's own name passes";
  type_expression(*dialog, "A - B");
  dialog->on_ok();
  ASSERT_TRUE(ui.frames_until([&] { return !dialog->is_open(); }));
  EXPECT_EQ(file_equations(*a).back().expression, "A - B");
  EXPECT_EQ(file_equations(*b).back().expression, "A + B");
  EXPECT_EQ(taken_toasts().back().second, "Updated 'S'");
}

TEST_F(EquationDialogTest, AFailedCommitKeepsTheDialogOpenForAnotherTry) {
  auto dialog = open({row(*a, "U1")});
  type_name(*dialog, "P");
  apply_equation(a, [] {
    equations::Equation eq;
    eq.name = "P";
    eq.expression = "1";
    return eq;
  }());  // the name is taken meanwhile
  dialog->on_ok();
  ASSERT_TRUE(ui.frames_until([&] { return !dialog->busy; }));
  ui.frame();
  EXPECT_TRUE(dialog->is_open());
  EXPECT_EQ(status_text(*dialog), "'a.csv' already has a series named 'P'");
  EXPECT_TRUE(dialog->ok_button->enabled());
  EXPECT_TRUE(taken_toasts().empty());
}

TEST_F(EquationDialogTest, LibrarySavesAndFillsTheDialog) {
  auto dialog = open({row(*a, "U1")});
  type_expression(*dialog, "A * k");
  dialog->save_to_library();
  EXPECT_EQ(status_text(*dialog), "Not saved: give it a name first");
  type_name(*dialog, "scaled");
  dialog->save_to_library();
  EXPECT_EQ(status_text(*dialog), "Saved 'scaled' to the library");
  const auto library = equations::load_library(core::user_folder()).equations;
  ASSERT_FALSE(library.empty());
  EXPECT_EQ(library.back().name, "scaled");
  EXPECT_EQ(*library.back().hints.find("A"), "U1");

  open_equation_dialog(a);
  auto fresh = open_dialog();
  settle(*fresh);
  auto entry = library.back();
  entry.constants.set("k", 4.0);
  fresh->apply_library_entry(entry);
  settle(*fresh);
  EXPECT_EQ(fresh->name_input->value, "scaled");
  EXPECT_EQ(fresh->expr_input->value, "A * k");
  EXPECT_EQ((*fresh->vars.find("A"))->column, "U1");
  EXPECT_EQ((*fresh->vars.find("k"))->value, 4.0);
  fresh->show_library();
  ui.frame(2);
  EXPECT_TRUE(fresh->popup && fresh->popup->find("scaled   A * k"));
}

TEST_F(EquationDialogTest, QuickEquationsCreateTheirChannelAtOnce) {
  quick_equation({row(*a, "U1"), row(*a, "U3")}, "diff");
  quick_equation({row(*a, "U1"), row(*a, "U2"), row(*a, "U3")}, "mean");
  ASSERT_TRUE(ui.frames_until([&] { return columns(*a).size() == 5; }));
  ui.frame(2);
  EXPECT_THAT(columns(*a), ElementsAre("U1", "U1 - U3", "U2", "U3", "mean(U1, U2, U3)"));
  EXPECT_EQ(file_equations(*a)[0].expression, "A - B");
  EXPECT_THAT(std::vector<float>(a->model()->df->column("U1 - U3").float64().begin(),
                                 a->model()->df->column("U1 - U3").float64().end()),
              ElementsAre(-4, -2, 0, 2, 4));
  EXPECT_THROW(quick_equation({row(*a, "U1")}, "sum"), std::invalid_argument);
}

}  // namespace
}  // namespace trazzo::sidebar
