#include "gui/toasts.hpp"

#include <algorithm>
#include <cmath>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "gui/containers.hpp"
#include "gui/popups.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::gui {

namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("NOTIFICATION");
  return log;
}

double base_duration(std::optional<NotificationKind> kind) {
  if (!kind) return 1.75;
  switch (*kind) {
    case NotificationKind::success:
      return 1.5;
    case NotificationKind::error:
      return 3.5;
    case NotificationKind::warning:
      return 2.5;
    case NotificationKind::info:
      return 1.75;
  }
  return 1.75;
}

std::string kind_title(NotificationKind kind) {
  switch (kind) {
    case NotificationKind::success:
      return "Success";
    case NotificationKind::error:
      return "Error";
    case NotificationKind::warning:
      return "Warning";
    case NotificationKind::info:
      return "Info";
  }
  return {};
}

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

double default_toast_duration(std::optional<NotificationKind> kind, std::string_view message) {
  const double chars = static_cast<double>(code_points(message));
  const double extra = std::max(0.0, chars - 60) * 0.0175;
  return std::min(6.0, base_duration(kind) + extra);
}

double ease_out_cubic(double t) { return 1 - std::pow(1 - t, 3); }
double ease_in_cubic(double t) { return t * t * t; }

std::string Toast::title_text() const {
  if (copy_flash > 0) return "Copied to clipboard";
  if (count > 1) return title + "  \u00d7" + std::to_string(count);
  return title;
}

ToastCenter::ToastCenter() {
  services_.clock = core::ui_now;
  services_.wake = [] { ui::wake(); };
  services_.copy_to_clipboard = [](const std::string& text) {
    ImGui::SetClipboardText(text.c_str());
  };
  services_.accent = [](std::optional<NotificationKind>) { return ImVec4(1, 1, 1, 1); };
  services_.text_color = [] { return ImVec4(1, 1, 1, 1); };
}

void ToastCenter::set_services(Services services) {
  std::lock_guard lock(mutex_);
  services_ = std::move(services);
}

void ToastCenter::attach(Item& parent, std::function<float()> viewport_width) {
  std::lock_guard lock(mutex_);
  parent_ = parent.weak_from_this();
  viewport_width_ = std::move(viewport_width);
}

void ToastCenter::detach() {
  std::lock_guard lock(mutex_);
  parent_.reset();
  viewport_width_ = {};
}

void ToastCenter::show(std::string title, std::string message, std::optional<NotificationKind> kind,
                       std::optional<double> duration, std::optional<ToastAction> action) {
  std::function<void()> wake;
  std::optional<std::string> folded;
  {
    std::lock_guard lock(mutex_);
    wake = services_.wake;
    const double now = services_.clock();
    auto same = std::find_if(toasts_.begin(), toasts_.end(), [&](const auto& t) {
      return t->state != ToastState::dead && t->title == title && t->message == message;
    });
    std::shared_ptr<Toast> target = same != toasts_.end() ? *same : flood_toast(title, now);
    if (target) {
      Toast& toast = *target;
      ++toast.count;
      if (same == toasts_.end()) {
        ++toast.folded;
        folded = title + ": " + message;
      }
      toast.raised_at = now;
      toast.remaining = toast.duration;
      // A repeat keeps a toast that is going (or was asked to go) on screen.
      toast.close_requested = false;
      if (toast.state == ToastState::leaving) toast.state = ToastState::shown;
    } else {
      auto toast = std::make_shared<Toast>();
      toast->duration = duration.value_or(action ? ToastLayout::action_duration_s
                                                 : default_toast_duration(kind, message));
      toast->action = std::move(action);
      toast->remaining = toast->duration;
      toast->accent = services_.accent(kind);
      toast->title = std::move(title);
      toast->message = std::move(message);
      toast->kind = kind;
      toast->raised_at = now;
      toasts_.push_back(std::move(toast));
    }
  }
  // An error's text is in the log already (show_error_notification).
  if (folded && kind != NotificationKind::error) logger().info(*folded);
  if (wake) wake();
}

std::shared_ptr<Toast> ToastCenter::flood_toast(const std::string& title, double now) const {
  // Until a window draws them, toasts only queue up.
  if (!viewport_width_) return nullptr;
  std::shared_ptr<Toast> newest;
  std::size_t live = 0;
  for (const auto& t : toasts_) {
    if (t->state == ToastState::leaving || t->state == ToastState::dead) continue;
    ++live;
    if (t->title == title) newest = t;
  }
  if (!newest || now < newest->raised_at || now - newest->raised_at >= ToastLayout::flood_gap_s)
    return nullptr;
  // Close behind the newest of its title: a sixth toast would push one of five out before it
  // could be read, and a flood already folding goes on folding while it lasts.
  return live >= ToastLayout::max_visible || newest->folded > 0 ? newest : nullptr;
}

