#pragma once
// Drives the real window for UI tests: frames run one at a time, each moving the UI clock
// (core/clock.hpp) and Dear ImGui's time by one fixed step; the pointer and buttons come
// from the test, keys and drops enter where the window system's callbacks would deliver
// them, and a failing test leaves a screenshot in the build folder.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/scope_guard.hpp"
#include "gui/context.hpp"
#include "gui/item.hpp"
#include "gui/popups.hpp"

namespace trazzo::ui_test {

class Harness {
 public:
  explicit Harness(ImVec2 size = {800, 600});

  gui::Context& context() { return *context_; }
  gui::Viewport& viewport() { return context_->viewport(); }
  gui::Item& root() { return viewport().root(); }

  // One frame: a step of the frame loop (window events, the UI queue, the frame itself, then
  // the events it queued), with the hooks attached to the viewport.
  void frame(int count = 1);
  // Frames until the item layer has delivered its events and nothing is pending: no queued
  // entry waits to run and no further frame was asked for. Fails the test when that takes
  // more than `limit` frames (a press or drag in progress asks for frames all along).
  void settle(int limit = 30);
  // Frames until `seconds` of the UI clock have passed: timers, delays and debounces that
  // are due by then have run.
  void frames_for(double seconds);
  // Frames with short pauses between them, so that workers get on, until `done` holds or
  // `seconds` of real time have passed, and never less than wait_patience_seconds; says
  // whether `done` holds, and fails the test naming `what` when it does not. The limit only
  // ends a test that would otherwise hang: the wait ends as soon as `done` holds, and a
  // machine loaded to several times its cores may need many times what an idle one does.
  bool frames_until(const std::function<bool()>& done, double seconds = 5.0,
                    std::string_view what = "the awaited state");
  static constexpr double wait_patience_seconds = 120.0;
  // The UI clock the frames move: time passes only as frames are drawn (unless a test that
  // drives the program's own loop lets it run in real time).
  core::ManualClock& clock() { return clock_; }

  // Frames as the program's loop draws them without input: only while the viewport wants
  // one, at most `limit`. Returns how many were drawn.
  int idle_frames(int limit = 30);

  void move_mouse(ImVec2 pos);
  void mouse_down(gui::MouseButton button = gui::MouseButton::left);
  void mouse_up(gui::MouseButton button = gui::MouseButton::left);
  // The pointer's move to `pos` and the press after it read by one frame, as a loop that was
  // busy or asleep reads them.
  void move_and_press(ImVec2 pos, gui::MouseButton button = gui::MouseButton::left);
  void click(ImVec2 pos, gui::MouseButton button = gui::MouseButton::left);
  // Clicks the middle of the item as drawn in the last frame.
  void click(const gui::Item& item, gui::MouseButton button = gui::MouseButton::left);
  void drag(ImVec2 from, ImVec2 to, gui::MouseButton button = gui::MouseButton::left,
            int steps = 8);
  // One frame with the wheel turned by `steps` notches (positive: away from the user) where
  // the pointer is, then a frame at rest.
  void wheel(float steps);

  void key_down(int glfw_key);
  void key_up(int glfw_key);
  void press_key(int glfw_key);  // down, a frame, up, a frame
  // Down and up before the next frame, as a quick tap reaches a busy or sleeping loop; keys
  // listed together go down in order and come up in reverse (a chord such as Ctrl+A).
  void tap_key(int glfw_key) { tap_keys({glfw_key}); }
  void tap_keys(std::initializer_list<int> glfw_keys);
  void type_text(std::string_view text);
  // An operating-system file drop at `pos`.
  void drop_files(gui::FileList paths, ImVec2 pos);

  std::shared_ptr<gui::Item> find(std::string_view label) { return root().find(label); }
  template <class T>
  std::shared_ptr<T> find_as(std::string_view label) {
    return root().find_as<T>(label);
  }

  // The Dear ImGui names of the tooltip windows drawn in the last frame.
  std::vector<std::string> shown_tooltips() const;

  // Renders a frame with read-back on and returns it.
  gui::Image screenshot();
  std::filesystem::path save_screenshot(const std::string& name);
  // Saves `image` (a frame the window presented) as the PNG `name` beside the screenshots.
  static std::filesystem::path save_image(const gui::Image& image, const std::string& name);

 private:
  core::ManualClock clock_;
  core::ScopedUiClock installed_clock_{clock_};
  std::unique_ptr<gui::Context> context_;
  ImVec2 mouse_;
  bool buttons_[gui::mouse_button_count] = {};
  float wheel_ = 0;
};

// A test with a fresh window; on failure the last frame is saved as a PNG.
class UiTest : public ::testing::Test {
 protected:
  void TearDown() override;
  Harness ui;

 private:
  // Fixtures let the popups measure their window, which ends with the test.
  core::ScopedOverride<decltype(gui::PopupRegistry::viewport_size)> popup_viewport_size_{
      gui::popup_registry().viewport_size};
};

}  // namespace trazzo::ui_test
