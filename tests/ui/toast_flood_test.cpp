// A flood of messages from an add-on in the program's window: what comes faster than it can be
// read folds into the newest toast, which counts it, the texts that got no toast of their own go
// to the log, and the window goes on drawing the flood while it lasts.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addons/runner.hpp"
#include "core/logging.hpp"
#include "gui/toasts.hpp"
#include "gui/widgets.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/program_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

class ToastFloodTest : public ProgramWindowTest {
 protected:
  test::ScopedPreferences preferences_{{"experimental_features_enabled", true}};
  ToastFloodTest()
      : observer_([this](const core::LogRecord& record) {
          std::lock_guard lock(mutex_);
          log_.emplace(record.message);
        }) {
    show_program_window();
  }

  bool logged(const std::string& text) {
    std::lock_guard lock(mutex_);
    return log_.contains(text);
  }
  // The number in the add-on's last printed line, "posted N".
  std::optional<int> posted() {
    std::lock_guard lock(mutex_);
    const std::string prefix = "Add-on 'Flood' printed: posted ";
    for (const auto& line : log_)
      if (line.starts_with(prefix)) return std::stoi(line.substr(prefix.size()));
    return std::nullopt;
  }

  std::mutex mutex_;
  std::set<std::string> log_;
  core::ScopedLogObserver observer_;
};

// The count a toast's title shows as drawn ("Info  ×12"): 1 without one.
int drawn_count(const gui::Toast& toast) {
  if (!toast.title_item) return 0;
  const std::string& title = toast.title_item->label();
  const std::string sign = "  \u00d7";
  const auto at = title.find(sign);
  return at == std::string::npos ? 1 : std::stoi(title.substr(at + sign.size()));
}

TEST_F(ToastFloodTest, AFloodFoldsIntoOneCountingToastWhileTheWindowDrawsOn) {
  const std::filesystem::path stop = home.path() / "stop";
  const std::filesystem::path script = home.path() / "flood.py";
  std::ofstream(script) << "ADDON_NAME = 'Flood'\n"
                           "import os, time\n"
                           "def run(vexo):\n"
                           "    k = 0\n"
                           "    while not os.path.exists(r'"
                        << stop.string()
                        << "'):\n"
                           "        vexo.ui.notify('Step %d of the flood' % k)\n"
                           "        k += 1\n"
                           "        time.sleep(0.016)\n"
                           "    print('posted %d' % k)\n";
  std::set<std::string> own_toast;  // texts that got a toast of their own
  std::size_t most_toasts = 0;      // while the flood goes on
  bool flooding = true;
  std::shared_ptr<gui::Toast> counting;
  // The flood's toasts; earlier tests of the program's window may leave theirs.
  const auto watch = [&] {
    std::vector<std::shared_ptr<gui::Toast>> toasts;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message.starts_with("Step ")) toasts.push_back(toast);
    if (flooding) most_toasts = std::max(most_toasts, toasts.size());
    for (const auto& toast : toasts) {
      own_toast.insert(toast->message);
      if (drawn_count(*toast) > (counting ? drawn_count(*counting) : 1)) counting = toast;
    }
  };
  addons::run_addon(script);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        watch();
        return counting && drawn_count(*counting) >= 10;
      },
      30, "a toast that counts the flood"));
  // Later frames, drawn while the flood goes on, show the count going up on the same toast.
  const int seen = drawn_count(*counting);
  const auto same = counting;
  ASSERT_TRUE(ui.frames_until(
      [&] {
        watch();
        return drawn_count(*same) >= seen + 10;
      },
      30, "the count to go on"));
  EXPECT_EQ(counting, same) << "one toast counts the flood";
  EXPECT_EQ(same->title_item->label().substr(0, 4), "Info");
  flooding = false;
  std::ofstream(stop).put('\n');
  ASSERT_TRUE(ui.frames_until(
      [&] {
        watch();
        return posted().has_value();
      },
      30, "the add-on to end"));
  EXPECT_LE(most_toasts, static_cast<std::size_t>(gui::ToastLayout::max_visible))
      << "a flood pushes no toast out before it could be read";
  // Nothing is lost: each text got its own toast or went to the log.
  for (int k = 0; k < *posted(); ++k) {
    const std::string text = "Step " + std::to_string(k) + " of the flood";
    EXPECT_TRUE(own_toast.contains(text) || logged("Info: " + text)) << text;
  }
}

}  // namespace
}  // namespace trazzo::ui_test
