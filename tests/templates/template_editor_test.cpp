#include <gtest/gtest.h>

#include <filesystem>

#include "commands/bus.hpp"
#include "fake_tab.hpp"
#include "gui/toasts.hpp"
#include "support/temp_home.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_editor.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::templates {
namespace {

namespace fs = std::filesystem;
using test::FakeTab;
using Names = std::vector<std::string>;
using Positions = std::vector<std::pair<int, int>>;

std::string records(const std::vector<Transformation>& list) {
  std::string out;
  for (const auto& t : list)
    out += t.series_pattern + " " + t.operation + " " + std::to_string(t.value) + "; ";
  return out;
}

Positions positions(const Template& t) {
  Positions out;
  for (const auto& c : t.subplots) out.push_back(c.position);
  return out;
}

std::string last_toast() {
  const auto all = gui::toasts().toasts();
  return all.empty() ? std::string() : all.back()->message;
}

TEST(TransformGroups, NormalFormKeepsTheLastValueInTableOrderWithoutIdentities) {
  struct Case {
    std::vector<Transformation> in;
    std::string out;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"A", "multiply_y", 2}, {"A", "multiply_y", 3}}, "A multiply_y 3.000000; "},
      {{{"A", "multiply_y", 2}, {"A", "multiply_y", 1}}, ""},
      {{{"A", "add_x", 5}, {"B", "multiply_y", 2}, {"A", "multiply_y", 4}},
       "A multiply_y 4.000000; A add_x 5.000000; B multiply_y 2.000000; "},
      {{{"A", "add_y", 0}, {"A", "divide_y", 0}}, "A divide_y 0.000000; "},
      {{{"A", "rotate", 9}}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(records(flatten_transform_groups(group_transforms_by_pattern(c.in))), c.out);
}

class EditorTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeTab> tab = std::make_shared<FakeTab>();
  std::shared_ptr<TemplateEditorDialog> editor;
  void open() { editor = show_template_editor(tab); }
};

