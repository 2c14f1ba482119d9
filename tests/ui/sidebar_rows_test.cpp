// Sidebar file and series rows in the real window: clicks resolve on release, drags carry
// the selection, Escape and empty space clear it, tooltips, the menus, rename, close, export.

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "document/model.hpp"
#include "files/open_files.hpp"
#include "formats/csv/csv_file.hpp"
#include "formats/parquet/reader.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/menu.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/services.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/sidebar_fixture.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

std::shared_ptr<files::FileModel> model_with(std::vector<std::string> names, std::size_t rows = 5) {
  std::vector<data::Field> fields;
  std::vector<double> time(rows);
  for (std::size_t i = 0; i < rows; ++i) time[i] = static_cast<double>(i) * 0.5;
  fields.push_back({"__index__", std::make_shared<data::Column>(time)});
  float base = 1;
  for (auto& name : names) {
    std::vector<float> values(rows);
    for (std::size_t i = 0; i < rows; ++i) values[i] = base + static_cast<float>(i);
    base *= 10;
    fields.push_back({std::move(name), std::make_shared<data::Column>(values)});
  }
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  return model;
}

class SidebarUiTest : public SidebarUiFixture {
 protected:
  void SetUp() override {
    SidebarUiFixture::SetUp();
    a = sidebar::open_file_row("a.csv", model_with({"U1", "U2", "U3", "U4"}));
    b = sidebar::open_file_row("b.csv", model_with({"I1", "I2"}));
    selection().refresh();
    ui.frame(2);
  }
  void open(FileWidget& file) {
    ui.click({file.state().rect.min.x + 80, file.state().rect.center().y});
    ui.frame();
    ASSERT_TRUE(file.is_open());
  }
  void click_with(int key, const gui::Item& item) {
    ui.key_down(key);
    ui.click(item);
    ui.key_up(key);
  }
  std::vector<std::string> selected_labels() {
    std::vector<std::string> out;
    for (const auto& row : selection().selected()) out.push_back(row->label());
    return out;
  }
  std::shared_ptr<SeriesWidget> row(FileWidget& file, int i) { return file.series_rows()[i]; }

  std::shared_ptr<FileWidget> a, b;
};

TEST_F(SidebarUiTest, HeaderBodyClickOpensTheFileAndShowsItsRowsInOrder) {
  EXPECT_FALSE(row(*a, 0)->state().visible);
  open(*a);
  EXPECT_TRUE(row(*a, 0)->state().visible);
  EXPECT_TRUE(a->enhanced());
  EXPECT_FALSE(b->enhanced()) << "rows of a file never opened stay bare";
  std::vector<std::string> labels;
  for (const auto& r : a->series_rows()) labels.push_back(r->label());
  EXPECT_THAT(labels, ElementsAre("U1", "U2", "U3", "U4"));
  EXPECT_TRUE(a->drawn_text().find(std::string(gui::icon_arrow_down)) != std::string::npos);
}

// Dear ImGui's "##" marks a hidden id in the program's own labels, never in a file's or a
// channel's name: the rows draw them whole. Rows of one kind draw their text from the same
// place, so the texts end as far apart as their whole widths are.
TEST_F(SidebarUiTest, FileAndChannelNamesWithHashesShowWhole) {
  auto hashed = sidebar::open_file_row("Feeder ## north.csv", model_with({"Bus ## 2", "U1"}));
  selection().refresh();
  ui.frame(2);
  open(*a);
  open(*hashed);
  EXPECT_EQ(hashed->display_label(), "Feeder ## north.csv");
  ui.move_mouse({1, 1});
  ui.frame(2);
  const gui::Image shot = ui.screenshot();
  const auto text_end = [&](const gui::Item& row) {
    return ui_test::ink_right(shot, ui_test::box_of(row.state().rect));
  };
  const auto width = [](const char* text) { return ImGui::CalcTextSize(text, nullptr, false).x; };
  EXPECT_NEAR(text_end(*hashed) - text_end(*a), width("Feeder ## north.csv") - width("a.csv"), 2.0);
  std::shared_ptr<SeriesWidget> bus, u1;
  for (const auto& series : hashed->series_rows()) (series->label() == "U1" ? u1 : bus) = series;
  ASSERT_TRUE(bus && u1);
  ASSERT_TRUE(bus->state().visible && u1->state().visible);
  EXPECT_EQ(bus->display_label(), "Bus ## 2");
  EXPECT_NEAR(text_end(*bus) - text_end(*u1), width("Bus ## 2") - width("U1"), 2.0);
}

