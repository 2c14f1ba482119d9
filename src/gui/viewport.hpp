#pragma once
// The viewport: the program's one OS window, its OpenGL 3.3 context and Dear ImGui with
// the GLFW and OpenGL 3 backends. It draws the item tree rooted at root() every frame.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/cursors.hpp"
#include "gui/frame_hooks.hpp"
#include "gui/image.hpp"
#include "gui/item.hpp"
#include "gui/kept_picture.hpp"

struct GLFWwindow;

namespace trazzo::gui {

struct ViewportOptions {
  std::string title = "Trazzo";
  int width = 1280;
  int height = 800;
  int min_width = 400;
  bool visible = true;
};

// Where the time of the last frame went, and how much it drew.
struct FrameMetrics {
  std::uint64_t frame = 0;
  double events_s = 0;
  double rendering_s = 0;
  double presenting_s = 0;
  int vertices = 0;
  int indices = 0;
  int windows = 0;
  // Drawn only to finish settling the frame before (a layout placed from sizes that changed in
  // it, a window appearing): no input came and no item changed in between.
  bool settles = false;
  double reading_back_s = 0;  // of rendering_s: the copy of the rendered frame, when retrieved
};

// One presented frame read back; each new frame replaces the image whole.
struct Framebuffer {
  std::shared_ptr<const Image> image;
  std::uint64_t frame = 0;
};

struct ViewportHooks {
  std::function<void()> on_close_request;  // unset: the close button closes
  std::function<void(ImVec2)> resize;
  std::function<void()> render;                    // once per drawn frame, after the items
  std::function<void(const KeyEvent&)> key_press;  // every key press of the frame
  std::function<void(const DropData&)> drop;       // an OS drop no item took
  std::function<void(float dpi)> dpi_changed;
};

class Viewport {
 public:
  explicit Viewport(const ViewportOptions& options);
  ~Viewport();
  Viewport(const Viewport&) = delete;
  Viewport& operator=(const Viewport&) = delete;

  GLFWwindow* window() const { return window_; }
  Item& root() { return *root_; }
  std::shared_ptr<Theme> theme;
  ViewportHooks hooks;
  // What runs around the frame loop's passes and frames.
  FrameHookList& frame_hooks() { return frame_hooks_; }
  // Draw only when input or a wake came, instead of every frame period.
  bool wait_for_input = false;

  const std::string& title() const { return title_; }
  void set_title(std::string title);
  int min_width() const { return min_width_; }
  void set_min_width(int width);
  ImVec2 size() const;
  void set_size(ImVec2 size);
  ImVec2 pos() const;  // the window's top left corner on the desktop
  void set_pos(ImVec2 pos);
  // The monitor's content scale (1 on a 96-dpi screen) and the user's interface scale.
  float dpi() const { return dpi_; }
  float scale() const { return scale_; }
  void set_scale(float scale);

  // Draws and presents one frame; false when nothing was drawn (closed or minimised).
  bool render_frame();
  std::uint64_t frame_count() const { return frame_count_.load(); }
  FrameMetrics metrics() const;

  // Takes the window system's input, waiting up to `timeout_s` for some (0: a poll).
  // Returns whether a frame is wanted: input or a wake came, or wait_for_input is off.
  bool wait_events(double timeout_s);
  // Any thread: asks for frames when waiting for input.
  void request_frames(int count);
  // Any thread: asks for a frame drawn after what the caller posted to the UI queue before has
  // run (ui::wake). A wake from another thread is served only by a frame whose drain of the
  // queue began after it, so that one coming just before a frame is drawn, its work run after
  // that frame, is never merged into that frame's request.
  void wake();
  // UI thread, the frame loop just before it drains the queue ahead of a frame: the wakes
  // counted so far are served by that frame.
  void queue_drain_begins() { wakes_before_drain_ = wakes_.load(); }
  // UI thread only: a change of the item tree since the last frame wants one too.
  bool wants_frame() const { return !wait_for_input || frame_requested(); }
  // UI thread only: whether a frame was asked for (requested, woken, or by a change of the
  // item tree), whether or not the viewport waits for input.
  bool frame_requested() const;

  // Any thread: switches the read-back of presented frames on or off.
  void set_retrieve_framebuffer(bool on) { retrieve_framebuffer_.store(on); }
  Framebuffer framebuffer() const;
  // Any thread but the UI thread: waits for a frame newer than `after_frame`.
  Framebuffer wait_for_framebuffer(std::uint64_t after_frame,
                                   std::chrono::milliseconds timeout) const;

  bool closed() const { return closed_; }
  void close();

  // What the window system's callbacks call; tests inject input the same way.
  void drop_files(FileList paths);
  void key_event(int key, int action, int mods);
  // Runs after the backends read the window system's input and before Dear ImGui starts
  // the frame: a test sets the pointer and the clock here.
  void set_input_override(std::function<void(ImGuiIO&)> override_input) {
    input_override_ = std::move(override_input);
  }
  Modifiers modifiers() const;

