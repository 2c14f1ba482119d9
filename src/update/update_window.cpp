#include "update/update_window.hpp"

#include "core/background_work.hpp"
#include "core/logging.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::update {
namespace {

constexpr float window_width = 483;
constexpr float window_height = 300;

// The widgets and values every callback of one window shares. The callbacks live in the
// window's own buttons, so they hold the widgets weakly.
struct UpdateWindow {
  std::shared_ptr<UpdateWindowState> state;
  std::weak_ptr<gui::Text> status_text;
  std::weak_ptr<gui::ProgressBar> progress_bar;
  std::weak_ptr<gui::InputText> log_text;
  std::weak_ptr<gui::Button> check_btn;
  std::weak_ptr<gui::Button> download_btn;
  std::weak_ptr<gui::Button> apply_btn;
  bool is_system_install = false;

  template <class T, class F>
  static void change(const std::weak_ptr<T>& widget, F&& fn) {
    if (auto item = widget.lock()) fn(*item);
  }
  void append_log(const std::string& text) const {
    change(log_text, [&](gui::InputText& log) { log.value += text + "\n"; });
  }
  // A step: to the debug log and the window's log field.
  void log(const std::string& text) const {
    core::debug_logger().info("{}", text);
    append_log(text);
  }
  void set_status(std::string text) const {
    change(status_text, [&](gui::Text& status) { status.set_label(std::move(text)); });
  }
  void set_enabled(bool check, bool download, bool apply) const {
    change(check_btn, [&](gui::Button& b) { b.set_enabled(check); });
    change(download_btn, [&](gui::Button& b) { b.set_enabled(download); });
    change(apply_btn, [&](gui::Button& b) { b.set_enabled(apply); });
  }
  bool check_enabled() const {
    auto button = check_btn.lock();
    return button && button->enabled();
  }
  void set_download_and_install(bool enabled) const {
    set_enabled(check_enabled(), enabled, enabled);
  }
  void set_progress(float fraction, std::string overlay) const {
    change(progress_bar, [&](gui::ProgressBar& bar) {
      bar.fraction = fraction;
      bar.overlay = std::move(overlay);
    });
  }
  void show_progress(bool show) const {
    change(progress_bar, [&](gui::ProgressBar& bar) { bar.set_show(show); });
  }

  void check_for_updates() const;
  void download_update() const;
  void apply_update() const;
};

std::string available_text(const platform::UpdateInfo& info) {
  return "Update available: v" + info.TargetFullRelease.Version;
}

void UpdateWindow::check_for_updates() const {
  try {
    const std::string channel = state->channel;
    log("Initializing update manager for channel: " + channel + "...");
    const platform::UpdateOptions options{.AllowVersionDowngrade = false,
                                          .ExplicitChannel = channel,
                                          .MaximumDeltasBeforeFallback = 5};
    state->manager = platform::update_framework().create_manager(update_url(), options);
    log("Checking for updates from " + update_url() + " (" + channel + " channel)...");
    set_status("Checking for updates...");
    state->update_info = state->manager->check_for_updates();
    if (state->update_info) {
      log(available_text(*state->update_info));
      set_status(available_text(*state->update_info));
      set_download_and_install(true);
    } else {
      log("No updates available. You're up to date!");
      set_status("No updates available");
      set_download_and_install(false);
    }
  } catch (const std::exception& e) {
    log(std::string("Error checking for updates: ") + e.what());
    set_status("Error checking for updates");
    core::error_logger().error("Update check failed: {}", e.what());
  }
}

void UpdateWindow::download_update() const {
  if (!state->update_info) {
    log("No update information available");
    return;
  }
  if (state->downloading) {
    log("Download already in progress");
    return;
  }
  set_enabled(false, false, false);
  state->downloading = true;
  show_progress(true);
  set_progress(0.0f, "0%");
  set_status("Downloading update...");

  // The worker calls the framework; the window's widgets change on the UI thread only.
  core::background_work().start("update download", [window = *this](std::stop_token stop) {
    const auto on_ui = [&window](auto change) {
      gui::ui::post([window, change] { change(window); }, "update download");
      gui::ui::wake();
    };
    on_ui([](const UpdateWindow& w) { w.log("Downloading update..."); });
    try {
      if (!window.state->manager) throw platform::UpdateError("no update manager");
      const auto info = window.state->update_info;  // read when the download starts
      if (!info) throw platform::UpdateError("no update information");
      // The framework's download ends at its next report once the program is closing.
      window.state->manager->download_updates(*info, [&on_ui, &stop](int progress) {
        if (stop.stop_requested()) throw platform::UpdateError("the program is closing");
        on_ui([progress](const UpdateWindow& w) {
          w.set_progress(static_cast<float>(progress) / 100.0f, std::to_string(progress) + "%");
        });
      });
      on_ui([](const UpdateWindow& w) {
        w.log("Update downloaded successfully!");
        w.set_status("Update ready to install");
        w.set_progress(1.0f, "Complete");
        w.set_enabled(true, true, true);
        w.state->downloading = false;
      });
    } catch (const std::exception& e) {
      on_ui([error = std::string(e.what())](const UpdateWindow& w) {
        w.log("Download failed: " + error);
        w.set_status("Download failed");
        core::error_logger().error("Update download failed: {}", error);
        w.set_enabled(true, true, false);
        w.state->downloading = false;
        w.show_progress(false);
      });
    }
  });
}

void UpdateWindow::apply_update() const {
  if (!state->update_info) {
    log("No update information available");
    return;
  }
  try {
    log("Applying update and restarting...");
    log("Warning: Any unsaved data will be lost!");
    if (is_system_install)
      log("System-wide install: approve the Windows administrator (UAC) prompt to continue.");
    set_status("Restarting...");
    if (!state->manager) throw platform::UpdateError("no update manager");
    state->manager->apply_updates_and_restart(*state->update_info);
  } catch (const std::exception& e) {
    log(std::string("Failed to apply update: ") + e.what());
    set_status("Update failed");
    core::error_logger().error("Update apply failed: {}", e.what());
  }
}

}  // namespace

