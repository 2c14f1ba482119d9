// The sidebar selection over a tree of rows built without a window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/ui_queue.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/test_file_rows.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;

struct Triple {
  bool selected = false, any_file_selected = false;
  int selected_series = 0;
  bool operator==(const Triple&) const = default;
};

class TestHeader : public FileHeader {
 public:
  explicit TestHeader(std::string name)
      : FileHeader(trazzo::test::file_record_named(std::move(name))) {}
  void render_selection(bool selected, bool any_file_selected, int selected_series) override {
    last = {selected, any_file_selected, selected_series};
  }
  Triple last;

 protected:
  void draw_content() override {}
};

class SelectionTest : public ::testing::Test {
 protected:
  SelectionTest() {
    sel.set_file_area(area);
    sel.set_footer(footer);
    area->add<gui::Spacer>();
    for (const char* name : {"a.csv", "b.csv", "c.csv"}) {
      auto file = area->add<TestHeader>(name);
      for (int i = 0; i < 4; ++i)
        file->add<ChannelRow>(std::string(name) + ":" + std::to_string(i));
      headers.push_back(file);
    }
    area->add<gui::Spacer>();
  }

  ItemPtr row(int file, int index) { return headers[file]->children()[index]; }
  ChannelRow& series_row(int file, int index) {
    return static_cast<ChannelRow&>(*row(file, index));
  }
  std::vector<std::string> labels(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r->label());
    return out;
  }

  // Presses a row at `at` with the given keys and releases at `release`.
  std::optional<Click> press_release(const ItemPtr& widget, gui::Modifiers keys, ImVec2 at,
                                     ImVec2 release) {
    modifiers = keys;
    mouse = at;
    sel.note_press(widget);
    modifiers = {};
    mouse = release;
    return sel.take_press(*widget);
  }

  gui::ScopedUiQueue ui_thread;
  ImVec2 mouse{0, 0};
  gui::Modifiers modifiers;
  float dpi = 1.0f;
  int wakes = 0;
  SidebarSelection sel{PointerInput{
      .mouse_position = [this] { return mouse; },
      .modifier_keys = [this] { return modifiers; },
      .dpi = [this] { return dpi; },
      .wake = [this] { ++wakes; },
  }};
  std::shared_ptr<gui::Group> area = std::make_shared<gui::Group>("area");
  std::shared_ptr<gui::Text> footer = std::make_shared<gui::Text>("0 selected");
  std::vector<std::shared_ptr<TestHeader>> headers;
};

TEST_F(SelectionTest, PlainClickSelectsTheRowAloneAndMakesItTheAnchor) {
  sel.click_series(row(0, 1));
  sel.click_series(row(0, 2), true);
  sel.click_series(row(1, 0));
  EXPECT_EQ(sel.kind(), SelectionKind::series);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("b.csv:0"));
  EXPECT_EQ(sel.anchor(), row(1, 0).get());
  EXPECT_TRUE(series_row(1, 0).value);
  EXPECT_FALSE(series_row(0, 1).value);
  EXPECT_EQ(footer->label(), "1 series selected");
}

TEST_F(SelectionTest, ShiftClickAddsTheShownRangeAndKeepsTheAnchor) {
  sel.click_series(row(2, 3));
  sel.click_series(row(0, 2), true);  // the anchor moves to a:2
  series_row(0, 3).search_match = false;
  sel.click_series(row(1, 1), false, true);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("a.csv:2", "b.csv:0", "b.csv:1", "c.csv:3"));
  EXPECT_EQ(sel.anchor(), row(0, 2).get());
  sel.click_series(row(0, 0), true, true);  // Ctrl+Shift behaves as Shift
  EXPECT_THAT(labels(sel.selected()),
              ElementsAre("a.csv:0", "a.csv:1", "a.csv:2", "b.csv:0", "b.csv:1", "c.csv:3"));
  EXPECT_EQ(sel.footer_text(), "6 series selected");
}

TEST_F(SelectionTest, ShiftClickWithoutAUsableAnchorIsAPlainClick) {
  sel.click_file_header(headers[0]);  // an anchor of the other kind
  sel.click_series(row(1, 2), false, true);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("b.csv:2"));

  sel.click_series(row(0, 0));
  headers[0]->set_show(false);  // the search hides the anchor's file
  sel.click_series(row(2, 1), false, true);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("c.csv:1"));
}

TEST_F(SelectionTest, CtrlClickOnTheOnlyRowEmptiesTheSelectionButKeepsTheAnchor) {
  sel.click_series(row(0, 1));
  sel.click_series(row(0, 1), true);
  EXPECT_EQ(sel.kind(), SelectionKind::none);
  EXPECT_EQ(sel.anchor(), row(0, 1).get());
  sel.click_series(row(0, 3), false, true);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("a.csv:1", "a.csv:2", "a.csv:3"));
}