TEST_F(SidebarUiTest, ClicksCtrlClicksAndShiftClicksResolveOnRelease) {
  open(*a);
  ui.click(*row(*a, 0));
  EXPECT_THAT(selected_labels(), ElementsAre("U1"));
  EXPECT_EQ(count_text->label(), "1 series selected");
  click_with(GLFW_KEY_LEFT_CONTROL, *row(*a, 2));
  EXPECT_THAT(selected_labels(), ElementsAre("U1", "U3"));
  click_with(GLFW_KEY_RIGHT_SHIFT, *row(*a, 3));
  EXPECT_THAT(selected_labels(), ElementsAre("U1", "U3", "U4"));
  EXPECT_TRUE(row(*a, 3)->value);
  EXPECT_FALSE(row(*a, 1)->value);
  ui.click(*row(*a, 1));
  EXPECT_THAT(selected_labels(), ElementsAre("U2"));
  EXPECT_FALSE(row(*a, 0)->value) << "the toolkit's own toggle is undone";
}

TEST_F(SidebarUiTest, PressingARowToDragItLeavesTheSelectionAndCarriesIt) {
  open(*a);
  ui.click(*row(*a, 0));
  click_with(GLFW_KEY_LEFT_CONTROL, *row(*a, 1));
  std::vector<std::string> carried;
  auto target = ui.root().add<gui::Window>("Target");
  target->set_pos({400, 300});
  target->set_size({200, 150});
  auto drop_zone = target->add<gui::Button>("drop here");
  drop_zone->size = {150, 80};
  drop_zone->accepted_drop_types = {std::string(gui::payload_item_series)};
  // The drag carries the channels, by their file's uid and their column.
  drop_zone->hooks.drop.add([&](gui::Item&, const gui::DropData& drop) {
    for (const auto& channel : std::any_cast<files::ChannelRefs>(drop.payload)) {
      EXPECT_EQ(channel.file, a->record_uid());
      carried.push_back(channel.column);
    }
  });
  ui.frame(2);

  // Halfway, the moving preview says what the drag carries.
  ui.move_mouse(row(*a, 1)->state().rect.center());
  ui.mouse_down();
  ui.frame();
  for (float dx : {10.f, 40.f, 80.f}) {
    ui.move_mouse(
        {row(*a, 1)->state().rect.center().x + dx, row(*a, 1)->state().rect.center().y + dx});
    ui.frame();
  }
  EXPECT_EQ(gui::drag_preview_text(), describe_series(selection().dragged_series(row(*a, 1))));
  EXPECT_THAT(gui::drag_preview_text().value_or(""), HasSubstr("2 series"));
  ui.mouse_up();
  ui.frame(2);
  EXPECT_FALSE(gui::drag_preview_text());

  ui.drag(row(*a, 1)->state().rect.center(), drop_zone->state().rect.center());
  EXPECT_THAT(carried, ElementsAre("U1", "U2"));
  EXPECT_THAT(selected_labels(), ElementsAre("U1", "U2"));

  carried.clear();
  ui.drag(row(*a, 3)->state().rect.center(), drop_zone->state().rect.center());
  EXPECT_THAT(carried, ElementsAre("U4")) << "an unselected row carries itself";
  EXPECT_THAT(selected_labels(), ElementsAre("U1", "U2"));
  EXPECT_FALSE(row(*a, 3)->value);
}