std::shared_ptr<gui::Window> show_update_window(
    const UpdateUi& ui, std::shared_ptr<platform::UpdateManager> prefill_manager,
    std::optional<platform::UpdateInfo> prefill_update_info, std::string prefill_channel) {
  auto host = ui.host.lock();
  if (!host) throw std::runtime_error("no window to show the update window in");
  const ImVec2 viewport = ui.viewport_size ? ui.viewport_size() : ImVec2(1280, 800);
  auto window = host->add<gui::Window>("Check for Updates");
  window->set_size({window_width, window_height});
  window->set_pos({viewport.x / 2 - window_width / 2, viewport.y / 2 - window_height / 2});
  window->theme = ui.border_theme;
  window->no_resize = true;
  // The title bar's close button takes the window away; a running download goes on.
  window->closable = true;
  window->hooks.close.add([](gui::Item& self) { self.remove(); });

  UpdateWindow w;
  w.state = std::make_shared<UpdateWindowState>(
      UpdateWindowState{prefill_manager, prefill_update_info, false, prefill_channel});
  window->user_data = w.state;

  auto channel_row = window->add<gui::HorizontalLayout>();
  channel_row->add<gui::Text>("Channel:");
  auto channel_combo =
      channel_row->add<gui::Combo>(std::vector<std::string>{"stable", "beta"}, "##channel");
  channel_combo->width = 120;
  channel_combo->value = prefill_channel;
  channel_combo->hooks.callback.add(
      [state = std::weak_ptr<UpdateWindowState>(w.state)](gui::Item& self) {
        if (auto s = state.lock()) s->channel = static_cast<gui::Combo&>(self).value;
      });
  window->add<gui::Spacer>(ImVec2(0, 5));

  std::string status = "Click 'Check for Updates' to begin...";
  std::string initial_log;
  if (prefill_update_info) status = available_text(*prefill_update_info);
  if (prefill_manager) {
    if (!prefill_update_info) status = "No updates available. You're up to date!";
    initial_log =
        "Background check completed for " + prefill_channel + " channel.\n" + status + "\n";
  }
  w.status_text = window->add<gui::Text>(status);

  w.is_system_install = !update_root_writable();
  if (w.is_system_install) {
    window->add<gui::Spacer>(ImVec2(0, 5));
    auto warning = window->add<gui::Text>(
        "System-wide install: installing an update will ask for administrator approval.");
    warning->wrap = true;
    if (ui.warning_color) warning->color = ui.warning_color();
  }
  window->add<gui::Spacer>(ImVec2(0, 5));
  auto progress_bar = window->add<gui::ProgressBar>("##progress");
  progress_bar->set_show(false);
  w.progress_bar = progress_bar;
  window->add<gui::Spacer>(ImVec2(0, 5));
  window->add<gui::Text>("Update Log:");
  auto log_text = window->add<gui::InputText>("##update_log");
  log_text->multiline = true;
  log_text->readonly = true;
  log_text->size = {-1, 120};
  log_text->value = initial_log;
  w.log_text = log_text;
  window->add<gui::Spacer>(ImVec2(0, 10));

  auto buttons = window->add<gui::HorizontalLayout>();
  auto check_btn = buttons->add<gui::Button>("Check for Updates");
  auto download_btn = buttons->add<gui::Button>("Download Update");
  auto apply_btn = buttons->add<gui::Button>("Install & Restart");
  for (const auto& button : {check_btn, download_btn, apply_btn}) button->size = {150, 0};
  w.check_btn = check_btn;
  w.download_btn = download_btn;
  w.apply_btn = apply_btn;
  w.set_download_and_install(prefill_update_info.has_value());

  check_btn->hooks.callback.add([w](gui::Item&) { w.check_for_updates(); });
  download_btn->hooks.callback.add([w](gui::Item&) { w.download_update(); });
  apply_btn->hooks.callback.add([w](gui::Item&) { w.apply_update(); });
  return window;
}

}  // namespace trazzo::update
