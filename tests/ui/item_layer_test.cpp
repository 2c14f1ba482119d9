// The item layer driven through the real window.

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "core/span_trace.hpp"
#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/menu.hpp"
#include "gui/texture.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::gui {
namespace {

using ui_test::UiTest;
using namespace std::chrono_literals;

std::shared_ptr<Window> add_window(Item& root, std::string title, ImVec2 pos,
                                   ImVec2 size = {300, 200}) {
  auto window = root.add<Window>(std::move(title));
  window->set_pos(pos);
  window->set_size(size);
  return window;
}

TEST_F(UiTest, ButtonClickRunsItsHookAfterTheFrameOnTheUiThread) {
  auto window = add_window(ui.root(), "Demo", {20, 20});
  auto button = window->add<Button>("Press me");
  int runs = 0;
  bool on_ui_thread = false;
  bool inside_frame = true;
  button->hooks.callback.add([&](Item& item) {
    ++runs;
    on_ui_thread = ui::is_ui_thread();
    inside_frame = ImGui::GetCurrentContext()->WithinFrameScope;
    EXPECT_EQ(&item, button.get());
  });
  ui.frame(2);
  ASSERT_TRUE(button->state().visible);

  ui.click(*button);

  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(on_ui_thread);
  EXPECT_FALSE(inside_frame);
}

TEST_F(UiTest, HiddenItemsAreNotDrawnAndGroupsKeepTheirChildrensState) {
  auto window = add_window(ui.root(), "Demo", {20, 20});
  auto group = window->add<Group>("group");
  auto button = group->add<Button>("Inside");
  int presses = 0;
  button->hooks.callback.add([&](Item&) { ++presses; });
  ui.frame(2);
  EXPECT_TRUE(group->state().visible);
  EXPECT_TRUE(button->state().visible);
  ui.click(*button);
  EXPECT_EQ(presses, 1);

  group->set_show(false);
  ui.frame();
  EXPECT_FALSE(group->state().visible);
  EXPECT_FALSE(button->state().visible);

  group->set_show(true);
  button->set_enabled(false);
  ui.frame();
  ui.click(*button);
  EXPECT_EQ(presses, 1) << "a disabled button does not press";
}

TEST_F(UiTest, HoverAndClickHooksFollowThePointer) {
  auto window = add_window(ui.root(), "Demo", {20, 20});
  auto button = window->add<Button>("Target");
  std::vector<std::string> events;
  button->hooks.hover_begin.add([&](Item&) { events.push_back("hover_begin"); });
  button->hooks.hover_end.add([&](Item&) { events.push_back("hover_end"); });
  button->hooks.click.add(
      [&](Item&, MouseButton b) { events.push_back(b == MouseButton::right ? "right" : "left"); });
  ui.frame(2);

  ui.click(*button, MouseButton::right);
  ui.move_mouse({700, 500});

  EXPECT_THAT(events, testing::ElementsAre("hover_begin", "right", "hover_end"));
}

TEST_F(UiTest, DragHooksReportTheTotalDisplacementSincePress) {
  auto window = add_window(ui.root(), "Demo", {20, 20}, {400, 300});
  auto handle = window->add<Button>("Handle");
  std::vector<ImVec2> drags;
  std::optional<ImVec2> end;
  int releases = 0;
  handle->hooks.drag.add([&](Item&, MouseButton b, ImVec2 delta) {
    if (b == MouseButton::middle) drags.push_back(delta);
  });
  handle->hooks.drag_end.add([&](Item&, MouseButton, ImVec2 delta) { end = delta; });
  handle->hooks.release.add([&](Item&, MouseButton) { ++releases; });
  ui.frame(2);

  const ImVec2 from = handle->state().rect.center();
  ui.drag(from, {from.x + 120, from.y + 40}, MouseButton::middle);

  ASSERT_FALSE(drags.empty());
  EXPECT_FLOAT_EQ(drags.back().x, 120.0f);
  EXPECT_FLOAT_EQ(drags.back().y, 40.0f);
  for (std::size_t i = 1; i < drags.size(); ++i) EXPECT_GE(drags[i].x, drags[i - 1].x);
  ASSERT_TRUE(end.has_value());
  EXPECT_FLOAT_EQ(end->x, 120.0f);
  EXPECT_EQ(releases, 1);
}

// Lets the loop idle: wait_for_input on and every asked-for frame drawn; the loop waits in
// real time, so the clock runs in real time from here on.
// Runs passes until three in a row drew nothing, so late window-system events (an
// expose or focus change arriving under a loaded machine) are used up before a test
// counts frames.
void settle(ui_test::Harness& ui) {
  ui.clock().run_in_real_time();
  gui::Context& context = ui.context();
  context.viewport().wait_for_input = true;
  int quiet = 0;
  for (int i = 0; i < 100 && quiet < 3; ++i) {
    const auto before = context.viewport().frame_count();
    context.loop().pass();
    quiet = context.viewport().frame_count() == before ? quiet + 1 : 0;
  }
}

TEST_F(UiTest, PostFromAWorkerRunsAtOnceInTheIdleLoopsPacingWait) {
  auto& context = ui.context();
  settle(ui);
  context.loop().frame_rate = 0.5;  // a pass that draws takes two seconds
  ui.viewport().request_frames(1);

  std::future_status answered = std::future_status::timeout;
  bool on_ui_thread = false;
  std::jthread worker([&] {
    std::this_thread::sleep_for(50ms);
    auto reply = ui::call([] { return ui::is_ui_thread(); });
    answered = reply.wait_for(1500ms);
    if (answered == std::future_status::ready) on_ui_thread = reply.get();
  });
  const auto frames_before = ui.viewport().frame_count();
  context.loop().pass();
  worker.join();

  EXPECT_EQ(answered, std::future_status::ready) << "the call waited for the end of the pass";
  EXPECT_TRUE(on_ui_thread);
  EXPECT_EQ(ui.viewport().frame_count(), frames_before + 1) << "queued work alone draws no frame";
}

TEST_F(UiTest, WakeFromAWorkerMakesTheNextPassDraw) {
  auto& context = ui.context();
  settle(ui);
  const auto frames_before = ui.viewport().frame_count();
  context.loop().pass();
  EXPECT_EQ(ui.viewport().frame_count(), frames_before);

  std::jthread([] { ui::wake(); }).join();
  context.loop().pass();
  EXPECT_EQ(ui.viewport().frame_count(), frames_before + 1);
}

TEST_F(UiTest, CallFromAWorkerReturnsTheUiThreadsResult) {
  std::future<std::string> answer;
  std::jthread worker([&] {
    answer = ui::call([] { return std::string(ui::is_ui_thread() ? "ui" : "elsewhere"); });
  });
  worker.join();
  ui.frame();
  ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(answer.get(), "ui");
}

TEST_F(UiTest, MenuOpensAndItsItemFires) {
  auto window = ui.root().add<Window>("Main");
  window->primary = true;
  auto bar = window->add<MenuBar>();
  auto menu = bar->add<Menu>("File");
  auto open = menu->add<MenuItem>("Open", "Ctrl+O");
  int picked = 0;
  open->hooks.callback.add([&](Item&) { ++picked; });
  ui.frame(2);
  ASSERT_TRUE(menu->state().visible);
  EXPECT_FALSE(open->state().visible);

  ui.click(*menu);
  ui.frame();
  ASSERT_TRUE(menu->is_open());
  ASSERT_TRUE(open->state().visible);

  ui.click(*open);
  EXPECT_EQ(picked, 1);
  ui.frame();
  EXPECT_FALSE(menu->is_open());
}

TEST_F(UiTest, SeriesDragDeliversItsPayloadToAnItemSeriesTarget) {
  auto window = add_window(ui.root(), "Drag", {10, 10}, {400, 300});
  auto row = window->add<Selectable>("Voltage##row");
  row->drag_source = DragSource{std::string(drag_type_series), std::string("bus1.V")};
  auto files_only = window->add<Button>("Files only");
  files_only->accepted_drop_types = {std::string(payload_item_file_sidebar)};
  auto cell = window->add<Button>("Plot cell");
  cell->size = {200, 80};
  cell->accepted_drop_types = {std::string(payload_item_series)};

  std::vector<DropData> drops;
  int wrong_target = 0;
  int drag_starts = 0;
  cell->hooks.drop.add([&](Item&, const DropData& drop) { drops.push_back(drop); });
  files_only->hooks.drop.add([&](Item&, const DropData&) { ++wrong_target; });
  row->hooks.drag_start.add([&](Item&) { ++drag_starts; });
  ui.frame(2);

  ui.drag(row->state().rect.center(), files_only->state().rect.center());
  EXPECT_EQ(wrong_target, 0);
  ui.drag(row->state().rect.center(), cell->state().rect.center());

  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].type, "item_series");
  ASSERT_NE(std::any_cast<std::string>(&drops[0].payload), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(drops[0].payload), "bus1.V");
  EXPECT_EQ(drag_starts, 2);
}