TEST_F(SidebarUiTest, DraggingAFileHeaderShowsWhatItCarries) {
  const ImVec2 start{a->state().rect.min.x + 80, a->state().rect.center().y};
  ui.move_mouse(start);
  ui.mouse_down();
  ui.frame();
  for (float dy : {10.f, 40.f, 80.f}) {
    ui.move_mouse({start.x + dy, start.y + dy});
    ui.frame();
  }
  EXPECT_EQ(gui::drag_preview_text(), "Dragging a.csv (4 series)");
  ui.mouse_up();
  ui.frame(2);
}

TEST_F(SidebarUiTest, CheckboxClicksSelectFilesAndCtrlHeaderClicksToo) {
  ui.click({a->state().rect.min.x + 3, a->state().rect.center().y});
  EXPECT_THAT(selected_labels(), ElementsAre("a.csv"));
  EXPECT_FALSE(a->is_open()) << "a check box click does not open";
  EXPECT_TRUE(a->drawn_text().starts_with(gui::icon_box_checked));
  EXPECT_TRUE(b->drawn_text().starts_with(gui::icon_box));
  click_with(GLFW_KEY_LEFT_CONTROL, *b);
  EXPECT_THAT(selected_labels(), ElementsAre("a.csv", "b.csv"));
  EXPECT_EQ(count_text->label(), "2 files selected");
  ui.click({b->state().rect.min.x + 80, b->state().rect.center().y});
  EXPECT_TRUE(selected_labels().empty()) << "a plain body click clears, then opens";
  EXPECT_TRUE(b->is_open());
}

TEST_F(SidebarUiTest, EscapeAndAClickOnEmptySpaceClearTheSelection) {
  open(*a);
  ui.click(*row(*a, 0));
  ASSERT_FALSE(selected_labels().empty());
  ui.press_key(GLFW_KEY_ESCAPE);
  EXPECT_TRUE(selected_labels().empty());

  ui.click(*row(*a, 2));
  const gui::Rect area = file_area->state().rect;
  ui.click({area.min.x + 20, area.max.y - 40});
  EXPECT_TRUE(selected_labels().empty());

  ui.click(*row(*a, 2));
  ui.click({area.max.x - 5, area.max.y - 40});
  EXPECT_THAT(selected_labels(), ElementsAre("U3")) << "the scrollbar strip is not empty space";
}

TEST_F(SidebarUiTest, HoverTooltipShowsAMiniPlotAndTheColumnStatistics) {
  open(*a);
  // The content is built when the row is first drawn, before any hover.
  ASSERT_TRUE(ui.frames_until([&] {
    const auto& tip = row(*a, 1)->tooltip();
    return tip && tip->find("values") != nullptr;
  }));
  ui.move_mouse(row(*a, 1)->state().rect.center());
  auto plot = row(*a, 1)->tooltip()->find_as<gui::SimplePlot>("##mini_plot");
  ASSERT_TRUE(ui.frames_until([&] { return plot->state().visible; }))
      << "the tooltip shows on hover";
  EXPECT_THAT(plot->values, ElementsAre(10, 11, 12, 13, 14));
  EXPECT_GT(plot->state().rect.height(), 100) << "the mini plot is drawn in the tooltip";
  auto values = row(*a, 1)->tooltip()->find("values");
  std::vector<std::string> cells;
  for (const auto& cell : values->children()) cells.push_back(cell->label());
  EXPECT_THAT(cells, ElementsAre("5", "10.00", "12.00", "14.00"));
}

TEST_F(SidebarUiTest, FileInfoTooltipIsReadableAndSaysHowTheFileIsHeld) {
  ui.move_mouse({a->state().rect.min.x + 80, a->state().rect.center().y});
  ASSERT_TRUE(
      ui.frames_until([&] { return a->info_tooltip() && a->info_tooltip()->state().visible; }));
  ui.frame(2);
  auto& tip = *a->info_tooltip();
  EXPECT_GE(tip.state().rect.width(), 220);
  ASSERT_NE(tip.find("Type: Loaded whole"), nullptr);
  // Short lines stay on one line; none wraps to a column of letters.
  for (const auto& line : tip.children()) {
    SCOPED_TRACE(line->label());
    if (line->label().size() < 20) {
      EXPECT_LT(line->state().rect.height(), 1.5f * ImGui::GetTextLineHeight());
    }
    EXPECT_GE(line->state().rect.width(),
              std::min(ImGui::CalcTextSize(line->label().c_str()).x, 200.0f));
  }
}