TEST_F(SelectionTest, ClickingTheOtherKindDropsTheSelection) {
  sel.click_series(row(0, 1));
  sel.click_file_header(headers[1], true);
  EXPECT_EQ(sel.kind(), SelectionKind::files);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("b.csv"));
  EXPECT_EQ(headers[1]->last, (Triple{true, true, 0}));
  EXPECT_EQ(headers[0]->last, (Triple{false, true, 0}));
  EXPECT_FALSE(series_row(0, 1).value);
}

TEST_F(SelectionTest, CheckboxShiftClickSetsTheRangeToTheOppositeOfTheClickedFile) {
  sel.click_file_checkbox(headers[0]);
  EXPECT_EQ(sel.anchor(), headers[0].get());
  sel.click_file_checkbox(headers[2], true);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("a.csv", "b.csv", "c.csv"));
  sel.click_file_checkbox(headers[1], true);  // selected: the range a..b is unchecked
  EXPECT_THAT(labels(sel.selected()), ElementsAre("c.csv"));
  EXPECT_EQ(sel.anchor(), headers[0].get());
}

TEST_F(SelectionTest, AReleaseIsAClickOnlyWithinTheSlopOfThePress) {
  struct Case {
    float dpi;
    ImVec2 release;
    bool click;
  };
  for (const Case& c :
       {Case{1.0f, {6.0f, 0}, true}, Case{1.0f, {6.1f, 0}, false}, Case{1.0f, {5, 5}, false},
        Case{1.5f, {0, 9.0f}, true}, Case{1.5f, {0, 9.1f}, false}}) {
    dpi = c.dpi;
    const auto click =
        press_release(row(0, 0), {}, {100, 100}, {100 + c.release.x, 100 + c.release.y});
    EXPECT_EQ(click.has_value(), c.click) << c.dpi << " " << c.release.x << "," << c.release.y;
    EXPECT_FALSE(sel.pending_press_on(*row(0, 0))) << "the press is consumed either way";
  }
}

TEST_F(SelectionTest, ModifiersCountAsHeldAtThePressWithLeftAndRightKeysAlike) {
  auto click = press_release(row(0, 0), gui::Modifiers{.right_ctrl = true}, {0, 0}, {0, 0});
  ASSERT_TRUE(click);
  EXPECT_TRUE(click->ctrl);
  EXPECT_FALSE(click->shift);
  click = press_release(row(0, 0), gui::Modifiers{.right_shift = true}, {0, 0}, {0, 0});
  ASSERT_TRUE(click);
  EXPECT_TRUE(click->shift);
}

TEST_F(SelectionTest, AReleaseOverAnotherRowLeavesThePressPending) {
  sel.note_press(row(0, 0));
  EXPECT_FALSE(sel.take_press(*row(0, 1)));
  EXPECT_TRUE(sel.pending_press_on(*row(0, 0)));
  EXPECT_TRUE(sel.take_press(*row(0, 0)));
  EXPECT_FALSE(sel.take_press(*row(0, 0)));
}

TEST_F(SelectionTest, FooterCountsHiddenRows) {
  EXPECT_EQ(sel.footer_text(), "0 selected");
  sel.set_files({headers[0]});
  EXPECT_EQ(sel.footer_text(), "1 file selected");
  sel.set_files({headers[0], headers[1], row(2, 0)});
  EXPECT_EQ(sel.footer_text(), "2 files selected");
  headers[1]->set_show(false);
  EXPECT_EQ(sel.footer_text(), "2 files (1 hidden)");
  EXPECT_EQ(sel.hidden_count(), 1u);
  sel.deselect_hidden();
  EXPECT_EQ(sel.footer_text(), "1 file selected");
}

TEST_F(SelectionTest, RefreshForgetsRowsOfClosedFiles) {
  sel.select_series({row(0, 0), row(0, 1), row(1, 2)});
  EXPECT_EQ(headers[0]->last, (Triple{false, false, 2}));
  headers[0]->open = false;  // collapsed files keep their count
  sel.refresh();
  EXPECT_EQ(headers[0]->last, (Triple{false, false, 2}));
  auto closed = row(1, 2);
  headers[1]->remove();
  EXPECT_THAT(labels(sel.selected_series()), ElementsAre("a.csv:0", "a.csv:1"));
  EXPECT_TRUE(sel.is_selected(*closed)) << "until the next refresh";
  sel.refresh();
  EXPECT_FALSE(sel.is_selected(*closed));
  EXPECT_EQ(footer->label(), "2 series selected");
}