// A payload made when the drag begins: asked once per drag, whatever the frames of the drag.
TEST_F(UiTest, ADragSourceMakesItsPayloadOnceWhenTheDragBegins) {
  auto window = add_window(ui.root(), "Drag", {10, 10}, {400, 300});
  auto row = window->add<Selectable>("Voltage##row");
  int asked = 0;
  row->drag_source = DragSource{std::string(drag_type_series)};
  row->drag_source->payload_of = [&](Item&) -> std::any { return ++asked; };
  auto cell = window->add<Button>("Plot cell");
  cell->size = {200, 80};
  cell->accepted_drop_types = {std::string(payload_item_series)};
  std::vector<int> carried;
  cell->hooks.drop.add(
      [&](Item&, const DropData& drop) { carried.push_back(std::any_cast<int>(drop.payload)); });
  ui.frame(2);
  ui.drag(row->state().rect.center(), cell->state().rect.center());
  ui.drag(row->state().rect.center(), cell->state().rect.center());
  EXPECT_EQ(carried, (std::vector<int>{1, 2}));
  EXPECT_EQ(asked, 2);
}

TEST_F(UiTest, DragWithoutPayloadCarriesTheSourceItem) {
  auto window = add_window(ui.root(), "Drag", {10, 10}, {400, 300});
  auto row = window->add<Selectable>("file.csv");
  row->drag_source = DragSource{std::string(drag_type_file_sidebar), {}};
  auto target = window->add<Button>("Group");
  target->accepted_drop_types = {std::string(payload_item_file_sidebar)};
  std::shared_ptr<Item> dropped;
  target->hooks.drop.add([&](Item&, const DropData& drop) {
    dropped = std::any_cast<std::shared_ptr<Item>>(drop.payload);
  });
  ui.frame(2);

  ui.drag(row->state().rect.center(), target->state().rect.center());

  EXPECT_EQ(dropped, row);
}

TEST_F(UiTest, FileDropReachesTheTargetUnderThePointer) {
  auto window = add_window(ui.root(), "Files", {10, 10}, {500, 400});
  auto area = window->add<ChildWindow>("area");
  area->size = {300, 200};
  area->accepted_drop_types = {std::string(payload_text), std::string(payload_file)};
  FileList received;
  area->hooks.drop.add([&](Item&, const DropData& drop) {
    EXPECT_EQ(drop.type, "file");
    received = std::any_cast<FileList>(drop.payload);
  });
  FileList elsewhere;
  ui.viewport().hooks.drop = [&](const DropData& drop) {
    elsewhere = std::any_cast<FileList>(drop.payload);
  };
  ui.frame(2);

  ui.drop_files({"/data/run1.csv", "/data/run2.parquet"}, area->state().rect.center());
  EXPECT_THAT(received, testing::ElementsAre("/data/run1.csv", "/data/run2.parquet"));
  EXPECT_TRUE(elsewhere.empty());

  ui.drop_files({"/data/other.csv"}, {700, 550});
  EXPECT_THAT(elsewhere, testing::ElementsAre("/data/other.csv"));
}