// Files of one name tell where each comes from after the name, with the folder where their
// sources share a file name too; a rename that makes a name its own drops the hint.
TEST_F(SidebarUiTest, FilesOfOneNameShowWhereEachComesFrom) {
  const std::filesystem::path folder = "/data/run 3";
  const auto with_source = [&](const std::filesystem::path& path) {
    auto model = model_with({"V"});
    model->file_path = path;
    return sidebar::open_file_row("bay", model);
  };
  auto csv = with_source(folder / "bay.csv");
  auto parquet = with_source(folder / "bay.parquet");
  auto other = with_source("/data/case b/bay.csv");
  ui.frame(3);
  const auto name_part = [](const FileWidget& file) {
    const std::string text = file.drawn_text();
    return text.substr(text.find(' ') + 1);
  };
  EXPECT_EQ(name_part(*csv), "bay  (run 3/bay.csv)");
  EXPECT_EQ(name_part(*parquet), "bay  (bay.parquet)");
  EXPECT_EQ(name_part(*other), "bay  (case b/bay.csv)");
  EXPECT_EQ(name_part(*a), "a.csv") << "a name of its own shows alone";
  EXPECT_EQ(csv->label(), "bay") << "the name itself stays as it is";
  ui.save_screenshot("sidebar_namesakes");

  rename_file(*other, "bay (case b)");
  rename_file(*parquet, "bay export");
  ui.frame(2);
  EXPECT_EQ(name_part(*csv), "bay");
  EXPECT_EQ(name_part(*other), "bay (case b)");
}

// A long path breaks at its folders within the tooltip's width instead of running past it.
TEST_F(SidebarUiTest, ALongPathWrapsWithinTheFileTooltip) {
  auto model = model_with({"V"});
  model->file_path =
      "/srv/projects/substation_north/feeder_protection_review/2026_q1/"
      "recordings_from_the_relay_at_bay_7/disturbance_record_0042.csv";
  auto deep = sidebar::open_file_row("disturbance_record_0042.csv", model);
  selection().refresh();
  ui.frame(2);
  ui.move_mouse({deep->state().rect.min.x + 80, deep->state().rect.center().y});
  ASSERT_TRUE(ui.frames_until(
      [&] { return deep->info_tooltip() && deep->info_tooltip()->state().visible; }));
  ui.frame(2);
  ui.save_screenshot("file_tooltip_long_path");
  auto& tip = *deep->info_tooltip();
  const gui::Rect box = tip.state().rect;
  EXPECT_LT(box.width(), 300) << "the tooltip keeps its width";
  const auto path_line = tip.find("Path: " + model->file_path->string());
  ASSERT_NE(path_line, nullptr);
  EXPECT_LE(path_line->state().rect.max.x, box.max.x);
  EXPECT_GT(path_line->state().rect.height(), 3 * ImGui::GetTextLineHeight());
  for (const auto& line : tip.children()) EXPECT_LE(line->state().rect.max.x, box.max.x);
}