TEST_F(SelectionTest, SelectSeriesModes) {
  sel.set_files({headers[0]});
  sel.select_series({row(0, 0)}, SeriesMode::remove);
  EXPECT_EQ(sel.kind(), SelectionKind::files);
  sel.select_series({row(0, 0), row(0, 0)}, SeriesMode::add);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("a.csv:0"));
  sel.select_series({row(1, 1)}, SeriesMode::add);
  sel.select_series({row(0, 0)}, SeriesMode::remove);
  EXPECT_THAT(labels(sel.selected()), ElementsAre("b.csv:1"));
  sel.select_series({});
  EXPECT_EQ(sel.kind(), SelectionKind::none);
}

TEST_F(SelectionTest, SelectAllTakesEveryShownSeriesAndAnchorsOnTheLast) {
  headers[0]->open = false;
  headers[1]->set_show(false);
  series_row(2, 3).search_match = false;
  sel.select_all();
  EXPECT_THAT(labels(sel.selected()), ElementsAre("a.csv:0", "a.csv:1", "a.csv:2", "a.csv:3",
                                                  "c.csv:0", "c.csv:1", "c.csv:2"));
  EXPECT_EQ(sel.anchor(), row(2, 2).get());
  for (auto& h : headers) h->set_show(false);
  sel.select_all();
  EXPECT_EQ(sel.kind(), SelectionKind::none);
  EXPECT_EQ(sel.anchor(), nullptr);
}

TEST_F(SelectionTest, ClearTellsTheListenersWhichClearItWas) {
  std::vector<std::string> events;
  sel.listeners.push_back([&](std::string_view e) { events.emplace_back(e); });
  sel.click_series(row(0, 0));
  sel.clear(true, true);
  sel.clear(false, true);
  sel.clear();
  EXPECT_THAT(events, ElementsAre("refresh", "clear_all", "refresh", "clear_series", "refresh",
                                  "clear", "refresh"));
  EXPECT_EQ(sel.anchor(), row(0, 0).get());
}

TEST_F(SelectionTest, DragsCarryTheSelectionOnlyFromASelectedRow) {
  sel.click_series(row(2, 0));
  sel.click_series(row(0, 1), true);
  sel.click_series(row(1, 3), true);
  headers[1]->open = false;
  EXPECT_THAT(labels(sel.dragged_series(row(2, 0))), ElementsAre("a.csv:1", "b.csv:3", "c.csv:0"));
  EXPECT_THAT(labels(sel.dragged_series(row(2, 1))), ElementsAre("c.csv:1"));
  EXPECT_THAT(labels(sel.dragged_files(headers[0])), ElementsAre("a.csv"));
  sel.set_files({headers[0], headers[2]});
  EXPECT_THAT(labels(sel.dragged_files(headers[2])), ElementsAre("a.csv", "c.csv"));
  EXPECT_THAT(labels(sel.dragged_series(row(0, 0))), ElementsAre("a.csv:0"));
}

TEST_F(SelectionTest, DragPreviewTexts) {
  EXPECT_EQ(describe_series({row(0, 0)}), "Dragging a.csv:0");
  EXPECT_EQ(describe_series({row(0, 0), row(0, 1)}),
            "Dragging 2 series from 1 file\na.csv:0, a.csv:1");
  EXPECT_EQ(describe_series({row(0, 0), row(0, 1), row(1, 0), row(2, 0)}),
            "Dragging 4 series from 3 files\na.csv:0, a.csv:1, b.csv:0, +1 more");
  EXPECT_EQ(describe_series({}), "Dragging 0 series from 0 files\n");
  EXPECT_EQ(describe_files({headers[0]}), "Dragging a.csv (4 series)");
  EXPECT_EQ(describe_files({headers[0], headers[1]}), "Dragging 2 files (8 series)");
  EXPECT_EQ(describe_files({}), "Dragging 0 files (0 series)");
}

TEST_F(SelectionTest, MoveFilesKeepsTheMovingFilesInDisplayOrder) {
  auto t = std::make_shared<TestHeader>("t.csv");
  area->attach_before(t, *headers[2]);
  EXPECT_THAT(labels(sel.files()), ElementsAre("a.csv", "b.csv", "t.csv", "c.csv"));
  sel.move_files({headers[2], headers[0]}, *t, true);
  EXPECT_THAT(labels(sel.files()), ElementsAre("b.csv", "a.csv", "c.csv", "t.csv"));
  EXPECT_EQ(area->children().front()->label(), "");
  EXPECT_TRUE(dynamic_cast<gui::Spacer*>(area->children().back().get()));
  const int before = wakes;
  sel.move_files({t}, *t, false);
  EXPECT_EQ(wakes, before) << "moving next to itself changes nothing";
  auto stranger = std::make_shared<TestHeader>("x.csv");
  EXPECT_THROW(sel.move_files({headers[0]}, *stranger, true), std::invalid_argument);
}

}  // namespace
}  // namespace trazzo::sidebar