TEST_F(UiTest, ModalWindowBlocksInputToTheItemsBehindIt) {
  auto window = add_window(ui.root(), "Behind", {10, 10}, {300, 200});
  auto behind = window->add<Button>("Behind");
  int behind_clicks = 0;
  behind->hooks.callback.add([&](Item&) { ++behind_clicks; });
  auto modal = add_window(ui.root(), "Confirm", {400, 300}, {250, 150});
  modal->modal = true;
  auto ok = modal->add<Button>("OK");
  int ok_clicks = 0;
  ok->hooks.callback.add([&](Item&) { ++ok_clicks; });
  ui.frame(3);

  ui.click(*behind);
  EXPECT_EQ(behind_clicks, 0);
  ui.click(*ok);
  EXPECT_EQ(ok_clicks, 1);

  modal->set_show(false);
  ui.frame(2);
  ui.click(*behind);
  EXPECT_EQ(behind_clicks, 1);
}

TEST_F(UiTest, NewestModalIsOnTop) {
  auto first = add_window(ui.root(), "First", {100, 100}, {300, 200});
  first->modal = true;
  auto first_button = first->add<Button>("In first");
  first_button->size = {250, 100};
  ui.frame(3);
  auto second = add_window(ui.root(), "Second", {100, 100}, {300, 200});
  second->modal = true;
  auto second_button = second->add<Button>("In second");
  second_button->size = {250, 100};
  int first_clicks = 0, second_clicks = 0;
  first_button->hooks.callback.add([&](Item&) { ++first_clicks; });
  second_button->hooks.callback.add([&](Item&) { ++second_clicks; });
  ui.frame(3);

  ui.click(*second_button);
  EXPECT_EQ(second_clicks, 1);
  EXPECT_EQ(first_clicks, 0);
}

TEST_F(UiTest, TabSelectedByCodeRunsNoHookButAUserPickDoes) {
  auto window = add_window(ui.root(), "Tabs", {10, 10}, {400, 200});
  auto bar = window->add<TabBar>("books");
  auto one = bar->add<Tab>("Book 1");
  auto two = bar->add<Tab>("Book 2");
  auto three = bar->add<Tab>("Book 3");
  int picks = 0;
  bar->hooks.callback.add([&](Item&) { ++picks; });
  ui.frame(2);
  EXPECT_EQ(bar->selected(), one);

  bar->select(*three);
  ui.frame(3);
  EXPECT_EQ(bar->selected(), three);
  EXPECT_EQ(picks, 0);

  ui.click(*two);
  ui.frame(2);
  EXPECT_EQ(bar->selected(), two);
  EXPECT_EQ(picks, 1);
}