// A byte of a file's name that is no UTF-8 (a Latin-1 letter, as old archives unpack) shows as
// one replacement character, and every character after it stays: the row is drawn pixel for
// pixel as the name with U+FFFD in the byte's place (not as one with a '?' there), and the
// tooltip's name and path lines are as wide as their texts with U+FFFD.
TEST_F(SidebarUiTest, AByteThatIsNoTextShowsAsOneReplacementCharacterInTheRowAndTheTooltip) {
  gui::add_default_font(ui.viewport());  // the program's font, which has U+FFFD
  const std::string replacement = "\xEF\xBF\xBD";
  const auto with_source = [&](const std::string& name, const std::string& path) {
    auto model = model_with({"V"});
    model->file_path = path;
    return sidebar::open_file_row(name, model);
  };
  const auto latin1 = with_source("caf\xE9 run.csv", "/data/dir\xE9plain.csv");
  const auto replaced = with_source("caf" + replacement + " run.csv", "/data/replaced.csv");
  const auto questioned = with_source("caf? run.csv", "/data/questioned.csv");
  selection().refresh();
  ui.move_mouse({700, 500});  // away from the rows: none is hovered
  ui.frame(3);
  const gui::Image shot = ui.screenshot();
  ui.save_image(shot, "sidebar_byte_that_is_no_text");
  // The row's pixels, from its top left corner.
  const auto pixels = [&](const FileWidget& row) {
    const gui::Rect r = row.state().rect;
    std::vector<ui_test::Pixel> out;
    for (int y = 0; y < static_cast<int>(r.height()); ++y)
      for (int x = 0; x < static_cast<int>(r.width()); ++x)
        out.push_back(
            ui_test::pixel_at(shot, static_cast<int>(r.min.x) + x, static_cast<int>(r.min.y) + y));
    return out;
  };
  ASSERT_GT(latin1->state().rect.width(), 100);
  EXPECT_TRUE(pixels(*latin1) == pixels(*replaced)) << "drawn as the name with U+FFFD";
  EXPECT_FALSE(pixels(*latin1) == pixels(*questioned)) << "a replacement character is no '?'";

  ui.move_mouse({latin1->state().rect.min.x + 80, latin1->state().rect.center().y});
  ASSERT_TRUE(ui.frames_until(
      [&] { return latin1->info_tooltip() && latin1->info_tooltip()->state().visible; }));
  ui.frame(2);
  ui.save_screenshot("file_tooltip_byte_that_is_no_text");
  auto& tip = *latin1->info_tooltip();
  const struct {
    std::string line, shown;
  } lines[] = {
      {"File: caf\xE9 run.csv", "File: caf" + replacement + " run.csv"},
      {"Path: /data/dir\xE9plain.csv", "Path: /data/dir" + replacement + "plain.csv"},
  };
  for (const auto& [line, shown] : lines) {
    SCOPED_TRACE(shown);
    const auto text = tip.find(line);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->shown_label(), shown);
    EXPECT_NEAR(text->state().rect.width(), ImGui::CalcTextSize(shown.c_str()).x, 1.0f);
  }

  // The menu's rename field shows the name so, and a name left as shown keeps its bytes.
  const auto rename_to = [&](const std::string& typed) {
    ui.move_mouse({700, 500});
    ui.frame(2);
    ui.click(*latin1, gui::MouseButton::right);
    ui.frame();
    const auto menu = latin1->find_as<gui::Popup>("menu");
    ASSERT_TRUE(menu && menu->find("Rename"));
    ui.click(*menu->find("Rename"));
    ui.frame(2);
    const auto field = menu->find_as<gui::InputText>("##rename");
    ASSERT_TRUE(field && field->show());
    EXPECT_EQ(field->value, "caf" + replacement + " run.csv");
    if (!typed.empty()) ui.type_text(typed);
    ui.press_key(GLFW_KEY_ENTER);
    ui.frame(2);
  };
  rename_to("");
  EXPECT_EQ(latin1->label(), "caf\xE9 run.csv") << "left as shown";
  rename_to("run 2.csv");
  EXPECT_EQ(latin1->label(), "run 2.csv");
}

