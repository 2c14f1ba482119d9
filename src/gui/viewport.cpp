#include "gui/viewport.hpp"
#include "gui/gl.hpp"
#include "gui/window_icon.hpp"

#include <algorithm>
#include <cfloat>
#include <stdexcept>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "core/clock.hpp"
#include "core/span_trace.hpp"
#include "core/utf8_path.hpp"
#include "gui/fonts.hpp"
#include "gui/frame_context.hpp"
#include "gui/frame_rendering.hpp"
#include "gui/picture_print.hpp"
#include "gui/texture.hpp"
#include "gui/ui_queue.hpp"
#include "gui/window.hpp"

namespace trazzo::gui {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Dear ImGui measures an appearing auto-sized window (a tooltip, popup or menu) hidden in its
// first frame: the next frame shows it. A window placed wholly outside the display (a toast
// measured out of sight) would show nothing in that frame either: laying the frame out again
// for it would only draw every other window once more.
bool measures_hidden(const ImGuiContext& context) {
  const ImVec2 display = context.IO.DisplaySize;
  return std::any_of(
      context.Windows.begin(), context.Windows.end(), [display](const ImGuiWindow* w) {
        const bool out_of_sight = w->Pos.x + w->Size.x <= 0 || w->Pos.y + w->Size.y <= 0 ||
                                  w->Pos.x >= display.x || w->Pos.y >= display.y;
        return w->Active && w->Appearing && w->Hidden && !out_of_sight;
      });
}

Viewport& self(GLFWwindow* window) {
  return *static_cast<Viewport*>(glfwGetWindowUserPointer(window));
}

// Input settles over a few frames (hover, then press, then the widgets' reaction).
constexpr int frames_after_input = 3;
// How often a text field under the keyboard is drawn while nothing happens: its cursor blinks.
constexpr double cursor_blink_s = 0.4;
// Timed frames wanted within this of each other are one.
constexpr double timer_tolerance_s = 0.005;
// A whole frame whose under layer took this long to hand to the renderer is kept at once: a
// software renderer works through the vertices of many live lines on this thread in that time
// and then takes about as long again for their pixels, all of which a pointer move after it
// would render again, while the copy costs a millisecond or two. Other frames take a fraction of
// this, and so does any frame on a GPU.
constexpr double costly_render_s = 0.005;

}  // namespace

Viewport::Viewport(const ViewportOptions& options) : title_(options.title) {
  TRAZZO_ASSERT_UI_THREAD();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
  window_ = glfwCreateWindow(options.width, options.height, title_.c_str(), nullptr, nullptr);
  if (!window_) throw std::runtime_error("could not open a window with OpenGL 3.3");
  glfwMakeContextCurrent(window_);
  try {
    load_gl_functions();
  } catch (const std::exception&) {
    glfwDestroyWindow(window_);
    throw;
  }
  glfwSwapInterval(0);  // the frame loop paces itself
  glfwSetWindowUserPointer(window_, this);
  set_window_icon(window_);
  install_callbacks();  // before the backend, which chains to ours

  IMGUI_CHECKVERSION();
  imgui_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
  ImGui_ImplGlfw_InitForOpenGL(window_, true);
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(imgui_);
    glfwDestroyWindow(window_);
    throw std::runtime_error("the OpenGL 3 renderer could not start");
  }
  cursors_ = std::make_unique<Cursors>();
  root_ = std::make_shared<Group>("viewport");
  set_min_width(options.min_width);
  update_dpi();
}

Viewport::~Viewport() {
  context_closing();
  root_.reset();
  detail::frame_context() = {};  // a drag in progress holds its source item
  glfwMakeContextCurrent(window_);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  release_font_bytes();
  ImGui::DestroyContext(imgui_);
  kept_picture_.release();
  delete_names_after_frame();
  Texture::forget_gpu_objects();
  cursors_.reset();
  glfwDestroyWindow(window_);
}