// A reorderable bar draws its tabs in the order of its children. A tab dragged past its
// neighbour is told once the drag ends there, with the tab it now stands before; it keeps that
// place only when its owner moves its item, and one dragged back to its place is no move.
TEST_F(UiTest, AReorderableTabBarDrawsItsChildrensOrderAndTellsADragThatEndsElsewhere) {
  struct Case {
    const char* name;
    std::vector<float> path;  // where the drag of "One" goes, in widths of a tab from its middle
    bool owner_moves = false;
    std::vector<std::string> told;  // the moved tab and the one it stands before
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {"moved by its owner", {1.2f}, true, {"One", "Three"}, {"Two", "One", "Three"}},
      {"past both", {1.2f, 2.2f}, true, {"One", ""}, {"Two", "Three", "One"}},
      {"left where it is", {1.2f}, false, {"One", "Three"}, {"One", "Two", "Three"}},
      {"back in its place", {1.2f, 0.0f}, true, {}, {"One", "Two", "Three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = add_window(ui.root(), "Tabs", {10, 10}, {400, 200});
    auto bar = window->add<TabBar>("bar");
    bar->reorderable = true;
    for (const char* label : {"One", "Two", "Three"}) bar->add<Tab>(label);
    std::vector<std::string> told;
    bar->tab_moved.add(
        [&](Item&, const std::shared_ptr<Item>& tab, const std::shared_ptr<Item>& next) {
          told = {tab->label(), next ? next->label() : ""};
          if (!c.owner_moves) return;
          if (next)
            bar->attach_before(tab, *next);
          else
            bar->attach(tab);
        });
    ui.frame(3);
    auto one = bar->find("One");
    const ImVec2 start = one->state().rect.center();
    const float width = one->state().rect.width();
    ui.move_mouse(start);
    ui.mouse_down();
    ui.frame(2);
    float at = 0;
    for (const float to : c.path) {
      for (int i = 1; i <= 6; ++i)
        ui.move_mouse({start.x + width * (at + (to - at) * static_cast<float>(i) / 6), start.y});
      at = to;
      ui.frame(2);
    }
    ui.mouse_up();
    ui.frame(4);
    EXPECT_EQ(told, c.told);
    std::vector<std::shared_ptr<Item>> by_place(bar->children());
    std::sort(by_place.begin(), by_place.end(), [](const auto& a, const auto& b) {
      return a->state().rect.min.x < b->state().rect.min.x;
    });
    std::vector<std::string> drawn, tree;
    for (const auto& tab : by_place) drawn.push_back(tab->label());
    for (const auto& tab : bar->children()) tree.push_back(tab->label());
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(tree, c.drawn);
    window->remove();
  }
}

// A tab that the tree moves is drawn in its new place.
TEST_F(UiTest, AReorderableTabBarDrawsATabTheTreeMovedInItsNewPlace) {
  auto window = add_window(ui.root(), "Tabs", {10, 10}, {400, 200});
  auto bar = window->add<TabBar>("bar");
  bar->reorderable = true;
  auto one = bar->add<Tab>("One");
  auto two = bar->add<Tab>("Two");
  auto three = bar->add<Tab>("Three");
  ui.frame(3);
  three->move_to(0);
  ui.frame(3);
  EXPECT_LT(three->state().rect.min.x, one->state().rect.min.x);
  EXPECT_LT(one->state().rect.min.x, two->state().rect.min.x);
}

TEST_F(UiTest, TooltipShowsAfterItsDelay) {
  auto window = add_window(ui.root(), "Tips", {10, 10});
  auto button = window->add<Button>("Hover me");
  auto tooltip = window->add<Tooltip>();
  tooltip->delay_s = 0.5;
  tooltip->add<Text>("Explains the button");
  int shown = 0;
  tooltip->on_show.add([&](Item&) { ++shown; });
  ui.frame(2);

  ui.move_mouse(button->state().rect.center());
  ui.frames_for(0.45);  // of the UI clock, which the frames move
  EXPECT_FALSE(tooltip->state().visible);
  ui.frames_for(0.1);
  EXPECT_TRUE(tooltip->state().visible);
  EXPECT_EQ(shown, 1);
}

TEST_F(UiTest, WrappedTooltipTextsKeepAReadableWidth) {
  const std::string sentence =
      "Choose how many decimal places the query results show in the result box";
  const std::string word = "C:/a/very/long/folder/name/without/any/blank/inside/it/data.csv";
  struct Case {
    std::string text;
    float tooltip_width;
    float wrap_width;
  };
  for (const Case& c :
       {Case{sentence, 0, 0}, Case{sentence, 220, 220}, Case{word, 220, 220}, Case{"OK", 0, 0}}) {
    SCOPED_TRACE(c.text);
    ui.root().clear_children();
    auto window = add_window(ui.root(), "Tips", {10, 10});
    auto button = window->add<Button>("Hover me");
    auto tooltip = window->add<Tooltip>();
    tooltip->delay_s = 0;
    tooltip->width = c.tooltip_width;
    auto text = tooltip->add<Text>(c.text);
    text->wrap = true;
    text->wrap_width = c.wrap_width;
    ui.frame(2);
    ui.move_mouse(button->state().rect.center());
    ui.frame(4);
    ASSERT_TRUE(tooltip->state().visible);
    const float line = ImGui::GetTextLineHeight();
    const float full = ImGui::CalcTextSize(c.text.c_str()).x;
    const float width = text->state().rect.width();
    // As wide as the text or the usual wrap width, whichever is less, and never narrower than
    // the longest word.
    EXPECT_GE(width, std::min(full, 200.0f));
    EXPECT_LE(text->state().rect.height(), line * (std::ceil(full / 200.0f) + 1));
    if (c.tooltip_width > 0) {
      EXPECT_GE(tooltip->state().rect.width(), c.tooltip_width);
    }
    ui.move_mouse({700, 500});
    ui.frame(2);
  }
}

// A wrapping text breaks only at its blanks: a file name is never split at its dot or after a
// comma, as Dear ImGui's own wrapping would split it.
TEST_F(UiTest, AWrappingTextBreaksOnlyAtBlanks) {
  const std::string head = "Workspace loaded:";
  const std::string name = "feeder.trazzo,";
  ui.root().clear_children();
  auto window = add_window(ui.root(), "Wrapping", {10, 10});
  auto text = window->add<Text>(head + " " + name + " " + name);
  text->wrap = true;
  // Room for the first words and the name's part up to its dot, not for the whole name.
  text->wrap_width = ImGui::CalcTextSize((head + " feeder.").c_str()).x + 2;
  ui.frame(3);
  const float line = ImGui::GetTextLineHeight();
  const gui::Rect r = text->state().rect;
  EXPECT_LT(r.width(), ImGui::CalcTextSize((head + " feeder.").c_str()).x)
      << "the first line ends before the name";
  EXPECT_NEAR(r.height(), 3 * line, 0.5 * line) << "one line for the words, one per name";
  EXPECT_GE(r.width(), ImGui::CalcTextSize(name.c_str()).x);
}

TEST_F(UiTest, ANewDialogIsDrawnWholeWithoutWaitingForInput) {
  ui.viewport().wait_for_input = true;
  ui.frame(2);
  ui.idle_frames();
  ASSERT_EQ(ui.idle_frames(), 0) << "an empty window at rest draws nothing";
  // A dialog built by a queued step, as the program opens its questions.
  std::shared_ptr<Window> dialog;
  std::vector<std::shared_ptr<Button>> buttons;
  gui::ui::post([&] {
    dialog = add_window(ui.root(), "Question", {100, 100}, {400, 120});
    dialog->add<Text>("Save changes before closing?");
    auto row = dialog->add<HorizontalLayout>();
    row->align = HorizontalLayout::Align::justified;
    for (const char* label : {"Save", "Don't Save", "Cancel"})
      buttons.push_back(row->add<Button>(label));
  });
  const int drawn = ui.idle_frames();
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 30) << "it settles";
  ASSERT_EQ(buttons.size(), 3u);
  const Rect content = dialog->state().rect;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(i);
    const Rect r = buttons[i]->state().rect;
    EXPECT_TRUE(buttons[i]->state().visible);
    EXPECT_GT(r.width(), 20);
    EXPECT_GE(r.min.x, content.min.x);
    EXPECT_LE(r.max.x, content.max.x);
    if (i > 0) {
      EXPECT_GT(r.min.x, buttons[i - 1]->state().rect.max.x);
    }
  }
  // The justified row reaches the right edge of the dialog's content.
  EXPECT_NEAR(buttons.back()->state().rect.max.x, content.max.x - ImGui::GetStyle().WindowPadding.x,
              2);
  EXPECT_EQ(ui.idle_frames(), 0) << "and then rests";
}

TEST_F(UiTest, TooltipDelayAsksForOneFrameWhenItEndsInsteadOfDrawingThroughIt) {
  auto window = add_window(ui.root(), "Tips", {10, 10});
  auto button = window->add<Button>("Hover me");
  auto tooltip = window->add<Tooltip>();
  tooltip->delay_s = 0.3;
  tooltip->add<Text>("Explains the button");
  ui.frame(2);
  settle(ui);

  // The pointer comes to rest on the button, and the clock runs as in the program.
  ui.viewport().set_input_override(
      [pos = button->state().rect.center()](ImGuiIO& io) { io.MousePos = pos; });
  ui.viewport().request_frames(3);  // what the pointer's motion asks for
  const auto before = ui.viewport().frame_count();
  for (int pass = 0; pass < 1000 && !tooltip->state().visible; ++pass) ui.context().loop().pass();
  ASSERT_TRUE(tooltip->state().visible);
  EXPECT_LE(ui.viewport().frame_count() - before, 6u)
      << "the motion's frames, the one the delay asked for and the one that shows the measured "
         "tooltip";
}