void ToastCenter::dismiss_all() {
  std::lock_guard lock(mutex_);
  for (const auto& t : toasts_) t->close_requested = true;
}

void ToastCenter::hide_all() {
  std::lock_guard lock(mutex_);
  suppressed_ = true;
  for (const auto& t : toasts_)
    if (t->window) t->window->set_show(false);
}

void ToastCenter::show_all() {
  std::lock_guard lock(mutex_);
  for (const auto& t : toasts_)
    if (t->window) t->window->set_show(true);
  last_tick_.reset();
  suppressed_ = false;
}

std::vector<std::shared_ptr<Toast>> ToastCenter::toasts() const {
  std::lock_guard lock(mutex_);
  return toasts_;
}

void ToastCenter::build_window(const std::shared_ptr<Toast>& toast) {
  auto parent = parent_.lock();
  if (!parent) return;
  toast->theme = std::make_shared<Theme>();
  // Measured out of sight at full opacity: Dear ImGui skips the items of a window drawn wholly
  // transparent, and a frame laid out again after the first would then measure nothing.
  toast->theme->style(ImGuiStyleVar_Alpha, 1.0f)
      .style(ImGuiStyleVar_WindowRounding, 7.0f)
      .style(ImGuiStyleVar_WindowBorderSize, 1.0f)
      .style(ImGuiStyleVar_WindowPadding, ImVec2(ToastLayout::padding_x, ToastLayout::padding_y))
      .style(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5))
      .style(ImGuiStyleVar_FrameBorderSize, 0.0f)
      .color(ImGuiCol_Border, toast->accent);
  auto window = std::make_shared<Window>(
      "##toast" + std::to_string(reinterpret_cast<std::uintptr_t>(toast.get())));
  window->no_title_bar = true;
  window->no_resize = true;
  window->no_move = true;
  window->autosize = true;
  window->no_scrollbar = true;
  window->no_focus_on_appearing = true;
  window->on_top = true;
  window->extra_flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
  window->theme = toast->theme;
  window->set_pos({-10000, -10000});
  const float inner = ToastLayout::width - 2 * ToastLayout::padding_x;
  auto header = window->add<HorizontalLayout>();
  header->width = inner;
  toast->title_item = header->add<Text>(toast->title_text());
  toast->title_item->color = toast->accent;
  auto layout_right = header->add<HorizontalLayout>();
  layout_right->align = HorizontalLayout::Align::right;
  toast->close_button = layout_right->add<Button>("x##close");
  toast->close_button->small = true;
  toast->close_button->hover_cursor = ImGuiMouseCursor_Hand;
  std::weak_ptr<Toast> weak = toast;
  toast->close_button->hooks.callback.add([this, weak](Item&) {
    std::lock_guard lock(mutex_);
    if (auto t = weak.lock()) t->close_requested = true;
  });
  auto text = window->add<Text>(toast->message);
  text->wrap = true;
  // A path wider than the toast breaks inside it: the window keeps its width, and its close
  // button stays on screen.
  text->wrap_width = inner;
  text->break_long_words = true;
  text->color = services_.text_color();
  if (toast->action) {
    auto row = window->add<HorizontalLayout>();
    row->width = inner;
    auto right = row->add<HorizontalLayout>();
    right->align = HorizontalLayout::Align::right;
    toast->action_button = right->add<Button>(toast->action->label);
    toast->action_button->hover_cursor = ImGuiMouseCursor_Hand;
    toast->action_button->hooks.callback.add([this, weak](Item&) {
      std::function<void()> run;
      {
        std::lock_guard lock(mutex_);
        auto t = weak.lock();
        if (!t || !t->action) return;
        t->close_requested = true;
        run = t->action->run;
      }
      if (run) run();
    });
  }
  auto spacer = window->add<Spacer>(ImVec2(inner, 0));
  window->hooks.click.add([this, weak](Item&, MouseButton button) {
    std::lock_guard lock(mutex_);
    auto t = weak.lock();
    if (!t || button != MouseButton::right) return;
    try {
      services_.copy_to_clipboard(t->title + ": " + t->message);
      t->copy_flash = ToastLayout::copy_flash_s;
    } catch (const std::exception& e) {
      logger().debug("Clipboard copy failed: {}", e.what());
    }
  });
  parent->attach(window);
  toast->window = window;
}