void Viewport::install_callbacks() {
  glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int) {
    Viewport& viewport = self(w);
    // Held down for the next frame even when released before it: a quick click is not lost.
    if (action == GLFW_PRESS && button >= 0 &&
        button < static_cast<int>(viewport.buttons_pressed_.size()))
      viewport.buttons_pressed_[button] = true;
    if (action == GLFW_PRESS && !viewport.press_pos_) {
      // The motion events before this press tell where it happened; asking the window system
      // now would give where the pointer is by the time the events are read.
      if (viewport.pointer_event_pos_) {
        viewport.press_pos_ = viewport.pointer_event_pos_;
      } else {
        double x = 0, y = 0;
        glfwGetCursorPos(w, &x, &y);
        viewport.press_pos_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
      }
    }
    viewport.input_arrived();
  });
  glfwSetScrollCallback(window_, [](GLFWwindow* w, double, double) { self(w).input_arrived(); });
  glfwSetCharCallback(window_, [](GLFWwindow* w, unsigned) { self(w).input_arrived(); });
  glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) {
    Viewport& viewport = self(w);
    viewport.pointer_event_pos_ = viewport.pointer_pos_ =
        ImVec2(static_cast<float>(x), static_cast<float>(y));
    viewport.input_arrived();
  });
  glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int entered) {
    Viewport& viewport = self(w);
    viewport.pointer_inside_ = entered != 0;
    viewport.pointer_pos_.reset();
    viewport.input_arrived();
  });
  glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int) {
    Viewport& viewport = self(w);
    viewport.focused_.reset();
    viewport.pointer_pos_.reset();  // a focused window follows the pointer outside it too
    viewport.input_arrived();
  });
  glfwSetWindowPosCallback(window_, [](GLFWwindow* w, int, int) {
    self(w).pointer_pos_.reset();  // the pointer stood still, the window moved under it
  });
  glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) {
    self(w).repaint_ = true;  // the window system lost the pixels shown
    self(w).input_arrived();
  });
  glfwSetWindowSizeCallback(window_, [](GLFWwindow* w, int, int) {
    self(w).window_size_.reset();
    self(w).input_arrived();
  });
  glfwSetFramebufferSizeCallback(
      window_, [](GLFWwindow* w, int, int) { self(w).framebuffer_size_.reset(); });
  glfwSetWindowContentScaleCallback(window_, [](GLFWwindow* w, float, float) {
    self(w).content_scale_changed_ = true;
    self(w).request_frames(1);
  });
  glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int, int action, int mods) {
    self(w).key_event(key, action, mods);
  });
  glfwSetDropCallback(window_, [](GLFWwindow* w, int count, const char** paths) {
    FileList files;  // GLFW names dropped files in UTF-8 on every system
    for (int i = 0; i < count; ++i) files.push_back(core::path_from_utf8(paths[i]));
    self(w).drop_files(std::move(files));
  });
  glfwSetWindowCloseCallback(window_, [](GLFWwindow* w) {
    glfwSetWindowShouldClose(w, GLFW_FALSE);
    Viewport& viewport = self(w);
    if (viewport.hooks.on_close_request)
      ui::post(viewport.hooks.on_close_request, "on_close_request");
    else
      viewport.close();
  });
}

void Viewport::set_title(std::string title) {
  TRAZZO_ASSERT_UI_THREAD();
  title_ = std::move(title);
  glfwSetWindowTitle(window_, title_.c_str());
}

void Viewport::set_min_width(int width) {
  TRAZZO_ASSERT_UI_THREAD();
  min_width_ = std::max(width, 1);
  glfwSetWindowSizeLimits(window_, min_width_, GLFW_DONT_CARE, GLFW_DONT_CARE, GLFW_DONT_CARE);
}

ImVec2 Viewport::size() const {
  if (!window_size_) {
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    window_size_ = ImVec2(static_cast<float>(w), static_cast<float>(h));
  }
  return *window_size_;
}

std::array<int, 2> Viewport::framebuffer_size() const {
  if (!framebuffer_size_) {
    std::array<int, 2> size{};
    glfwGetFramebufferSize(window_, &size[0], &size[1]);
    framebuffer_size_ = size;
  }
  return *framebuffer_size_;
}