TEST_F(UiTest, ATooltipDelayLeftBehindDrawsNoFrame) {
  auto window = add_window(ui.root(), "Tips", {10, 10});
  auto first = window->add<Button>("First");
  window->add<Tooltip>()->add<Text>("About the first");
  auto second = window->add<Button>("Second");
  auto tooltip = window->add<Tooltip>();
  tooltip->add<Text>("About the second");
  ui.frame(2);
  settle(ui);

  const auto rest_on = [&](const Item& button, int passes) {
    ui.viewport().set_input_override(
        [pos = button.state().rect.center()](ImGuiIO& io) { io.MousePos = pos; });
    ui.viewport().request_frames(3);
    for (int pass = 0; pass < passes; ++pass) ui.context().loop().pass();
  };
  rest_on(*first, 3);  // its delay starts, then the pointer moves on
  const auto before = ui.viewport().frame_count();
  rest_on(*second, 0);
  for (int pass = 0; pass < 1000 && !tooltip->state().visible; ++pass) ui.context().loop().pass();
  ASSERT_TRUE(tooltip->state().visible);
  for (int pass = 0; pass < 120; ++pass) ui.context().loop().pass();
  EXPECT_EQ(ui.viewport().frame_count() - before, 4u)
      << "the motion's three frames and the one the delay asked for, which shows the tooltip "
         "it measured in a frame laid out unshown";
}

TEST_F(UiTest, ContentOfATabNotSelectedReportsNotDrawn) {
  auto window = add_window(ui.root(), "Tabs", {10, 10}, {400, 200});
  auto bar = window->add<TabBar>("bar");
  auto on_one = bar->add<Tab>("One")->add<Button>("On one");
  auto two = bar->add<Tab>("Two");
  auto on_two = two->add<Button>("On two");
  ui.frame(2);
  EXPECT_TRUE(on_one->state().visible);
  EXPECT_FALSE(on_two->state().visible);
  bar->select(*two);
  ui.frame(3);
  EXPECT_FALSE(on_one->state().visible) << "not the state of the last frame it was drawn in";
  EXPECT_TRUE(on_two->state().visible);
}

TEST_F(UiTest, ItemDeletedFromItsOwnHookFinishesTheHook) {
  auto window = add_window(ui.root(), "Demo", {20, 20});
  auto button = window->add<Button>("Delete me");
  std::string label_after_remove;
  button->hooks.callback.add([&](Item& item) {
    item.remove();
    label_after_remove = item.label();
  });
  std::weak_ptr<Item> weak = button;
  button.reset();
  ui.frame(2);

  ui.click(weak.lock()->state().rect.center());

  EXPECT_EQ(label_after_remove, "Delete me");
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(ui.find("Delete me"), nullptr);
}

TEST_F(UiTest, CtrlTabReachesShortcutsButNotTheWindowPicker) {
  add_window(ui.root(), "One", {10, 10});
  add_window(ui.root(), "Two", {350, 10});
  std::vector<KeyEvent> keys;
  ui.viewport().hooks.key_press = [&](const KeyEvent& key) { keys.push_back(key); };
  ui.frame(2);

  ui.key_down(GLFW_KEY_RIGHT_CONTROL);
  ui.key_down(GLFW_KEY_TAB);
  EXPECT_EQ(ImGui::GetCurrentContext()->NavWindowingTarget, nullptr);
  ui.key_up(GLFW_KEY_TAB);
  ui.key_up(GLFW_KEY_RIGHT_CONTROL);

  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FALSE(current_modifiers().ctrl());
  EXPECT_EQ(keys[1].key, GLFW_KEY_TAB);
  EXPECT_TRUE(keys[1].modifiers.right_ctrl);
  EXPECT_FALSE(keys[1].modifiers.left_ctrl);
}

TEST_F(UiTest, TypedTextEditsAnInputAndRunsItsCallback) {
  auto window = add_window(ui.root(), "Form", {10, 10});
  auto name = window->add<InputText>("Name");
  int changes = 0;
  name->hooks.callback.add([&](Item&) { ++changes; });
  bool edited_and_left = false;
  name->hooks.deactivate_after_edit.add([&](Item&) { edited_and_left = true; });
  ui.frame(2);

  ui.click(*name);
  ui.type_text("bus 7");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame();

  EXPECT_EQ(name->value, "bus 7");
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(edited_and_left);
}

TEST_F(UiTest, TextSetByCodeIntoAFieldBeingTypedInStaysAndTheFieldKeepsTheKeyboard) {
  auto window = add_window(ui.root(), "Form", {10, 10});
  auto name = window->add<InputText>("Name");
  ui.frame(2);
  EXPECT_FALSE(widget_holds_input());
  ui.click(*name);
  ui.type_text("bus");
  ASSERT_TRUE(name->state().active);
  EXPECT_TRUE(widget_holds_input());

  name->set_value("line 4");
  ui.frame(3);
  EXPECT_EQ(name->value, "line 4");
  EXPECT_TRUE(name->state().active);
}

TEST_F(UiTest, TextFieldUnderTheKeyboardIsDrawnOnlyForItsCursorsBlink) {
  auto window = add_window(ui.root(), "Form", {10, 10});
  auto name = window->add<InputText>("Name");
  ui.frame(2);
  ui.click(*name);
  ui.type_text("bus");
  ASSERT_TRUE(name->state().active);
  settle(ui);

  // A pass that draws nothing rests until the next timer, at most 0.1 s, and the cursor blinks
  // every 0.4 s: a frame every fifth pass or so, not one per pass.
  constexpr int passes = 60;
  const auto before = ui.viewport().frame_count();
  for (int pass = 0; pass < passes; ++pass) ui.context().loop().pass();
  const auto frames = ui.viewport().frame_count() - before;
  EXPECT_GE(frames, 1u);
  EXPECT_LE(frames, passes / 4u);
  EXPECT_TRUE(name->state().active);
}

