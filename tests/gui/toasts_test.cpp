// Toast timing rules, titles, repeats and the folding of messages that come faster than they
// can be read.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "support/log_capture.hpp"

namespace trazzo::gui {
namespace {

TEST(ToastTiming, DurationGrowsWithLongMessagesUpToSixSeconds) {
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::success, std::string(60, 'x')), 1.5);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::info, std::string(100, 'x')), 2.45);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::info, std::string(61, 'x')), 1.7675);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::error, std::string(200, 'x')), 5.95);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::error, std::string(203, 'x')), 6.0);
  EXPECT_DOUBLE_EQ(default_toast_duration(std::nullopt, ""), 1.75);
  EXPECT_DOUBLE_EQ(default_toast_duration(NotificationKind::warning, ""), 2.5);
  EXPECT_DOUBLE_EQ(ease_out_cubic(0.25), 0.578125);
  EXPECT_DOUBLE_EQ(ease_in_cubic(0.75), 0.421875);
}

TEST(ToastTitle, ShowsTheCountAndTheCopyFlash) {
  Toast toast;
  toast.title = "Error";
  EXPECT_EQ(toast.title_text(), "Error");
  toast.count = 3;
  EXPECT_EQ(toast.title_text(), "Error  \u00d73");
  toast.copy_flash = 0.5;
  EXPECT_EQ(toast.title_text(), "Copied to clipboard");
}

TEST(ToastRepeat, ARepeatOfAToastAskedToCloseKeepsItOnScreen) {
  ToastCenter center;  // not attached: toasts only queue up, as before the first frame
  center.show("Info", "Saved");
  center.dismiss_all();
  center.show("Info", "Saved");
  const auto toasts = center.toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]->count, 2);
  EXPECT_FALSE(toasts[0]->close_requested);
}

// A centre attached to a window that has not drawn yet: its toasts wait to be drawn, as toasts
// do that come between two frames, on a clock the test moves.
struct WaitingCentre {
  explicit WaitingCentre(bool attached = true) {
    ToastCenter::Services services;
    services.clock = [this] { return now; };
    services.accent = [](std::optional<NotificationKind>) { return ImVec4(1, 1, 1, 1); };
    services.text_color = [] { return ImVec4(1, 1, 1, 1); };
    center.set_services(std::move(services));
    if (attached) center.attach(*window, [] { return 1280.0f; });
  }
  // "Step <from>" to "Step <to - 1>", one every 16 ms.
  void show_steps(int from, int to) {
    for (int k = from; k < to; ++k) {
      center.show("Info", "Step " + std::to_string(k), NotificationKind::info);
      now += 0.016;
    }
  }
  // (message, count) of each toast, oldest first.
  std::vector<std::pair<std::string, int>> stack() const {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& t : center.toasts()) out.emplace_back(t->message, t->count);
    return out;
  }

  double now = 100.0;
  ScopedUiQueue ui_thread;  // the items are made on this thread
  std::shared_ptr<Group> window = std::make_shared<Group>("window");
  ToastCenter center;
  test::LogCapture log{"NOTIFICATION"};
};

TEST(ToastFolding, FiveMessagesWaitingFoldTheNextIntoTheNewestWhichCountsIt) {
  WaitingCentre c;
  c.show_steps(0, 5);
  EXPECT_EQ(c.stack().size(), 5u);
  EXPECT_TRUE(c.log.lines().empty()) << "each has a toast of its own";
  c.show_steps(5, 40);
  EXPECT_EQ(c.stack(),
            (std::vector<std::pair<std::string, int>>{
                {"Step 0", 1}, {"Step 1", 1}, {"Step 2", 1}, {"Step 3", 1}, {"Step 4", 36}}));
  const auto lines = c.log.lines();
  ASSERT_EQ(lines.size(), 35u) << "the texts without a toast of their own";
  EXPECT_EQ(lines.front(), "info Info: Step 5");
  EXPECT_EQ(lines.back(), "info Info: Step 39");
}

TEST(ToastFolding, WhatIsNoPartOfAFloodOfItsTitleKeepsItsOwnToast) {
  struct Case {
    const char* name;
    bool attached;
    double pause;  // seconds between the five and what follows
    std::function<void(ToastCenter&)> then;
    std::vector<std::pair<std::string, int>> last_two;  // (message, count), oldest first
    std::size_t logged;
  };
  const Case cases[] = {
      {"another title",
       true,
       0.0,
       [](ToastCenter& t) { t.show("Warning", "Disk", NotificationKind::warning); },
       {{"Step 4", 1}, {"Disk", 1}},
       0},
      {"a repeat of a text on screen bumps its toast",
       true,
       0.0,
       [](ToastCenter& t) { t.show("Info", "Step 3", NotificationKind::info); },
       {{"Step 3", 2}, {"Step 4", 1}},
       0},
      // Its sender wrote it to the log already.
      {"an error folded into the newest error is not logged again",
       true,
       0.0,
       [](ToastCenter& t) {
         t.show("Error", "E0", NotificationKind::error);
         t.show("Error", "E1", NotificationKind::error);
       },
       {{"Step 4", 1}, {"E0", 2}},
       0},
      {"a message that comes once the newest could be read",
       true,
       1.0,
       [](ToastCenter& t) { t.show("Info", "Later", NotificationKind::info); },
       {{"Step 4", 1}, {"Later", 1}},
       0},
      // Until a window draws them, toasts only queue up.
      {"no window yet",
       false,
       0.0,
       [](ToastCenter& t) { t.show("Info", "Step 5", NotificationKind::info); },
       {{"Step 4", 1}, {"Step 5", 1}},
       0},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    WaitingCentre c(test_case.attached);
    c.show_steps(0, 5);
    c.now += test_case.pause;
    test_case.then(c.center);
    const auto stack = c.stack();
    ASSERT_GE(stack.size(), 2u);
    EXPECT_EQ(std::vector(stack.end() - 2, stack.end()), test_case.last_two);
    EXPECT_EQ(c.log.lines().size(), test_case.logged);
  }
}

}  // namespace
}  // namespace trazzo::gui