void ToastCenter::limit_visible() {
  // Toasts not drawn yet beyond the newest few would only be pushed out unseen by those newer
  // ones: they go at once, before a window is made for them. Without this a flood of messages
  // (more between two frames than fit) would close every toast before it was ever drawn.
  std::size_t waiting = 0;
  std::vector<std::shared_ptr<Toast>> unseen;
  for (auto it = toasts_.rbegin(); it != toasts_.rend(); ++it)
    if ((*it)->state == ToastState::measuring && ++waiting > ToastLayout::max_visible)
      unseen.push_back(*it);
  if (!unseen.empty()) {
    std::erase_if(toasts_, [&](const auto& t) {
      return std::find(unseen.begin(), unseen.end(), t) != unseen.end();
    });
    for (const auto& toast : unseen)
      if (toast->window) toast->window->remove();
  }
  // More than the limit that are not leaving: the oldest leave, each once it has come in whole.
  std::size_t live = 0;
  for (const auto& t : toasts_)
    if (t->state != ToastState::leaving && t->state != ToastState::dead) ++live;
  for (const auto& t : toasts_) {
    if (live <= ToastLayout::max_visible) break;
    if (t->state == ToastState::shown) t->close_requested = true;
    if (t->state == ToastState::shown || t->state == ToastState::entering) --live;
  }
}

bool ToastCenter::slot_free() const {
  return std::count_if(toasts_.begin(), toasts_.end(), [](const auto& t) {
           return t->state == ToastState::entering || t->state == ToastState::shown;
         }) < ToastLayout::max_visible;
}

void ToastCenter::step_toast(Toast& toast, double dt, bool& animating,
                             std::vector<std::shared_ptr<Toast>>& dead,
                             const std::shared_ptr<Toast>& handle) {
  const auto measure = [&toast] {
    if (!toast.window) return false;
    const Rect rect = toast.window->state().rect;
    if (!toast.window->state().visible || rect.width() <= 1 || rect.height() <= 1) return false;
    toast.width = rect.width();
    toast.height = rect.height();
    return true;
  };
  if (toast.state == ToastState::measuring) {
    if (measure() && slot_free()) {
      toast.state = ToastState::entering;
      toast.phase_t = 0;
    }
    animating = true;
    return;
  }
  measure();
  const bool hovered = toast.window && toast.window->state().hovered;
  if (toast.copy_flash > 0) toast.copy_flash -= dt;
  if (toast.close_requested &&
      (toast.state == ToastState::entering || toast.state == ToastState::shown)) {
    toast.close_requested = false;
    toast.state = ToastState::leaving;
    toast.phase_t = 1.0 - toast.alpha;
  }
  if (toast.state == ToastState::entering) {
    toast.phase_t = std::min(1.0, toast.phase_t + dt / ToastLayout::enter_time);
    const double e = ease_out_cubic(toast.phase_t);
    toast.alpha = e;
    toast.slide = static_cast<float>(ToastLayout::slide_distance * (1 - e));
    animating = true;
    if (toast.phase_t >= 1.0) toast.state = ToastState::shown;
  } else if (toast.state == ToastState::shown) {
    if (!hovered) toast.remaining -= dt;
    if (toast.remaining <= 0) {
      toast.remaining = 0;
      toast.state = ToastState::leaving;
      toast.phase_t = 0;
    }
  }
  if (toast.state == ToastState::leaving) {
    toast.phase_t = std::min(1.0, toast.phase_t + dt / ToastLayout::exit_time);
    const double e = ease_in_cubic(toast.phase_t);
    toast.alpha = 1 - e;
    toast.slide = static_cast<float>(ToastLayout::slide_distance * e);
    animating = true;
    if (toast.phase_t >= 1.0) {
      toast.state = ToastState::dead;
      dead.push_back(handle);
    }
  }
}

void ToastCenter::apply_visuals(Toast& toast, float viewport_width) {
  if (!toast.window) return;
  const float x =
      std::max(0.0f, viewport_width - ToastLayout::margin_right - toast.width + toast.slide);
  toast.window->set_pos({x, toast.y.value_or(ToastLayout::top_offset)});
  // Repeats, folded messages and the copy flash change the title between two passes.
  if (std::string title = toast.title_text();
      toast.title_item && toast.title_item->label() != title)
    toast.title_item->set_label(std::move(title));
  for (auto& [var, value] : toast.theme->styles)
    if (var == ImGuiStyleVar_Alpha) value = static_cast<float>(std::clamp(toast.alpha, 0.0, 1.0));
}