TEST_F(UiTest, KeyPressGoesToTheFocusedItem) {
  auto window = add_window(ui.root(), "Form", {10, 10});
  auto first = window->add<InputText>("First");
  auto second = window->add<InputText>("Second");
  std::vector<int> first_keys, second_keys;
  first->hooks.key_press.add([&](Item&, const KeyEvent& key) { first_keys.push_back(key.key); });
  second->hooks.key_press.add([&](Item&, const KeyEvent& key) { second_keys.push_back(key.key); });
  ui.frame(2);

  ui.click(*second);
  ui.key_down(GLFW_KEY_LEFT_SHIFT);
  ui.press_key(GLFW_KEY_F2);
  ui.key_up(GLFW_KEY_LEFT_SHIFT);

  EXPECT_TRUE(first_keys.empty());
  EXPECT_THAT(second_keys, testing::ElementsAre(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_F2));
}

TEST_F(UiTest, SelectedTabCarriesAnOverline) {
  auto window = add_window(ui.root(), "Tabs", {10, 10}, {400, 200});
  auto bar = window->add<TabBar>("books");
  bar->overline_color = ImVec4{1, 0, 0, 1};
  auto book = bar->add<Tab>("Book 1");
  ui.frame(2);
  const Image shot = ui.screenshot();
  const Rect tab = book->state().rect;
  const int x = static_cast<int>(tab.center().x), y = static_cast<int>(tab.min.y) + 1;
  const std::uint8_t* px = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
}

TEST_F(UiTest, HorizontalLayoutAlignsItsChildrenRight) {
  auto window = add_window(ui.root(), "Layout", {10, 10}, {400, 200});
  auto row = window->add<HorizontalLayout>();
  row->align = HorizontalLayout::Align::right;
  row->add<Button>("A");
  auto last = row->add<Button>("B");
  ui.frame(3);
  const float right_edge = window->state().content_pos.x + window->state().content_avail.x;
  EXPECT_NEAR(last->state().rect.max.x, right_edge, 1.0f);
}

// A frame drawn only because the one before still settled (a row placed from sizes that changed
// in it) says so in its metrics, which the performance readout reads; the frames around it do not.
TEST_F(UiTest, AFrameThatOnlySettlesTheLayoutOfTheOneBeforeSaysSo) {
  auto window = add_window(ui.root(), "Layout", {10, 10}, {400, 200});
  auto row = window->add<HorizontalLayout>();
  row->align = HorizontalLayout::Align::right;
  auto text = row->add<Text>("idle");
  ui.settle();
  text->set_label("1234 FPS");
  ui.frame();
  EXPECT_FALSE(ui.viewport().metrics().settles) << "the frame that shows the change";
  ui.frame();
  EXPECT_TRUE(ui.viewport().metrics().settles) << "the frame that places the row again";
  ui.frame();
  EXPECT_FALSE(ui.viewport().metrics().settles) << "a frame after the row settled";
}

TEST_F(UiTest, WorkerSeesAFreshFrameInTheFramebuffer) {
  auto window = add_window(ui.root(), "Demo", {20, 20});
  window->add<Text>("Hello");
  ui.frame();
  const auto frame_before = ui.viewport().frame_count();
  std::optional<Framebuffer> seen;
  std::atomic<bool> returned{false};
  std::jthread waiter([&] {
    ui.viewport().set_retrieve_framebuffer(true);
    seen = ui.viewport().wait_for_framebuffer(frame_before, 10s);
    returned = true;
  });
  ui.frames_until([&] { return returned.load(); }, 15, "the waiting thread to return");
  waiter.join();
  ASSERT_TRUE(seen->image);
  EXPECT_GT(seen->frame, frame_before);
  EXPECT_EQ(seen->image->width, static_cast<int>(ui.viewport().size().x));
}

TEST_F(UiTest, ScreenshotOfADemoWindowIsNotBlank) {
  auto window = add_window(ui.root(), "Demo window", {40, 40}, {360, 240});
  window->add<Text>("Trazzo plots time series");
  window->add<Button>("A button");
  window->add<Checkbox>("A check box")->value = true;
  window->add<Separator>("Section");
  window->add<ProgressBar>()->fraction = 0.6f;
  ui.frame(2);

  const Image shot = ui.screenshot();
  ASSERT_FALSE(shot.empty());
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < shot.rgba.size(); i += 4)
    colours.insert(shot.rgba[i] << 16 | shot.rgba[i + 1] << 8 | shot.rgba[i + 2]);
  EXPECT_GT(colours.size(), 10u);
  auto path = ui.save_screenshot("demo_window");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(UiTest, FrameMetricsCountWhatWasDrawn) {
  auto window = add_window(ui.root(), "Demo", {20, 20});
  window->add<Text>("Hello");
  ui.frame(2);
  const FrameMetrics metrics = ui.viewport().metrics();
  EXPECT_EQ(metrics.frame, ui.viewport().frame_count());
  EXPECT_GT(metrics.vertices, 0);
  EXPECT_GT(metrics.indices, 0);
  EXPECT_GE(metrics.windows, 1);
  EXPECT_GT(metrics.rendering_s, 0.0);
}