TEST_F(EditorTest, EveryGridCellGetsARecordWithItsOwnCopyOfTheFirstXAxis) {
  tab->set_grid(1, 2);
  tab->cell(0).axis(plot::AxisSlot::X1).set_range(0, 10);
  tab->cell(0).axis(plot::AxisSlot::X1).lock_min = tab->cell(0).axis(plot::AxisSlot::X1).lock_max =
      true;
  open();
  Template& t = editor->working();
  EXPECT_EQ(t.name, "New Template");
  t.subplots.erase(t.subplots.begin() + 1);
  t.grid = {2, 2};
  editor->ensure_subplots();
  EXPECT_EQ(positions(t), (Positions{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(t.subplots[1].x_axis.max, 10.0);
  t.subplots[1].x_axis.max = 5.0;
  EXPECT_EQ(t.subplots[2].x_axis.max, 10.0);
  EXPECT_EQ(&editor->get_subplot(1, 1), &t.subplots[3]);
}

TEST_F(EditorTest, ShrinkingTheGridKeepsCellsAndMovesTheSelectionInside) {
  open();
  editor->on_cols_change(2);
  editor->on_rows_change(3);
  editor->select_cell(2, 1);
  editor->current().title = "kept";
  editor->on_rows_change(2);
  EXPECT_EQ(editor->selected_cell, (std::pair{1, 1}));
  EXPECT_EQ(editor->get_subplot(2, 1).title, "kept");
  editor->on_rows_change(3);
  EXPECT_EQ(editor->selected_cell, (std::pair{1, 1}));
  editor->select_cell(1, 1);
  editor->on_cols_change(1);
  EXPECT_EQ(editor->selected_cell, (std::pair{1, 0}));
  editor->on_new();
  EXPECT_EQ(editor->working().grid.rows, 1);
  EXPECT_EQ(positions(editor->working()), (Positions{{0, 0}}));
  EXPECT_EQ(editor->selected_cell, (std::pair{0, 0}));
}

TEST_F(EditorTest, PatternsCarryTheirKindAxisAndTransformsUntilDeleted) {
  open();
  EXPECT_TRUE(editor->add_pattern("  Voltage*  "));
  EXPECT_FALSE(editor->add_pattern("Voltage*"));
  EXPECT_EQ(last_toast(), "Pattern 'Voltage*' is already in this subplot");
  EXPECT_FALSE(editor->add_pattern("   "));
  EXPECT_TRUE(editor->add_pattern("voltage*"));
  editor->set_pattern_kind("Voltage*", SeriesType::Stairs);
  editor->set_pattern_y2("Voltage*", true);
  editor->set_pattern_factor("Voltage*", "y_mult", 2.0);
  editor->set_pattern_factor("voltage*", "x_add", 1.5);
  SubplotConfig& cell = editor->current();
  EXPECT_EQ(cell.series_names, (Names{"Voltage*", "voltage*"}));
  EXPECT_EQ(cell.stairs_series, Names{"Voltage*"});
  EXPECT_EQ(cell.y2_series, Names{"Voltage*"});
  EXPECT_EQ(records(cell.transformations),
            "Voltage* multiply_y 2.000000; voltage* add_x 1.500000; ");
  editor->set_pattern_kind("Voltage*", SeriesType::Line);
  EXPECT_TRUE(cell.stairs_series.empty());
  editor->set_pattern_factor("voltage*", "x_add", 0.0);
  EXPECT_EQ(records(cell.transformations), "Voltage* multiply_y 2.000000; ");
  editor->delete_pattern(0);
  EXPECT_EQ(cell.series_names, Names{"voltage*"});
  EXPECT_TRUE(cell.y2_series.empty());
  EXPECT_TRUE(cell.transformations.empty());
}

TEST_F(EditorTest, ApplyIsOneUndoStepNamedAfterTheWorkingCopy) {
  tab->add_series(1, "Ia");
  open();
  editor->working().name = "Edited";
  editor->on_rows_change(2);
  editor->select_cell(1, 0);
  editor->add_pattern("I*");
  editor->set_pattern_kind("I*", SeriesType::Scatter);
  document::Model model;
  const test::ShownFromRecord shown(*tab, model);
  ASSERT_TRUE(editor->on_apply());
  EXPECT_EQ(tab->rows(), 2);
  EXPECT_EQ(tab->at(1, 0).kind, SeriesType::Scatter);
  EXPECT_EQ(commands::bus().undo_label(tab->history_tab()), "Apply Template 'Edited'");
  commands::bus().undo(tab->history_tab());
  EXPECT_EQ(tab->rows(), 1);
}

TEST_F(EditorTest, SaveRenamesTheTabsFileAfterTheNameAndKeepsItsFavouriteSlot) {
  Template saved("Old");
  const std::string old_path = template_manager().save_template(saved, "Old.yaml");
  template_manager().save_favourites({"x.yaml", old_path});
  tab->state.current_template_path = old_path;
  tab->state.current_template_name = "Old";
  open();
  editor->working().name = "New/Name";
  editor->on_save();
  const std::string new_path = (template_manager().template_dir() / "New_Name.yaml").string();
  EXPECT_FALSE(fs::exists(old_path));
  EXPECT_TRUE(fs::exists(new_path));
  EXPECT_EQ(template_manager().get_favourites(), (Names{"x.yaml", new_path}));
  EXPECT_EQ(template_manager().get_recent_templates().front(), new_path);
  EXPECT_EQ(tab->state.current_template_name, "New_Name");
  EXPECT_EQ(editor->working().name, "New_Name");
  EXPECT_EQ(last_toast(), "Saved: New_Name");
  EXPECT_EQ(tab->current_template, nullptr);  // saving applies nothing

  editor->save_as((template_manager().template_dir() / "Plan.B").string());
  EXPECT_TRUE(fs::exists(template_manager().template_dir() / "Plan.yaml"));
  EXPECT_EQ(last_toast(), "Saved: Plan.yaml");
  EXPECT_EQ(tab->state.current_template_name, "Plan");
}

TEST_F(EditorTest, OpeningABadFileKeepsTheWorkingCopy) {
  open();
  editor->working().name = "Mine";
  editor->open_template_file((template_manager().template_dir() / "absent.yaml").string());
  EXPECT_EQ(editor->working().name, "Mine");
  EXPECT_EQ(last_toast().rfind("Failed to open template: ", 0), 0u);
}

}  // namespace
}  // namespace trazzo::templates