// The tooltips of a file and a channel name them whole, "##" and all.
TEST_F(SidebarUiTest, TooltipsShowNamesWithHashesWhole) {
  auto hashed = sidebar::open_file_row("Feeder ## north.csv", model_with({"Bus ## 2"}));
  selection().refresh();
  ui.frame(2);
  // A line is drawn as wide as its whole text.
  const auto drawn_whole = [](const gui::Item& line, const std::string& text) {
    EXPECT_EQ(line.display_label(), text);
    EXPECT_NEAR(line.state().rect.width(), ImGui::CalcTextSize(text.c_str(), nullptr, false).x,
                1.0f);
  };
  ui.move_mouse({hashed->state().rect.min.x + 80, hashed->state().rect.center().y});
  ASSERT_TRUE(ui.frames_until(
      [&] { return hashed->info_tooltip() && hashed->info_tooltip()->state().visible; }));
  ui.frame(2);
  ASSERT_FALSE(hashed->info_tooltip()->children().empty());
  drawn_whole(*hashed->info_tooltip()->children().front(), "File: Feeder ## north.csv");

  open(*hashed);
  const auto bus = hashed->series_rows().front();
  ASSERT_TRUE(ui.frames_until([&] { return bus->tooltip() && bus->tooltip()->find("values"); }));
  ui.move_mouse(bus->state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] { return bus->tooltip()->state().visible; }));
  ui.frame(2);
  const auto title = bus->tooltip()->find("body")->children().front();
  drawn_whole(*title, "Bus ## 2");
}

TEST_F(SidebarUiTest, RowsNeverScrolledIntoViewNeverBuildTheirTooltips) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("ch" + std::to_string(i));
  auto wide = sidebar::open_file_row("wide.csv", model_with(names));
  ui.frame(2);
  open(*wide);
  const auto built = [](const SeriesWidget& r) {
    return r.tooltip() && r.tooltip()->find("values");
  };
  ASSERT_TRUE(ui.frames_until([&] { return built(*row(*wide, 0)); }));
  ui.frame(5);
  EXPECT_FALSE(row(*wide, 199)->state().visible);
  EXPECT_FALSE(built(*row(*wide, 199))) << "out of view, nothing is computed";
}

TEST_F(SidebarUiTest, MenusRenameCloseAndExportAFile) {
  test::TempFolder folder;
  std::vector<std::string> toasts;
  core::app().services<SidebarServices>().toast = [&](ToastKind, std::string text) {
    toasts.push_back(std::move(text));
  };
  core::app().services<SidebarServices>().save_dialog = [&](SaveRequest request, auto done) {
    EXPECT_EQ(request.title, "Export to ." + request.pattern);
    done(folder.path() / ("out." + request.pattern));
  };

  ui.click(*a, gui::MouseButton::right);
  ui.frame();
  auto menu = a->find_as<gui::Popup>("menu");
  ASSERT_TRUE(menu && menu->is_open());
  std::vector<std::string> entries;
  for (const auto& item : menu->children()) entries.push_back(std::string(item->display_label()));
  EXPECT_THAT(entries, ElementsAre("a.csv", "Rename", "", "Create Plot from Template",
                                   "Export File", "Add to Group", "Close File"));
  EXPECT_FALSE(menu->find("Create Plot from Template")->enabled());

  row(*a, 3)->rename("A0");
  std::vector<std::string> labels;
  for (const auto& r : a->series_rows()) labels.push_back(r->label());
  EXPECT_THAT(labels, ElementsAre("A0", "U1", "U2", "U3")) << "a renamed row moves to its place";
  row(*a, 0)->rename("U4");

  rename_file(*a, "  renamed.csv  ");
  EXPECT_EQ(a->label(), "renamed.csv");
  rename_file(*a, "   ");
  EXPECT_EQ(a->label(), "renamed.csv");

  for (const char* fmt : {"csv", "parquet"}) show_export_file_dialog(*a, fmt);
  // The exports run as background work, below normal priority: a busy machine may keep them
  // waiting well past the usual bound.
  ASSERT_TRUE(ui.frames_until([&] { return toasts.size() == 2; }, 60.0, "both export toasts"));
  EXPECT_THAT(toasts, ::testing::UnorderedElementsAre(
                          "Exported 'renamed.csv' to " + (folder.path() / "out.csv").string(),
                          "Exported 'renamed.csv' to " + (folder.path() / "out.parquet").string()));
  EXPECT_THAT(formats::csv::CsvFile::open(folder.path() / "out.csv").column_names(),
              ElementsAre("time", "U1", "U2", "U3", "U4"));
  EXPECT_EQ(row(*a, 3)->original_column_name(), "U4") << "renames keep the data they show";
  EXPECT_EQ(formats::parquet::ParquetFile::open(folder.path() / "out.parquet").num_rows(), 5);

  ui.press_key(GLFW_KEY_ESCAPE);  // closes the menu
  ui.frame();
  ui.click(*b);  // opens b
  ui.click(*row(*b, 0));
  ui.click(*a, gui::MouseButton::right);
  ui.press_key(GLFW_KEY_ESCAPE);
  EXPECT_THAT(selected_labels(), ElementsAre("I1")) << "Escape with a menu up leaves the selection";
  ui.click(*a, gui::MouseButton::right);
  ui.frame();
  menu = a->find_as<gui::Popup>("menu");
  ASSERT_TRUE(menu && menu->is_open());
  auto close = menu->find("Close File");
  ASSERT_TRUE(close);
  ui.click(*close);
  ui.frame();
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_THAT(selected_labels(), ElementsAre("I1"));
  EXPECT_EQ(selection().files().size(), 1u);
}