ImVec2 Viewport::pointer_pos() {
  if (!pointer_pos_) {
    double x = 0, y = 0;
    glfwGetCursorPos(window_, &x, &y);
    pointer_pos_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
  }
  return *pointer_pos_;
}

bool Viewport::focused() {
  if (!focused_) focused_ = glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0;
  return *focused_;
}

void Viewport::set_size(ImVec2 size) {
  TRAZZO_ASSERT_UI_THREAD();
  glfwSetWindowSize(window_, std::max(static_cast<int>(size.x), min_width_),
                    std::max(static_cast<int>(size.y), 1));
  // Asked again: a window manager may give another size than the one asked for.
  window_size_.reset();
  framebuffer_size_.reset();
}

ImVec2 Viewport::pos() const {
  int x = 0, y = 0;
  glfwGetWindowPos(window_, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

void Viewport::set_pos(ImVec2 pos) {
  TRAZZO_ASSERT_UI_THREAD();
  glfwSetWindowPos(window_, static_cast<int>(pos.x), static_cast<int>(pos.y));
}

void Viewport::set_scale(float scale) {
  TRAZZO_ASSERT_UI_THREAD();
  scale_ = std::clamp(scale, 0.25f, 8.0f);
  request_frames(1);
}

void Viewport::update_dpi() {
  float x = dpi_, y = dpi_;
  if (std::exchange(content_scale_changed_, false)) glfwGetWindowContentScale(window_, &x, &y);
  if (x > 0 && x != dpi_) {
    dpi_ = x;
    if (hooks.dpi_changed) ui::post([hook = hooks.dpi_changed, x] { hook(x); }, "dpi_changed");
  }
  // Sizes follow dpi and scale; the font module rebuilds the atlas for the new pixel size.
  const float wanted = dpi_ * scale_;
  if (wanted != applied_style_scale_) {
    ImGui::GetStyle().ScaleAllSizes(wanted / applied_style_scale_);
    applied_style_scale_ = wanted;
  }
}

void Viewport::request_frames(int count) {
  int current = frames_requested_.load();
  while (current < count && !frames_requested_.compare_exchange_weak(current, count)) {
  }
}

void Viewport::wake() {
  // On the UI thread the caller's changes are made already: the next frame shows them.
  if (ui::is_ui_thread())
    request_frames(1);
  else
    wakes_.fetch_add(1);
  glfwPostEmptyEvent();
}

void Viewport::input_arrived() {
  input_since_frame_ = true;
  request_frames(frames_after_input);
}

void Viewport::close() {
  TRAZZO_ASSERT_UI_THREAD();
  closed_ = true;
  glfwSetWindowShouldClose(window_, GLFW_TRUE);
  glfwPostEmptyEvent();
}

void Viewport::drop_files(FileList paths) {
  TRAZZO_ASSERT_UI_THREAD();
  detail::frame_context().os_drop = DropData{std::string(payload_file), std::move(paths), {}};
  input_arrived();
}

void Viewport::key_event(int key, int action, int mods) {
  (void)mods;  // modifiers come from our own key state, which tells left from right
  if (key >= 0 && key < static_cast<int>(keys_down_.size())) {
    keys_down_[key] = action != GLFW_RELEASE;
    if (action == GLFW_PRESS) pressed_since_frame_[key] = true;
    if (action == GLFW_RELEASE && pressed_since_frame_[key]) release_after_frame_[key] = true;
  }
  if (action == GLFW_PRESS || action == GLFW_REPEAT)
    detail::frame_context().key_presses.push_back(
        KeyEvent{key, action == GLFW_REPEAT, modifiers()});
  input_arrived();
}

Modifiers Viewport::modifiers() const {
  return Modifiers{keys_down_[GLFW_KEY_LEFT_CONTROL],
                   keys_down_[GLFW_KEY_RIGHT_CONTROL],
                   keys_down_[GLFW_KEY_LEFT_SHIFT],
                   keys_down_[GLFW_KEY_RIGHT_SHIFT],
                   keys_down_[GLFW_KEY_LEFT_ALT] || keys_down_[GLFW_KEY_RIGHT_ALT],
                   keys_down_[GLFW_KEY_LEFT_SUPER] || keys_down_[GLFW_KEY_RIGHT_SUPER]};
}

namespace {

void sync_modifier_keys(ImGuiIO& io) {
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

}  // namespace

void Viewport::prepare_input(ImGuiIO& io) {
  // The frame after a press sees the pointer where the press was, so that the press lands on
  // the item under it; the motion since shows in the frame after (asked for here).
  if (press_pos_) {
    io.MousePos = *std::exchange(press_pos_, std::nullopt);
    request_frames(2);
  }
  if (input_override_) input_override_(io);
  bool tapped = false;
  for (std::size_t key = 0; key < release_after_frame_.size(); ++key)
    if (release_after_frame_[key]) io.KeysDown[key] = tapped = true;
  if (tapped) sync_modifier_keys(io);  // a modifier tapped with its key (Ctrl+A at once) holds too
  pressed_since_frame_ = {};
  // Dear ImGui 1.86 has no switch for its Ctrl+Tab window picker: it never sees that Tab.
  // Our own shortcuts still get the key press.
  if (io.KeyCtrl && io.KeysDown[GLFW_KEY_TAB]) io.KeysDown[GLFW_KEY_TAB] = false;
}

bool Viewport::render_frame() {
  TRAZZO_ASSERT_UI_THREAD();
  auto& frame = detail::frame_context();
  const auto [fb_width, fb_height] = framebuffer_size();
  if (closed_ || fb_width <= 0 || fb_height <= 0) {
    frame.key_presses.clear();
    return false;
  }
  // This frame serves one request; a wake that comes while it is drawn (a worker's result
  // posted meanwhile) asks for the next.
  if (frames_requested_.load() > 0) frames_requested_.fetch_sub(1);
  wakes_served_ = wakes_before_drain_;
  const auto render_start = Clock::now();
  glfwMakeContextCurrent(window_);
  ImGui::SetCurrentContext(imgui_);
  update_dpi();
  refresh_font_glyphs();
  Texture::upload_dirty();
  const auto items_start = core::span_trace::Clock::now();

  // Drawn only to finish settling the frame before: no input came and no item changed since.
  const bool settles = settle_next_ && !input_since_frame_ && !frame.keep_drawing;
  input_since_frame_ = false;
  if (frame_count_.load() == 0) lay_out_first_frame();
  ImGui_ImplOpenGL3_NewFrame();
  new_platform_frame();
  ImGuiIO& io = ImGui::GetIO();
  prepare_input(io);
  ImGui::NewFrame();
  frame.modifiers = modifiers();
  if (!ImGui::GetDragDropPayload()) frame.item_drag.reset();

  draw_themed_items();
  if (measures_hidden(*imgui_)) lay_out_appearing_windows();
  deliver_os_drop();
  for (const KeyEvent& key : frame.key_presses)
    if (hooks.key_press)
      ui::post([hook = hooks.key_press, key] { hook(key); }, "viewport_key_press");
  frame.key_presses.clear();
  if (hooks.render) ui::post(hooks.render, "viewport_render");
  if (io.DisplaySize.x != last_size_.x || io.DisplaySize.y != last_size_.y) {
    if (last_size_.x > 0 && hooks.resize)
      ui::post([hook = hooks.resize, size = io.DisplaySize] { hook(size); }, "viewport_resize");
    last_size_ = io.DisplaySize;
  }

  ImGui::Render();
  core::span_trace::record("draw items", items_start);
  // The taps this frame saw come up for the next one.
  for (std::size_t key = 0; key < release_after_frame_.size(); ++key) {
    if (!release_after_frame_[key]) continue;
    release_after_frame_[key] = false;
    if (!keys_down_[key]) io.KeysDown[key] = false;
    sync_modifier_keys(io);
    frame.keep_drawing = true;
  }
  const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  std::erase_if(frame.own_layer_lists, [&frame](const auto& entry) {
    return std::none_of(frame.own_layers.begin(), frame.own_layers.end(),
                        [&entry](const OwnLayer& layer) { return layer.key == entry.first; });
  });
  std::erase_if(frame.pointer_layer_lists, [&frame](const auto& entry) {
    return std::find(frame.pointer_layers.begin(), frame.pointer_layers.end(),
                     entry.second.get()) == frame.pointer_layers.end();
  });
  std::vector<ImDrawList*> lists = lists_with_own_layers(*ImGui::GetDrawData(), frame.own_layers);
  add_pointer_layers(lists, frame.over_lists, frame.pointer_layers);
  ImDrawData frame_data = drawing_lists(*ImGui::GetDrawData(), lists);
  DrawLayers layers = split_draw_layers(frame_data, frame.over_lists);
  const ImVec2 framebuffer{static_cast<float>(fb_width), static_cast<float>(fb_height)};
  const std::uint64_t content = gpu_content_version();
  const auto under_print =
      gui::under_print(layers.under, frame.own_layers, clear, framebuffer, content);
  const auto over_print = picture_print(layers.over, clear, framebuffer, content);
  const auto print = under_print && over_print
                         ? std::optional(layered_print(under_print->whole(), *over_print))
                         : std::nullopt;
  const bool capture = retrieve_framebuffer_.load();
  // The window shows this picture already: nothing to render or present.
  // A step that reads the pixels drawn before it runs only where the frame is rendered.
  const bool reads = reads_pixels(frame_data);
  const bool shown =
      print && print == shown_print_ && (shown_captured_ || !capture) && !repaint_ && !reads;
  // Until the swap, which waits for the renderer to draw the frame.
  std::optional<FrameRendering> renders;
  if (!shown) {
    renders.emplace();
    render_layers(layers.under, layers.over, under_print, reads, fb_width, fb_height, clear);
  }
  delete_names_after_frame();
  if (shown && capture) {
    std::lock_guard lock(shared_mutex_);
    framebuffer_.frame = frame_count_.load() + 1;
  }
  const double reading_back = capture && !shown ? capture_framebuffer(fb_width, fb_height) : 0.0;
  const double rendering = seconds_since(render_start);

  const auto present_start = Clock::now();
  if (!shown) {
    const core::span_trace::Scope span("swap");
    glfwSwapBuffers(window_);
    shown_print_ = print;
    shown_captured_ = capture;
    repaint_ = false;
  }
  renders.reset();
  const double presenting = seconds_since(present_start);
  cursors_->apply(window_, ImGui::GetMouseCursor());

  int windows = 0;
  for (ImGuiWindow* window : imgui_->Windows)
    if (window->WasActive && !(window->Flags & ImGuiWindowFlags_ChildWindow)) ++windows;
  const bool measured_hidden = measures_hidden(*imgui_);
  const std::uint64_t number = frame_count_.load() + 1;
  {
    std::lock_guard lock(shared_mutex_);
    metrics_ = FrameMetrics{number,
                            pending_event_time_,
                            rendering,
                            presenting,
                            frame_data.TotalVtxCount,
                            frame_data.TotalIdxCount,
                            windows,
                            settles,
                            reading_back};
  }
  pending_event_time_ = 0;
  frame_count_.store(number);
  framebuffer_cv_.notify_all();
  // A press or a drag keeps drawing even without new input; a text edit under the keyboard
  // only needs its cursor to blink.
  if (ImGui::GetDragDropPayload() || (ImGui::IsAnyItemActive() && ImGui::IsAnyMouseDown()))
    request_frames(1);
  else if (ImGui::IsAnyItemActive())
    frame.request_frame_within(cursor_blink_s);
  if (measured_hidden) frame.request_frame_within(0);
  if (frame.keep_drawing) frame.request_frame_within(0);
  frame.keep_drawing = false;
  settle_next_ = std::exchange(frame.settling, false);
  want_frame_after(frame.frame_within_s);
  frame.frame_within_s.reset();
  return true;
}

void Viewport::render_layers(ImDrawData& under, ImDrawData& over,
                             const std::optional<UnderPrint>& under_print, bool reads, int width,
                             int height, const ImVec4& clear) {
  // A background over the whole window is the clear's colour instead.
  const ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
  const WithoutLeadingFill unfilled(under, {static_cast<float>(width), static_cast<float>(height)},
                                    fonts.TexID, fonts.TexUvWhitePixel);
  const ImVec4 background = unfilled.colour().value_or(clear);
  const auto clear_window = [&] {
    glViewport(0, 0, width, height);
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  if (under_print && kept_picture_.holds(under_print->rest, width, height)) {
    // A step that reads the pixels drawn before it (a bake's backdrop) reads them rendered as the
    // whole frame renders them; what is drawn after the last one (the plot's live lines) is then
    // what the kept picture shows already.
    if (reads) {
      const core::span_trace::Scope span("render until pixel read");
      clear_window();
      DrawDataUntilRead until_read(under);
      ImGui_ImplOpenGL3_RenderDrawData(&until_read.data());
    }
    if (const PixelRect changed = kept_picture_.changed_pixels(under_print->patches);
        !changed.empty()) {
      const core::span_trace::Scope span("render own layers");
      kept_picture_.begin_patch(changed, background);
      ClippedDrawData there(under, changed);
      ImGui_ImplOpenGL3_RenderDrawData(&there.data());
      kept_picture_.end(*under_print);
    } else {
      const core::span_trace::Scope span("show kept picture");
      kept_picture_.show();
    }
  } else {
    const auto start = Clock::now();
    clear_window();
    {
      const core::span_trace::Scope span("render draw data");
      ImGui_ImplOpenGL3_RenderDrawData(&under);
    }
    // Kept once a frame draws the under layer of the frame before again: what changes then lies
    // over it or in its own layers, and the frames after render only that. A frame that reads
    // its pixels (a bake's backdrop) waits for its rendering anyway, and one costly to render
    // costs a frame after it that only moves the pointer far more than its copy: both keep their
    // picture at once.
    const bool again = under_print && under_print->rest == rendered_rest_;
    const bool costly = seconds_since(start) >= costly_render_s;
    rendered_rest_ = under_print ? std::optional(under_print->rest) : std::nullopt;
    if (under_print && (again || reads || costly)) {
      const core::span_trace::Scope span("keep picture");
      kept_picture_.keep(*under_print, width, height);
    } else {
      kept_picture_.forget();
    }
  }
  if (over.CmdListsCount > 0) {
    const core::span_trace::Scope span("render windows on top");
    ImGui_ImplOpenGL3_RenderDrawData(&over);
  }
}

void Viewport::new_platform_frame() {
  // As ImGui_ImplGlfw_NewFrame, which asks the window system for the window's size, its focus
  // and the pointer every frame.
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 size = this->size();
  const auto [fb_width, fb_height] = framebuffer_size();
  io.DisplaySize = size;
  if (size.x > 0 && size.y > 0)
    io.DisplayFramebufferScale =
        ImVec2(static_cast<float>(fb_width) / size.x, static_cast<float>(fb_height) / size.y);
  const double now = glfwGetTime();
  io.DeltaTime = last_frame_time_ > 0 ? static_cast<float>(now - last_frame_time_) : 1.0f / 60.0f;
  last_frame_time_ = now;
  for (std::size_t button = 0; button < buttons_pressed_.size(); ++button)
    io.MouseDown[button] = std::exchange(buttons_pressed_[button], false) ||
                           glfwGetMouseButton(window_, static_cast<int>(button)) == GLFW_PRESS;
  io.MousePos = pointer_inside_ || focused() ? pointer_pos() : ImVec2(-FLT_MAX, -FLT_MAX);
  std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0f);  // no gamepad
}

void Viewport::lay_out_first_frame() {
  // Tabs that appear, windows that size themselves and the layouts placed from their children's
  // last sizes settle within a few frames; the nested tab bars of a plot tab take three.
  constexpr int max_layouts = 4;
  auto& frame = detail::frame_context();
  for (int layout = 0; layout < max_layouts; ++layout) {
    ImGui_ImplOpenGL3_NewFrame();
    new_platform_frame();
    if (input_override_) input_override_(ImGui::GetIO());
    ImGui::NewFrame();
    frame.keep_drawing = frame.settling = false;
    draw_themed_items();
    const bool settled = !frame.keep_drawing && !measures_hidden(*imgui_);
    ImGui::EndFrame();
    if (settled) break;
  }
}

void Viewport::lay_out_appearing_windows() {
  // An appearing window is shown within a frame or two of being measured; the bound keeps a
  // window that never stops appearing from drawing its frame again and again.
  constexpr int max_layouts = 2;
  auto& frame = detail::frame_context();
  ImGuiIO& io = ImGui::GetIO();
  // The frames laid out again read the input of the one they replace, which has consumed its
  // clicks, wheel turns and typed characters; its key presses reach the focused items once.
  const ImVec2 pointer = io.MousePos;
  bool buttons[IM_ARRAYSIZE(io.MouseDown)];
  std::copy(std::begin(io.MouseDown), std::end(io.MouseDown), buttons);
  const auto key_presses = std::exchange(frame.key_presses, {});
  const core::span_trace::Scope span("lay out appearing windows");
  for (int layout = 0; layout < max_layouts && measures_hidden(*imgui_); ++layout) {
    ImGui::EndFrame();
    ImGui_ImplOpenGL3_NewFrame();
    new_platform_frame();
    if (input_override_) input_override_(io);
    io.MousePos = pointer;
    std::copy(std::begin(buttons), std::end(buttons), io.MouseDown);
    io.MouseWheel = io.MouseWheelH = 0;
    ImGui::NewFrame();
    // What still settles after the frame shown asks again.
    frame.keep_drawing = frame.settling = false;
    draw_themed_items();
  }
  frame.key_presses = key_presses;
}

void Viewport::draw_themed_items() {
  auto& frame = detail::frame_context();
  ThemeScope theme_scope(theme.get());
  frame.over_lists.clear();
  frame.own_layers.clear();
  frame.pointer_layers.clear();
  frame.drawing = true;
  draw_items();
  frame.drawing = false;
}

void Viewport::want_frame_after(std::optional<double> seconds) {
  if (!seconds) {
    frame_wanted_at_.reset();  // the timers still pending find nothing to do
    return;
  }
  const double due = core::ui_now() + *seconds;
  frame_wanted_at_ = due;
  const auto near_due = [due](double t) {
    return t > due - timer_tolerance_s && t < due + timer_tolerance_s;
  };
  if (std::any_of(frame_timers_.begin(), frame_timers_.end(), near_due)) return;  // one comes then
  frame_timers_.push_back(due);
  // The context stops the queue before the viewport goes, so the entry never outlives it.
  ui::post_after(
      *seconds,
      [this, due] {
        std::erase(frame_timers_, due);
        if (frame_wanted_at_ && *frame_wanted_at_ < due + timer_tolerance_s) ui::wake();
      },
      "viewport_timed_frame");
}

void Viewport::draw_items() {
  auto windows = root_->children();
  for (auto& item : windows) {
    auto* window = dynamic_cast<Window*>(item.get());
    if (!window || !window->modal) item->draw();
  }
  draw_modal_layer();
}

void Viewport::draw_modal_layer() {
  std::vector<Window*> shown;
  auto items = root_->children();
  for (auto& item : items) {
    auto* window = dynamic_cast<Window*>(item.get());
    if (!window || !window->modal) continue;
    if (!window->show()) {
      window->modal_order = 0;
      window->draw();
    } else {
      if (window->modal_order == 0) window->modal_order = ++modal_order_;
      shown.push_back(window);
    }
  }
  std::sort(shown.begin(), shown.end(),
            [](auto* a, auto* b) { return a->modal_order < b->modal_order; });
  std::vector<std::uint64_t> stack;
  for (auto* window : shown) stack.push_back(window->uid());
  if (shown.empty()) {
    last_modal_stack_.clear();
    return;
  }

  // The dimmer: a window over the whole viewport that takes the pointer from what lies
  // behind it.
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg]);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##modal_dimmer", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGuiWindow* dimmer = ImGui::GetCurrentWindow();
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  for (auto* window : shown) window->draw();

  // Keep the dimmer and the modal windows above the rest, newest on top, and the keyboard
  // with the newest unless a popup of its own (menu, combo) has it.
  std::vector<ImGuiWindow*> modal_windows;
  for (auto* window : shown)
    if (ImGuiWindow* w = ImGui::FindWindowByName(window->imgui_name().c_str()))
      modal_windows.push_back(w);
  const ImGuiWindow* nav = imgui_->NavWindow;
  const bool nav_in_modal =
      nav && (std::find(modal_windows.begin(), modal_windows.end(), nav->RootWindow) !=
                  modal_windows.end() ||
              (nav->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)));
  if (stack != last_modal_stack_ || !nav_in_modal) {
    ImGui::BringWindowToDisplayFront(dimmer);
    for (ImGuiWindow* w : modal_windows) ImGui::BringWindowToDisplayFront(w);
    if (!modal_windows.empty()) ImGui::FocusWindow(modal_windows.back());
  }
  last_modal_stack_ = std::move(stack);
}