void ToastCenter::tick() {
  // The whole pass holds the lock: workers bump and flag the same records.
  std::unique_lock lock(mutex_);
  const double now = services_.clock();
  const double dt = last_tick_ ? std::min(0.1, now - *last_tick_) : 0.0;
  last_tick_ = now;
  if (toasts_.empty()) {
    last_tick_.reset();
    return;
  }
  if (suppressed_ || !viewport_width_) return;
  const std::vector<std::shared_ptr<Toast>> list = toasts_;
  const float viewport_width = viewport_width_();
  bool animating = false;
  std::vector<std::shared_ptr<Toast>> dead;
  for (const auto& toast : list) step_toast(*toast, dt, animating, dead, toast);
  // After the step, so that a toast measured in this pass has come in before newer ones count.
  limit_visible();
  for (const auto& toast : toasts_)
    if (!toast->window) build_window(toast);
  float target = ToastLayout::top_offset;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    Toast& toast = **it;
    if (toast.state == ToastState::measuring || toast.state == ToastState::dead) continue;
    if (!toast.y) {
      toast.y = target;
    } else {
      const float diff = target - *toast.y;
      if (std::abs(diff) > 0.5f) {
        *toast.y += diff * static_cast<float>(1 - std::exp(-ToastLayout::slide_rate * dt));
        animating = true;
      } else {
        toast.y = target;
      }
    }
    target += toast.height + ToastLayout::gap;
  }
  for (const auto& toast : list)
    if (toast->state != ToastState::measuring && toast->state != ToastState::dead)
      apply_visuals(*toast, viewport_width);
  if (!dead.empty()) {
    std::erase_if(toasts_, [&](const auto& t) {
      return std::find(dead.begin(), dead.end(), t) != dead.end();
    });
    for (const auto& toast : dead)
      if (toast->window) toast->window->remove();
    animating = true;
  }
  const auto wake = services_.wake;
  const bool wake_now = animating || now - last_wake_ >= 1.0 / ToastLayout::steady_fps;
  if (wake_now) last_wake_ = now;
  lock.unlock();
  if (wake_now && wake) wake();
}

ToastCenter& toasts() {
  // Never destroyed: add-on threads may still raise a toast while the process exits.
  static ToastCenter& center = *new ToastCenter;
  return center;
}

void show_notification(std::string title, std::string message,
                       std::optional<NotificationKind> kind) {
  toasts().show(std::move(title), std::move(message), kind);
}

void show_success_notification(std::string message) {
  show_notification(kind_title(NotificationKind::success), std::move(message),
                    NotificationKind::success);
}

void show_error_notification(std::string message) {
  logger().error(message);
  show_notification(kind_title(NotificationKind::error), std::move(message),
                    NotificationKind::error);
}

void show_error_notification(std::string message, ToastAction action) {
  logger().error(message);
  toasts().show(kind_title(NotificationKind::error), std::move(message), NotificationKind::error,
                std::nullopt, std::move(action));
}

void show_warning_notification(std::string message) {
  show_notification(kind_title(NotificationKind::warning), std::move(message),
                    NotificationKind::warning);
}

void show_info_notification(std::string message) {
  show_notification(kind_title(NotificationKind::info), std::move(message), NotificationKind::info);
}

namespace notifications {

void show_confirm_dialog(std::string title, std::string message, std::function<void()> on_confirm,
                         std::string confirm_label, std::string cancel_label) {
  constexpr float width = 400, height = 80, wrap_width = 360, button_width = 100;
  ui::post(
      [=] {
        PopupRegistry& registry = popup_registry();
        auto window = std::make_shared<Window>(title);
        window->theme = registry.border_theme;
        window->modal = true;
        window->closable = true;  // hides it, nothing else
        window->no_resize = true;
        window->no_collapse = true;
        const ImVec2 viewport =
            registry.viewport_size ? registry.viewport_size() : ImVec2(width, height);
        window->set_pos({(viewport.x - width) / 2, (viewport.y - height) / 2});
        window->set_size({width, height});
        auto column = window->add<VerticalLayout>();
        column->justified = true;
        auto text = column->add<Text>(message);
        text->wrap = true;
        text->wrap_width = wrap_width;
        auto buttons = column->add<HorizontalLayout>();
        buttons->align = HorizontalLayout::Align::right;
        std::weak_ptr<Window> weak = window;
        auto cancel = buttons->add<Button>(cancel_label);
        cancel->size = {button_width, 0};
        cancel->hooks.callback.add([weak](Item&) {
          if (auto w = weak.lock()) w->remove();
        });
        auto confirm = buttons->add<Button>(confirm_label);
        confirm->size = {button_width, 0};
        confirm->hooks.callback.add([weak, on_confirm](Item&) {
          try {
            if (on_confirm) on_confirm();
          } catch (const std::exception& e) {
            logger().error("Confirm action failed: {}", e.what());
            return;  // the dialog stays open
          }
          if (auto w = weak.lock()) w->remove();
        });
        if (auto host = registry.host()) host->attach(window);
        ui::wake();
      },
      "confirm_dialog");
  ui::wake();
}

}  // namespace notifications

}  // namespace trazzo::gui
