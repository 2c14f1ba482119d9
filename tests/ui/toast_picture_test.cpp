// A window at rest under what changes: once the first frame of a toast over it has rendered the
// window again and kept its picture, the frames that show the toast coming in, staying and going
// render only the toast's own pixels over that picture; a counter in its menu bar drawn on a
// layer of its own renders only its own pixels into it when its value changes. Either way the
// picture is the one a whole render draws. Frames that change the window itself keep nothing.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/scope_guard.hpp"
#include "core/span_trace.hpp"
#include "gui/containers.hpp"
#include "gui/menu.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::gui {
namespace {

class ToastPictureTest : public ui_test::UiTest {
 protected:
  ToastPictureTest() {
    toasts().set_services(plain_services());
    toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  }
  ~ToastPictureTest() override {
    toasts().dismiss_all();
    toasts().detach();
  }
  static ToastCenter::Services plain_services() {
    return {core::ui_now, [] { ui::wake(); }, [](const std::string&) {},
            [](std::optional<NotificationKind>) { return ImVec4(1, 0.5f, 0, 1); },
            [] { return ImVec4(1, 1, 1, 1); }};
  }
  // Frames as the program's loop draws them, each after the toasts' pass, until `done`.
  void frames_until(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(ui.frames_until(
        [&] {
          toasts().tick();
          return done();
        },
        5.0, what));
  }
  static std::shared_ptr<Toast> only_toast() {
    const auto all = toasts().toasts();
    return all.size() == 1 ? all.front() : nullptr;
  }
  // Rows of a window that does not change.
  void still_window(std::shared_ptr<Item> menu_bar = nullptr) {
    auto still = ui.root().add<Window>("Still");
    still->set_pos({0, 0});
    still->set_size({800, 600});
    if (menu_bar) still->attach(std::move(menu_bar));
    for (int row = 0; row < 200; ++row)
      still->add<Text>("Row " + std::to_string(row) + " of a window that does not change");
    first_row_ = still->find_as<Text>("Row 0 of a window that does not change");
  }
  // The window rendered whole again as it now stands, after a frame that changed a row.
  Image whole_render() {
    const std::string label = first_row_->label();
    first_row_->set_label(label + " changed");
    ui.frame();
    first_row_->set_label(label);
    ui.settle();
    return ui.screenshot();
  }
  std::shared_ptr<Text> first_row_;
  static long renders(const std::vector<core::span_trace::Span>& spans, const char* name) {
    return std::count_if(spans.begin(), spans.end(),
                         [name](const auto& span) { return span.name == name; });
  }
};

TEST_F(ToastPictureTest, AToastOverAStillWindowRendersOnlyItselfAndLooksAsAWholeRender) {
  still_window();
  ui.settle();
  core::span_trace::start();
  for (int frame = 0; frame < 3; ++frame) {
    first_row_->set_label("Row 0 changed " + std::to_string(frame));
    ui.frame();
  }
  first_row_->set_label("Row 0 of a window that does not change");
  ui.settle();
  auto spans = core::span_trace::stop();
  ASSERT_GT(renders(spans, "render draw data"), 3);
  EXPECT_EQ(renders(spans, "keep picture"), 0) << "frames that change the window keep nothing";

  core::span_trace::start();
  toasts().show("Info", "A message over the still window", std::nullopt, 60.0);
  frames_until(
      [] {
        const auto toast = only_toast();
        return toast && toast->state == ToastState::shown && toast->alpha >= 1.0;
      },
      "the toast in place");
  spans = core::span_trace::stop();
  EXPECT_EQ(renders(spans, "render draw data"), 1) << "the still window is rendered once more";
  EXPECT_EQ(renders(spans, "keep picture"), 1) << "and kept";
  EXPECT_GT(renders(spans, "render windows on top"), 1) << "the toast is, in every frame";
  const Image kept = ui.screenshot();

  // The window rendered whole again under the toast as it now stands: the same picture.
  core::span_trace::start();
  const Image whole = whole_render();
  spans = core::span_trace::stop();
  ASSERT_GT(renders(spans, "render draw data"), 0);
  EXPECT_TRUE(kept.rgba == whole.rgba) << "the kept picture with the toast over it";

  core::span_trace::start();
  toasts().dismiss_all();
  frames_until([] { return toasts().toasts().empty(); }, "the toast gone");
  ui.settle();
  spans = core::span_trace::stop();
  EXPECT_EQ(renders(spans, "render draw data"), 0) << "the toast leaves the window as it was";
}

TEST_F(ToastPictureTest, ANewValueOfACounterOfItsOwnLayerRendersOnlyItsPixelsAgain) {
  auto menu_bar = std::make_shared<MenuBar>();
  menu_bar->add<Menu>("File");
  auto right = menu_bar->add<HorizontalLayout>();
  right->align = HorizontalLayout::Align::right;
  auto counter = right->add<Text>("60 FPS##counter");
  counter->own_layer = true;
  right->add<Spacer>(ImVec2(12, 0));
  still_window(menu_bar);
  // A window drawn after the menu bar lies over part of the counter: it stays over it.
  auto cover = ui.root().add<Window>("Cover");
  cover->no_title_bar = true;
  ui.settle();
  const Rect at = counter->state().rect;
  cover->set_pos({at.max.x - 12, at.min.y - 4});
  cover->set_size({100, 60});
  cover->add<Text>("Over");
  ui.settle();

  struct Value {
    const char* label;
    ImVec4 color;
  };
  const auto show = [&counter, this](const Value& value) {
    counter->set_label(value.label);
    counter->color = value.color;
    ui.frame();
    ui.settle();
  };
  // The first new value after the window was rendered renders it once more, and keeps it.
  const Value first{"0 FPS##counter", ImVec4(1, 1, 1, 1)};
  core::span_trace::start();
  show(first);
  auto spans = core::span_trace::stop();
  EXPECT_EQ(renders(spans, "render draw data"), 1);
  EXPECT_EQ(renders(spans, "keep picture"), 1);

  // Wider, narrower (its old pixels go) and in another colour.
  for (const Value& value : {Value{"118 FPS##counter", ImVec4(0.3f, 0.9f, 0.3f, 1)},
                             Value{"7 FPS##counter", ImVec4(0.9f, 0.3f, 0.3f, 1)},
                             Value{"idle##counter", ImVec4(0.6f, 0.6f, 0.6f, 1)}}) {
    SCOPED_TRACE(value.label);
    show(first);  // the picture kept again since the whole render before
    core::span_trace::start();
    show(value);
    const Image kept = ui.screenshot();
    spans = core::span_trace::stop();
    EXPECT_EQ(renders(spans, "render draw data"), 0) << "the window is not rendered again";
    EXPECT_GT(renders(spans, "render own layers"), 0) << "the counter is";
    core::span_trace::start();
    const Image whole = whole_render();
    spans = core::span_trace::stop();
    ASSERT_GT(renders(spans, "render draw data"), 0);
    EXPECT_TRUE(kept.rgba == whole.rgba) << "the counter drawn into the kept picture";
  }
}

}  // namespace
}  // namespace trazzo::gui