void Viewport::deliver_os_drop() {
  auto& frame = detail::frame_context();
  if (!frame.os_drop) return;
  DropData drop = std::move(*frame.os_drop);
  drop.mouse = ImGui::GetMousePos();
  frame.os_drop.reset();
  auto target = frame.os_drop_target.lock();
  frame.os_drop_target.reset();
  if (target)
    target->deliver_drop(drop);
  else if (hooks.drop)
    ui::post([hook = hooks.drop, drop] { hook(drop); }, "viewport_drop");
}

double Viewport::capture_framebuffer(int width, int height) {
  {
    // The frame's rendering, which the swap waits for when nothing reads it back.
    const core::span_trace::Scope span("finish rendering");
    glFinish();
  }
  const core::span_trace::Scope span("read back");
  const auto start = Clock::now();
  auto image = std::make_shared<Image>(Image::filled(width, height, 0));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image->rgba.data());
  // OpenGL's rows start at the bottom.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height / 2; ++y)
    std::swap_ranges(image->rgba.begin() + y * row, image->rgba.begin() + (y + 1) * row,
                     image->rgba.begin() + (height - 1 - y) * row);
  std::lock_guard lock(shared_mutex_);
  framebuffer_ = Framebuffer{std::move(image), frame_count_.load() + 1};
  return seconds_since(start);
}

FrameMetrics Viewport::metrics() const {
  std::lock_guard lock(shared_mutex_);
  return metrics_;
}

bool Viewport::frame_requested() const {
  return frames_requested_.load() > 0 || wakes_.load() != wakes_served_ ||
         detail::frame_context().keep_drawing;
}

bool Viewport::wait_events(double timeout_s) {
  TRAZZO_ASSERT_UI_THREAD();
  if (timeout_s > 0) {
    glfwWaitEventsTimeout(timeout_s);
  } else {
    const auto start = Clock::now();
    glfwPollEvents();
    pending_event_time_ += seconds_since(start);  // handling input, not waiting for it
  }
  return wants_frame();
}

Framebuffer Viewport::framebuffer() const {
  std::lock_guard lock(shared_mutex_);
  return framebuffer_;
}

Framebuffer Viewport::wait_for_framebuffer(std::uint64_t after_frame,
                                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_mutex_);
  framebuffer_cv_.wait_for(lock, timeout,
                           [&] { return framebuffer_.image && framebuffer_.frame > after_frame; });
  return framebuffer_;
}

}  // namespace trazzo::gui