TEST_F(UiTest, TextureUploadsAtTheStartOfTheNextFrame) {
  auto window = add_window(ui.root(), "Pictures", {10, 10});
  auto texture = Texture::create(Image::filled(8, 4, 0xff0000ff));
  auto picture = window->add<ImageItem>(texture);
  EXPECT_EQ(texture->id(), ImTextureID{});
  EXPECT_TRUE(texture->dirty());
  ui.frame();
  EXPECT_NE(texture->id(), ImTextureID{});
  EXPECT_FALSE(texture->dirty());
  EXPECT_EQ(picture->state().rect.size().x, 8.0f);

  texture->set_image(Image::filled(16, 16, 0x00ff00ff));
  EXPECT_TRUE(texture->dirty());
  ui.frame(2);
  EXPECT_FALSE(texture->dirty());
  EXPECT_EQ(picture->state().rect.size().x, 16.0f);

  // Its storage follows the image's size back down; an image of the same size, set or copied
  // into the pixels it holds, reuses it.
  const auto centre_of_picture = [&] {
    const Image shot = ui.screenshot();
    const ImVec2 at = picture->state().rect.center();
    const std::size_t i =
        (static_cast<std::size_t>(at.y) * shot.width + static_cast<int>(at.x)) * 4;
    return std::vector<std::uint8_t>(shot.rgba.begin() + i, shot.rgba.begin() + i + 3);
  };
  const Image blue = Image::filled(8, 4, 0x0000ffff), yellow = Image::filled(8, 4, 0xffff00ff);
  texture->set_image(blue);
  ui.frame(2);
  EXPECT_EQ(picture->state().rect.size().x, 8.0f);
  EXPECT_EQ(centre_of_picture(),
            std::vector<std::uint8_t>(blue.rgba.begin(), blue.rgba.begin() + 3));
  texture->copy_image(yellow);
  EXPECT_TRUE(texture->dirty());
  ui.frame(2);
  EXPECT_EQ(centre_of_picture(),
            std::vector<std::uint8_t>(yellow.rgba.begin(), yellow.rgba.begin() + 3));
}

// A software renderer spends tens of milliseconds on a window's redraw: a frame that would draw
// the picture on screen again renders nothing, unless what it samples changed.
TEST_F(UiTest, AFrameShowingThePictureOnScreenRendersNothingButANewTextureImageShows) {
  auto window = add_window(ui.root(), "Pictures", {10, 10});
  auto texture = Texture::create(Image::filled(16, 16, 0xff0000ff));
  auto picture = window->add<ImageItem>(texture);
  ui.frame(2);
  const auto centre_of_picture = [&](const Image& shot) {
    const ImVec2 at = picture->state().rect.center();
    const std::size_t i =
        (static_cast<std::size_t>(at.y) * shot.width + static_cast<int>(at.x)) * 4;
    return std::vector<std::uint8_t>(shot.rgba.begin() + i, shot.rgba.begin() + i + 3);
  };
  const auto rgb_of = [](std::uint32_t rgba) {
    const Image one = Image::filled(1, 1, rgba);
    return std::vector<std::uint8_t>(one.rgba.begin(), one.rgba.begin() + 3);
  };
  EXPECT_EQ(centre_of_picture(ui.screenshot()), rgb_of(0xff0000ff));

  core::span_trace::start();
  ui.frame(3);
  const auto spans = core::span_trace::stop();
  EXPECT_EQ(std::count_if(spans.begin(), spans.end(),
                          [](const auto& span) { return span.name == "render draw data"; }),
            0);

  texture->set_image(Image::filled(16, 16, 0x00ff00ff));  // the same size: the same draw data
  ui.frame();
  EXPECT_EQ(centre_of_picture(ui.screenshot()), rgb_of(0x00ff00ff));
}

TEST_F(UiTest, ValueWidgetsWriteTheUsersEditBack) {
  auto window = add_window(ui.root(), "Values", {10, 10}, {400, 400});
  auto check = window->add<Checkbox>("Show grid");
  auto slider = window->add<Number<float>>("Gain", NumberStyle::slider);
  slider->min_value = 0;
  slider->max_value = 10;
  slider->width = 200;
  auto combo = window->add<Combo>(std::vector<std::string>{"Linear", "Log"}, "Scale");
  combo->value = "Linear";
  int callbacks = 0;
  for (Item* item : std::initializer_list<Item*>{check.get(), slider.get(), combo.get()})
    item->hooks.callback.add([&](Item&) { ++callbacks; });
  ui.frame(2);

  ui.click(*check);
  EXPECT_TRUE(check->value);

  const Rect track = slider->state().rect;
  ui.click({track.min.x + 150, track.center().y});  // 3/4 along the 200-pixel track
  EXPECT_NEAR(slider->value, 7.5f, 0.5f);

  ui.click(*combo);
  ui.frame();
  ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1) << "the combo's list is open";
  ui.click(
      {combo->state().rect.min.x + 20, combo->state().rect.max.y + 2 * ImGui::GetFrameHeight()});
  EXPECT_EQ(combo->value, "Log");
  EXPECT_EQ(callbacks, 3);
}

TEST_F(UiTest, CollapsingHeaderReportsTogglesAndShowsItsChildrenWhenOpen) {
  auto window = add_window(ui.root(), "Files", {10, 10});
  auto header = window->add<CollapsingHeader>("run1.csv");
  auto row = header->add<Text>("Voltage");
  std::vector<std::string> events;
  header->hooks.toggled_open.add([&](Item&) { events.push_back("open"); });
  header->hooks.toggled_closed.add([&](Item&) { events.push_back("closed"); });
  ui.frame(2);
  EXPECT_FALSE(row->state().visible);

  ui.click(*header);
  EXPECT_TRUE(header->open);
  EXPECT_TRUE(row->state().visible);
  ui.click(*header);
  EXPECT_FALSE(header->open);

  header->open = true;  // by code: shown, no hook
  ui.frame(2);
  EXPECT_TRUE(row->state().visible);
  EXPECT_THAT(events, testing::ElementsAre("open", "closed"));
}

TEST_F(UiTest, EscapeClosesAnOpenMenuOrPopup) {
  auto main = ui.root().add<Window>("Main");
  main->primary = true;
  auto menu = main->add<MenuBar>()->add<Menu>("File");
  menu->add<MenuItem>("Open");
  auto area = main->add<Button>("Right-click me");
  auto popup = main->add<Popup>("menu");
  popup->add<Selectable>("Rename");
  int closed = 0;
  popup->hooks.close.add([&](Item&) { ++closed; });
  ui.frame(2);

  ui.click(*menu);
  ui.frame();
  ASSERT_TRUE(menu->is_open());
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame();
  EXPECT_FALSE(menu->is_open());

  popup->open();
  ui.frame(2);
  ASSERT_TRUE(popup->is_open());
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame();
  EXPECT_FALSE(popup->is_open());
  EXPECT_EQ(closed, 1);
}

