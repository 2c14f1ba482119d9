// Toast timing rules and titles.

#include <gtest/gtest.h>

#include "gui/toasts.hpp"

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

}  // namespace
}  // namespace trazzo::gui
