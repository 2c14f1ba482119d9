#include "ui/harness/harness.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_internal.h>

namespace trazzo::ui_test {

namespace {

constexpr float frame_seconds = 1.0f / 60.0f;

// An X server without -noreset resets when its last client leaves, and turns away
// connections meanwhile; the next test process then waits a little for it.
std::unique_ptr<gui::Context> open_context(ImVec2 size) {
  const gui::ViewportOptions options{.title = "Trazzo UI test",
                                     .width = static_cast<int>(size.x),
                                     .height = static_cast<int>(size.y)};
  for (int attempt = 1;; ++attempt) {
    try {
      return std::make_unique<gui::Context>(options);
    } catch (const std::runtime_error&) {
      if (attempt == 50) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

}  // namespace

Harness::Harness(ImVec2 size)
    : clock_(core::monotonic_seconds()), context_(open_context(size)), mouse_(-FLT_MAX, -FLT_MAX) {
  viewport().set_input_override([this](ImGuiIO& io) {
    io.DeltaTime = frame_seconds;
    io.MousePos = mouse_;
    for (int b = 0; b < gui::mouse_button_count; ++b) io.MouseDown[b] = buttons_[b];
    if (wheel_ != 0) io.MouseWheel = wheel_;
  });
  frame(2);
}

void Harness::frame(int count) {
  for (int i = 0; i < count; ++i) {
    clock_.advance(frame_seconds);
    context_->loop().step();
  }
}

void Harness::settle(int limit) {
  for (int drawn = 0; drawn < limit; ++drawn) {
    frame();
    if (!context_->queue().has_ready() && !viewport().frame_requested()) return;
  }
  ADD_FAILURE() << "the UI did not settle within " << limit << " frames: each asked for another";
}

void Harness::frames_for(double seconds) {
  const double until = clock_.now() + seconds;
  while (clock_.now() < until) frame();
}

int Harness::idle_frames(int limit) {
  int drawn = 0;
  for (context_->queue().run_pending(); drawn < limit && viewport().wants_frame(); ++drawn) frame();
  return drawn;
}

bool Harness::frames_until(const std::function<bool()>& done, double seconds,
                           std::string_view what) {
  const double limit = std::max(seconds, wait_patience_seconds);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE() << "gave up waiting for " << what << " after " << limit << " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame();
  }
  return true;
}

void Harness::move_mouse(ImVec2 pos) {
  mouse_ = pos;
  frame();
}

void Harness::wheel(float steps) {
  wheel_ = steps;
  frame();
  wheel_ = 0;
  frame();
}

void Harness::mouse_down(gui::MouseButton button) {
  buttons_[static_cast<int>(button)] = true;
  frame();
}

void Harness::move_and_press(ImVec2 pos, gui::MouseButton button) {
  mouse_ = pos;
  buttons_[static_cast<int>(button)] = true;
  frame();
}

void Harness::mouse_up(gui::MouseButton button) {
  buttons_[static_cast<int>(button)] = false;
  frame();
}

void Harness::click(ImVec2 pos, gui::MouseButton button) {
  move_mouse(pos);
  mouse_down(button);
  mouse_up(button);
  frame();
}

void Harness::click(const gui::Item& item, gui::MouseButton button) {
  click(item.state().rect.center(), button);
}

void Harness::drag(ImVec2 from, ImVec2 to, gui::MouseButton button, int steps) {
  move_mouse(from);
  mouse_down(button);
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / steps;
    move_mouse({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
  }
  frame();
  mouse_up(button);
  frame();
}

void Harness::key_down(int glfw_key) {
  ImGui_ImplGlfw_KeyCallback(viewport().window(), glfw_key, 0, GLFW_PRESS, 0);
  frame();
}

void Harness::key_up(int glfw_key) {
  ImGui_ImplGlfw_KeyCallback(viewport().window(), glfw_key, 0, GLFW_RELEASE, 0);
  frame();
}

void Harness::press_key(int glfw_key) {
  key_down(glfw_key);
  key_up(glfw_key);
}

void Harness::tap_keys(std::initializer_list<int> glfw_keys) {
  for (int key : glfw_keys) ImGui_ImplGlfw_KeyCallback(viewport().window(), key, 0, GLFW_PRESS, 0);
  for (auto it = std::rbegin(glfw_keys); it != std::rend(glfw_keys); ++it)
    ImGui_ImplGlfw_KeyCallback(viewport().window(), *it, 0, GLFW_RELEASE, 0);
  frame();
}

void Harness::type_text(std::string_view text) {
  for (unsigned char c : text) ImGui_ImplGlfw_CharCallback(viewport().window(), c);
  frame();
}

void Harness::drop_files(gui::FileList paths, ImVec2 pos) {
  move_mouse(pos);
  viewport().drop_files(std::move(paths));
  frame(2);
}

std::vector<std::string> Harness::shown_tooltips() const {
  std::vector<std::string> names;
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (window->Active && (window->Flags & ImGuiWindowFlags_Tooltip))
      names.emplace_back(window->Name);
  return names;
}

gui::Image Harness::screenshot() {
  // Only a frame: the queue stays as it is, so a failed test's leftovers never run.
  viewport().set_retrieve_framebuffer(true);
  viewport().render_frame();
  viewport().set_retrieve_framebuffer(false);
  auto shot = viewport().framebuffer();
  return shot.image ? *shot.image : gui::Image{};
}

std::filesystem::path Harness::save_screenshot(const std::string& name) {
  return save_image(screenshot(), name);
}

std::filesystem::path Harness::save_image(const gui::Image& image, const std::string& name) {
  std::filesystem::path dir = TRAZZO_UI_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  auto path = dir / (name + ".png");
  if (!gui::write_png(image, path)) return {};
  return path;
}

void UiTest::TearDown() {
  if (!HasFailure()) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto path = ui.save_screenshot(std::string(info->test_suite_name()) + "." + info->name());
  std::cerr << "Screenshot of the failed test: " << path.string() << "\n";
}

}  // namespace trazzo::ui_test
