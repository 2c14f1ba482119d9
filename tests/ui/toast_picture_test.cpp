// A toast over a window at rest: the frames that show it coming in, staying and going render
// only the toast's own pixels over the picture kept of the window, and that picture is the
// one a whole render draws.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/scope_guard.hpp"
#include "core/span_trace.hpp"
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
  static long renders(const std::vector<core::span_trace::Span>& spans, const char* name) {
    return std::count_if(spans.begin(), spans.end(),
                         [name](const auto& span) { return span.name == name; });
  }
};

TEST_F(ToastPictureTest, AToastOverAStillWindowRendersOnlyItselfAndLooksAsAWholeRender) {
  auto still = ui.root().add<Window>("Still");
  still->set_pos({0, 0});
  still->set_size({800, 600});
  for (int row = 0; row < 200; ++row)
    still->add<Text>("Row " + std::to_string(row) + " of a window that does not change");
  ui.settle();

  core::span_trace::start();
  toasts().show("Info", "A message over the still window", std::nullopt, 60.0);
  frames_until(
      [] {
        const auto toast = only_toast();
        return toast && toast->state == ToastState::shown && toast->alpha >= 1.0;
      },
      "the toast in place");
  auto spans = core::span_trace::stop();
  EXPECT_EQ(renders(spans, "render draw data"), 0) << "the still window is not rendered again";
  EXPECT_GT(renders(spans, "render windows on top"), 0) << "the toast is";
  const Image kept = ui.screenshot();

  // The window rendered whole again under the toast as it now stands: the same picture.
  core::span_trace::start();
  still->set_show(false);
  ui.frame();
  still->set_show(true);
  ui.settle();
  const Image whole = ui.screenshot();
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

}  // namespace
}  // namespace trazzo::gui