 private:
  void install_callbacks();
  // The window system's input: it asks for frames, and the next frame is no longer only settling.
  void input_arrived();
  void prepare_input(ImGuiIO& io);
  void draw_items();
  void draw_modal_layer();
  void deliver_os_drop();
  // Renders the frame's layers into the window's framebuffer: the under layer from the picture
  // kept of it when that has the rest of `under_print` (its changed own layers drawn again
  // into it first, and when `reads`, steps in it that read the pixels drawn before them, what
  // comes up to the last of them rendered first for them), else anew (and kept, at once when
  // `reads`).
  void render_layers(ImDrawData& under, ImDrawData& over,
                     const std::optional<UnderPrint>& under_print, bool reads, int width,
                     int height, const ImVec4& clear);
  // Reads the rendered frame back once the renderer has finished it; returns the seconds the
  // copy took, apart from the wait.
  double capture_framebuffer(int width, int height);
  // Before the window's first frame: lays its items out in frames that are neither rendered
  // nor shown, until they settle, so that the first frame shown is the settled picture.
  void lay_out_first_frame();
  // The frame being drawn measured an appearing window hidden (Dear ImGui shows it only in the
  // frame after): lays that frame out again, unshown, so that the frame shown has the window.
  void lay_out_appearing_windows();
  void draw_themed_items();
  // The frame just drawn wants the next one `seconds` from now, without input (none: it
  // wants none). A timer whose frame is no longer wanted, or wanted later, draws nothing.
  void want_frame_after(std::optional<double> seconds);
  void update_dpi();
  // What the GLFW backend's new frame sets (display size, time step, mouse), from what the
  // window system last told of the window.
  void new_platform_frame();
  // The window's framebuffer size in pixels.
  std::array<int, 2> framebuffer_size() const;
  ImVec2 pointer_pos();
  bool focused();

  GLFWwindow* window_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  std::shared_ptr<Item> root_;
  std::string title_;
  int min_width_ = 0;
  float dpi_ = 1.0f;
  float scale_ = 1.0f;
  float applied_style_scale_ = 1.0f;
  bool closed_ = false;
  std::unique_ptr<Cursors> cursors_;
  FrameHookList frame_hooks_;
  std::function<void(ImGuiIO&)> input_override_;
  std::array<bool, 512> keys_down_{};
  // Keys pressed since the last frame began, and those of them already released again: a
  // quick tap polled at once is shown to Dear ImGui as down for one frame, then up.
  std::array<bool, 512> pressed_since_frame_{};
  std::array<bool, 512> release_after_frame_{};
  // Where the pointer was when a button went down since the last frame began: a busy frame
  // polls the pointer later, after it may have left the item pressed.
  std::optional<ImVec2> press_pos_;
  std::optional<ImVec2> pointer_event_pos_;  // of the latest motion event, in event order
  // What the window system told of the window, asked again only once an event says it may have
  // changed (none: ask): each question is a round trip to an X server, which a loaded machine
  // answers late.
  mutable std::optional<ImVec2> window_size_;
  mutable std::optional<std::array<int, 2>> framebuffer_size_;
  std::optional<ImVec2> pointer_pos_;
  std::optional<bool> focused_;
  bool content_scale_changed_ = true;
  bool pointer_inside_ = false;
  std::array<bool, IM_ARRAYSIZE(ImGuiIO::MouseDown)> buttons_pressed_{};  // since the last frame
  double last_frame_time_ = 0;                                            // GLFW's clock
  ImVec2 last_size_{0, 0};
  std::uint64_t modal_order_ = 0;
  std::vector<std::uint64_t> last_modal_stack_;

  std::atomic<std::uint64_t> frame_count_{0};
  std::atomic<int> frames_requested_{1};
  std::atomic<std::uint64_t> wakes_{0};   // wake() calls, from any thread
  std::uint64_t wakes_before_drain_ = 0;  // UI thread: counted at the last drain before a frame
  std::uint64_t wakes_served_ = 0;        // UI thread: those the last frame drawn served
  std::atomic<bool> retrieve_framebuffer_{false};
  // The picture the window shows (none: drawn through callbacks), whether the framebuffer
  // image holds it, and whether the window system asked for it again.
  std::optional<std::uint64_t> shown_print_;
  bool shown_captured_ = false;
  KeptPicture kept_picture_;
  std::optional<std::uint64_t> rendered_rest_;  // of the under layer last rendered whole
  bool repaint_ = true;
  double pending_event_time_ = 0;
  bool input_since_frame_ = false;         // since the last frame began
  bool settle_next_ = false;               // the last frame asked for the next one only to settle
  std::optional<double> frame_wanted_at_;  // UI clock
  std::vector<double> frame_timers_;       // pending, by due time

  mutable std::mutex shared_mutex_;  // guards what other threads read
  mutable std::condition_variable framebuffer_cv_;
  FrameMetrics metrics_;
  Framebuffer framebuffer_;
};

}  // namespace trazzo::gui