// A file opened or closed by its record alone, as the workspace, a live stream or an add-on
// does: its row is drawn below the others, and closing it takes the row and its selected rows
// away.
TEST_F(SidebarUiTest, AFileOpenedAndClosedByItsRecordComesAndGoesInTheTree) {
  const document::Id uid = files::open_file("c.csv", model_with({"P1", "P2"}));
  ui.frame(2);
  const auto c = file_row(uid);
  ASSERT_TRUE(c);
  EXPECT_EQ(selection().files().back(), c);
  EXPECT_GT(c->state().rect.min.y, b->state().rect.max.y - 1) << "drawn below the others";
  EXPECT_EQ(c->label(), "c.csv");
  open(*c);
  ui.click(*row(*c, 1));
  EXPECT_THAT(selected_labels(), ElementsAre("P2"));
  EXPECT_EQ(count_text->label(), "1 series selected");

  close_files(std::vector{uid});
  ui.frame(2);
  EXPECT_EQ(c->parent(), nullptr);
  EXPECT_EQ(file_row(uid), nullptr);
  EXPECT_FALSE(live_document().holds_file(uid));
  EXPECT_TRUE(selected_labels().empty());
  EXPECT_EQ(selection().files().size(), 2u);
  EXPECT_EQ(count_text->label(), "0 selected");
}

TEST_F(SidebarUiTest, RenameInTheMenuTurnsIntoAFieldAndEnterRenamesAndClosesTheMenu) {
  const auto open_menu = [&](gui::Item& target) {
    ui.click(target, gui::MouseButton::right);
    ui.frame();
    auto menu = a->find_as<gui::Popup>("menu");
    EXPECT_TRUE(menu && menu->is_open());
    return menu;
  };
  const auto rename_through = [&](const std::shared_ptr<gui::Popup>& menu,
                                  const std::string& text) {
    ui.click(*menu->find("Rename"));
    ui.frame(2);
    auto field = menu->find_as<gui::InputText>("##rename");
    ASSERT_TRUE(field && field->show());
    EXPECT_TRUE(menu->is_open()) << "the click on the row keeps the menu open";
    ui.type_text(text);  // replaces the whole name, selected when the field took focus
    ui.press_key(GLFW_KEY_ENTER);
    ui.frame(2);
  };

  auto menu = open_menu(*a);
  rename_through(menu, "feeder.csv");
  EXPECT_EQ(a->label(), "feeder.csv");
  EXPECT_FALSE(a->find_as<gui::Popup>("menu")) << "Enter closes the menu";
  menu = open_menu(*a);
  EXPECT_EQ(menu->children().front()->display_label(), "feeder.csv")
      << "the header shows the new name";
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame();

  ui.click(*a);  // opens a
  menu = open_menu(*row(*a, 0));
  rename_through(menu, "Ua");
  EXPECT_EQ(row(*a, 3)->label(), "Ua") << "the renamed row takes its place in label order";
  EXPECT_FALSE(a->find_as<gui::Popup>("menu"));
}

}  // namespace
}  // namespace trazzo::sidebar