TEST_F(UiTest, PopupOpensAtThePointerAndClosesOnAClickOutside) {
  auto window = add_window(ui.root(), "Context", {10, 10}, {400, 300});
  auto area = window->add<Button>("Right-click me");
  auto popup = window->add<Popup>("menu");
  auto entry = popup->add<Selectable>("Rename");
  int closed = 0;
  popup->hooks.close.add([&](Item&) { ++closed; });
  area->hooks.click.add([&](Item&, MouseButton b) {
    if (b == MouseButton::right) popup->open();
  });
  ui.frame(2);

  ui.click(*area, MouseButton::right);
  ui.frame();
  EXPECT_TRUE(popup->is_open());
  EXPECT_TRUE(entry->state().visible);

  ui.click({390, 290});
  EXPECT_FALSE(popup->is_open());
  EXPECT_EQ(closed, 1);
}

TEST_F(UiTest, TableRowsPlaceTheirCellsInColumns) {
  auto window = add_window(ui.root(), "Stats", {10, 10}, {500, 300});
  auto table =
      window->add<Table>(std::vector<TableColumn>{{"Signal", 0, true}, {"Mean", 80}}, "stats");
  std::vector<std::shared_ptr<Selectable>> names;
  for (const char* signal : {"V1", "V2"}) {
    auto row = table->add<TableRow>();
    names.push_back(row->add<Selectable>(signal));
    row->add<Text>("1.0");
  }
  int picked = 0;
  names[1]->hooks.callback.add([&](Item&) { ++picked; });
  ui.frame(2);

  auto mean = std::dynamic_pointer_cast<TableRow>(table->children()[0])->children()[1];
  EXPECT_GT(mean->state().rect.min.x, names[0]->state().rect.min.x);
  EXPECT_GT(names[1]->state().rect.min.y, names[0]->state().rect.min.y);
  ui.click(*names[1]);
  EXPECT_EQ(picked, 1);
  EXPECT_TRUE(names[1]->value);
}

TEST_F(UiTest, ResizeHookReportsTheNewSize) {
  auto window = add_window(ui.root(), "Sized", {10, 10}, {200, 100});
  std::vector<ImVec2> sizes;
  window->hooks.resize.add([&](Item&, ImVec2 size) { sizes.push_back(size); });
  ui.frame(2);
  window->set_size({300, 150});
  ui.frame(2);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].x, 300.0f);
  EXPECT_EQ(sizes[0].y, 150.0f);
}

TEST_F(UiTest, ViewportKeepsItsMinimumWidth) {
  ui.viewport().set_min_width(400);
  ui.viewport().set_size({200, 300});
  glfwWaitEventsTimeout(0.2);
  ui.frame();
  EXPECT_GE(ui.viewport().size().x, 400.0f);
  ui.viewport().set_title("Trazzo - run1.csv");
  EXPECT_EQ(ui.viewport().title(), "Trazzo - run1.csv");
}

TEST_F(UiTest, InterfaceScaleScalesTheStyle) {
  const float padding = ImGui::GetStyle().FramePadding.x;
  ui.viewport().set_scale(2.0f);
  ui.frame();
  EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, padding * 2.0f);
}

TEST_F(UiTest, HoveredItemShowsItsCursor) {
  auto window = add_window(ui.root(), "Demo", {20, 20});
  auto corner = window->add<Button>("Corner");
  corner->hover_cursor = ImGuiMouseCursor_ResizeNWSE;
  ui.frame(2);
  ui.move_mouse(corner->state().rect.center());
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeNWSE);
  ui.move_mouse({700, 500});
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
}

TEST_F(UiTest, CloseRequestGoesToTheHook) {
  int requests = 0;
  ui.viewport().hooks.on_close_request = [&] { ++requests; };
  glfwSetWindowShouldClose(ui.viewport().window(), GLFW_FALSE);
  // What the window manager's close button does.
  auto close_callback = glfwSetWindowCloseCallback(ui.viewport().window(), nullptr);
  glfwSetWindowCloseCallback(ui.viewport().window(), close_callback);
  close_callback(ui.viewport().window());
  ui.frame();
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(ui.viewport().closed());
}

// The window's first frame is its settled picture: the tabs of nested tab bars, which Dear ImGui
// shows only from the frame after the one they come in, show in it, and the frames after it
// change nothing. And a tab that comes later brings the frame that shows it at once.
TEST(FirstFrameTest, ShowsNestedTabBarsWholeAndATabThatComesLaterAsksForItsFrame) {
  Context context(ViewportOptions{.title = "first frame", .width = 640, .height = 400});
  Viewport& viewport = context.viewport();
  viewport.wait_for_input = true;
  viewport.set_retrieve_framebuffer(true);
  auto window = viewport.root().add<Window>("Main");
  window->primary = true;
  window->no_title_bar = true;
  auto books = window->add<TabBar>("##books");
  auto plots = books->add<Tab>("Book 1")->add<TabBar>("##plots");
  auto plot = plots->add<Tab>("Plot 1");
  plot->add<Text>("the plot");
  ASSERT_TRUE(context.loop().step());
  const auto first = viewport.framebuffer().image;
  ASSERT_TRUE(first);
  EXPECT_GT(plot->state().rect.width(), 0.0f) << "the inner tab shows in the first frame";
  for (int i = 0; i < 3; ++i) context.loop().step();
  EXPECT_EQ(viewport.framebuffer().image->rgba, first->rgba);

  auto later = plots->add<Tab>("Plot 2");
  context.loop().step();
  EXPECT_FLOAT_EQ(later->state().rect.width(), 0.0f) << "Dear ImGui lays it out first";
  EXPECT_TRUE(viewport.frame_requested()) << "the frame that shows it comes without input";
  context.loop().step();
  EXPECT_GT(later->state().rect.width(), 0.0f);
}

}  // namespace
}  // namespace trazzo::gui
