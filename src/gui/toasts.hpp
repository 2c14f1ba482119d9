#pragma once
// Toasts: small windows at the top right of the viewport that report outcomes and leave by
// themselves. Any thread may raise one; the UI thread builds, animates and removes them in
// tick(), once per frame-loop pass. A repeat of a toast on screen bumps its counter instead
// of stacking a copy; at most five stay on screen; the countdown pauses under the pointer; a
// right click copies the text. Messages that come faster than they can be read (a sixth close
// behind the newest of its title while five are on screen, and those that follow it) fold into
// that newest toast, which counts them; their texts go to the log.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gui/item.hpp"

namespace trazzo::gui {

class Window;
class Text;
class Button;

enum class NotificationKind { success, error, warning, info };

struct ToastLayout {
  static constexpr float width = 300;
  static constexpr float margin_right = 16;
  static constexpr float top_offset = 50;
  static constexpr float gap = 8;
  static constexpr float padding_x = 12;
  static constexpr float padding_y = 9;
  static constexpr int max_visible = 5;
  static constexpr double enter_time = 0.22;
  static constexpr double exit_time = 0.18;
  static constexpr float slide_distance = 36;
  static constexpr double slide_rate = 16.0;
  static constexpr int steady_fps = 10;
  static constexpr double copy_flash_s = 1.2;
  // Messages of one title that follow each other closer than this come faster than they can
  // be read: beyond the five toasts on screen they fold into the newest.
  static constexpr double flood_gap_s = 1.0;
  // Seconds on screen of a toast that offers a step.
  static constexpr double action_duration_s = 12.0;
};

// Seconds on screen: the kind's base, plus 0.0175 s per character beyond the 60th, at most 6.
double default_toast_duration(std::optional<NotificationKind> kind, std::string_view message);
double ease_out_cubic(double t);
double ease_in_cubic(double t);

enum class ToastState { measuring, entering, shown, leaving, dead };

// A step the user may take from a toast with one click, on a button under its text: `run` runs
// on the UI thread and the toast closes. A toast with one stays on screen long enough to take it.
struct ToastAction {
  std::string label;
  std::function<void()> run;
};

struct Toast {
  std::string title;
  std::string message;
  std::optional<NotificationKind> kind;
  ImVec4 accent;
  double duration = 0;
  double remaining = 0;
  int count = 1;
  ToastState state = ToastState::measuring;
  double phase_t = 0;
  double alpha = 0;
  float slide = ToastLayout::slide_distance;
  std::optional<float> y;
  float height = 0;
  float width = ToastLayout::width;
  bool close_requested = false;
  double copy_flash = 0;
  std::optional<ToastAction> action;
  // Messages of other texts folded into this toast (counted in `count`), and when the last
  // message landed on it (the centre's clock).
  int folded = 0;
  double raised_at = 0;

  // "Copied to clipboard" during the copy flash, else the title with "  ×<count>" when repeated.
  std::string title_text() const;

  // The window, built by the UI thread.
  std::shared_ptr<Window> window;
  std::shared_ptr<Text> title_item;
  std::shared_ptr<Button> close_button;
  std::shared_ptr<Button> action_button;  // none without an action
  std::shared_ptr<Theme> theme;
};

class ToastCenter {
 public:
  struct Services {
    std::function<double()> clock;  // monotonic seconds
    std::function<void()> wake;
    std::function<void(const std::string&)> copy_to_clipboard;
    // Colours of the active theme: the accent of a kind (none: the text colour), the message text.
    std::function<ImVec4(std::optional<NotificationKind>)> accent;
    std::function<ImVec4()> text_color;
  };

  ToastCenter();
  void set_services(Services services);
  // Where toast windows go and how wide the viewport is; until set, toasts only queue up.
  void attach(Item& parent, std::function<float()> viewport_width);
  void detach();

  // Any thread.
  void show(std::string title, std::string message,
            std::optional<NotificationKind> kind = std::nullopt,
            std::optional<double> duration = std::nullopt,
            std::optional<ToastAction> action = std::nullopt);
  void dismiss_all();
  void hide_all();
  void show_all();

  // UI thread, once per frame-loop pass.
  void tick();

  // A copy of the live toasts' records, oldest first (for tests and the debug panel).
  std::vector<std::shared_ptr<Toast>> toasts() const;

 private:
  // At most max_visible toasts that are not leaving: the oldest leave, those never drawn first.
  void limit_visible();
  // Whether a measured toast may come in: fewer than max_visible are coming in or shown.
  bool slot_free() const;
  // The toast a new message of `title` folds into, when messages come faster than they can be
  // read; caller holds mutex_.
  std::shared_ptr<Toast> flood_toast(const std::string& title, double now) const;
  void build_window(const std::shared_ptr<Toast>& toast);
  void step_toast(Toast& toast, double dt, bool& animating,
                  std::vector<std::shared_ptr<Toast>>& dead, const std::shared_ptr<Toast>& handle);
  void apply_visuals(Toast& toast, float viewport_width);

  Services services_;
  mutable std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<Toast>> toasts_;
  std::weak_ptr<Item> parent_;
  std::function<float()> viewport_width_;
  bool suppressed_ = false;
  std::optional<double> last_tick_;
  double last_wake_ = 0;
};

// The process's toasts.
ToastCenter& toasts();
void show_notification(std::string title, std::string message,
                       std::optional<NotificationKind> kind = std::nullopt);
void show_success_notification(std::string message);
void show_error_notification(std::string message);  // also logs the message
// The same with a step the user may take from it.
void show_error_notification(std::string message, ToastAction action);
void show_warning_notification(std::string message);
void show_info_notification(std::string message);

namespace notifications {
// A small modal yes/no window of fixed size (400 x 80, centred): the message wrapped at 360
// above the cancel and confirm buttons. Cancel closes it; confirm runs `on_confirm` and then
// closes it, or leaves it open when `on_confirm` throws. No keys; the title bar's close
// button only hides it. Callable from any thread: the window is built on the UI thread.
void show_confirm_dialog(std::string title, std::string message, std::function<void()> on_confirm,
                         std::string confirm_label = "Confirm",
                         std::string cancel_label = "Cancel");
}  // namespace notifications

}  // namespace trazzo::gui
