#include "update/update_window.hpp"

#include <thread>

#include "core/logging.hpp"
#include "core/thread_guard.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::update {
namespace {

constexpr float window_width = 483;
constexpr float window_height = 300;

// The widgets and values every callback of one window shares.
struct UpdateWindow {
  std::shared_ptr<UpdateWindowState> state;
  std::shared_ptr<gui::Text> status_text;
  std::shared_ptr<gui::ProgressBar> progress_bar;
  std::shared_ptr<gui::InputText> log_text;
  std::shared_ptr<gui::Button> check_btn;
  std::shared_ptr<gui::Button> download_btn;
  std::shared_ptr<gui::Button> apply_btn;
  bool is_system_install = false;

  void append_log(const std::string& text) const { log_text->value += text + "\n"; }
  // A step: to the debug log and the window's log field.
  void log(const std::string& text) const {
    core::debug_logger().info("{}", text);
    append_log(text);
  }
  void set_status(std::string text) const { status_text->set_label(std::move(text)); }
  void set_download_and_install(bool enabled) const {
    download_btn->set_enabled(enabled);
    apply_btn->set_enabled(enabled);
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
    const platform::UpdateOptions options{
        .AllowVersionDowngrade = false, .ExplicitChannel = channel, .MaximumDeltasBeforeFallback = 5};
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
  check_btn->set_enabled(false);
  download_btn->set_enabled(false);
  apply_btn->set_enabled(false);
  state->downloading = true;
  progress_bar->set_show(true);
  progress_bar->fraction = 0.0f;
  progress_bar->overlay = "0%";
  set_status("Downloading update...");

  // The worker calls the framework; the window's widgets change on the UI thread only.
  std::thread(core::guarded("update download", [window = *this] {
    const auto on_ui = [&window](auto change) {
      gui::ui::post([window, change] { change(window); }, "update download");
      gui::ui::wake();
    };
    on_ui([](const UpdateWindow& w) { w.log("Downloading update..."); });
    try {
      if (!window.state->manager) throw platform::UpdateError("no update manager");
      const auto info = window.state->update_info;  // read when the download starts
      if (!info) throw platform::UpdateError("no update information");
      window.state->manager->download_updates(*info, [&on_ui](int progress) {
        on_ui([progress](const UpdateWindow& w) {
          w.progress_bar->fraction = static_cast<float>(progress) / 100.0f;
          w.progress_bar->overlay = std::to_string(progress) + "%";
        });
      });
      on_ui([](const UpdateWindow& w) {
        w.log("Update downloaded successfully!");
        w.set_status("Update ready to install");
        w.progress_bar->fraction = 1.0f;
        w.progress_bar->overlay = "Complete";
        w.check_btn->set_enabled(true);
        w.download_btn->set_enabled(true);
        w.apply_btn->set_enabled(true);
        w.state->downloading = false;
      });
    } catch (const std::exception& e) {
      on_ui([error = std::string(e.what())](const UpdateWindow& w) {
        w.log("Download failed: " + error);
        w.set_status("Download failed");
        core::error_logger().error("Update download failed: {}", error);
        w.check_btn->set_enabled(true);
        w.download_btn->set_enabled(true);
        w.apply_btn->set_enabled(false);
        w.state->downloading = false;
        w.progress_bar->set_show(false);
      });
    }
  })).detach();
}

void UpdateWindow::apply_update() const {
  if (!state->update_info) {
    log("No update information available");
    return;
  }
  try {
    log("Applying update and restarting...");
    log("Warning: Any unsaved data will be lost!");
    if (is_system_install) log("System-wide install: approve the Windows administrator (UAC) prompt to continue.");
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

std::shared_ptr<gui::Window> show_update_window(const UpdateUi& ui,
                                                std::shared_ptr<platform::UpdateManager> prefill_manager,
                                                std::optional<platform::UpdateInfo> prefill_update_info,
                                                std::string prefill_channel) {
  auto host = ui.host.lock();
  if (!host) throw std::runtime_error("no window to show the update window in");
  const ImVec2 viewport = ui.viewport_size ? ui.viewport_size() : ImVec2(1280, 800);
  auto window = host->add<gui::Window>("Check for Updates");
  window->set_size({window_width, window_height});
  window->set_pos({viewport.x / 2 - window_width / 2, viewport.y / 2 - window_height / 2});
  window->theme = ui.border_theme;
  window->no_resize = true;

  UpdateWindow w;
  w.state = std::make_shared<UpdateWindowState>(
      UpdateWindowState{prefill_manager, prefill_update_info, false, prefill_channel});
  window->user_data = w.state;

  auto channel_row = window->add<gui::HorizontalLayout>();
  channel_row->add<gui::Text>("Channel:");
  auto channel_combo = channel_row->add<gui::Combo>(std::vector<std::string>{"stable", "beta"}, "##channel");
  channel_combo->width = 120;
  channel_combo->value = prefill_channel;
  channel_combo->hooks.callback.add([state = std::weak_ptr<UpdateWindowState>(w.state)](gui::Item& self) {
    if (auto s = state.lock()) s->channel = static_cast<gui::Combo&>(self).value;
  });
  window->add<gui::Spacer>(ImVec2(0, 5));

  std::string status = "Click 'Check for Updates' to begin...";
  std::string initial_log;
  if (prefill_update_info) status = available_text(*prefill_update_info);
  if (prefill_manager) {
    if (!prefill_update_info) status = "No updates available. You're up to date!";
    initial_log = "Background check completed for " + prefill_channel + " channel.\n" + status + "\n";
  }
  w.status_text = window->add<gui::Text>(status);

  w.is_system_install = !update_root_writable();
  if (w.is_system_install) {
    window->add<gui::Spacer>(ImVec2(0, 5));
    auto warning =
        window->add<gui::Text>("System-wide install: installing an update will ask for administrator approval.");
    warning->wrap = true;
    if (ui.warning_color) warning->color = ui.warning_color();
  }
  window->add<gui::Spacer>(ImVec2(0, 5));
  w.progress_bar = window->add<gui::ProgressBar>("##progress");
  w.progress_bar->set_show(false);
  window->add<gui::Spacer>(ImVec2(0, 5));
  window->add<gui::Text>("Update Log:");
  w.log_text = window->add<gui::InputText>("##update_log");
  w.log_text->multiline = true;
  w.log_text->readonly = true;
  w.log_text->size = {-1, 120};
  w.log_text->value = initial_log;
  window->add<gui::Spacer>(ImVec2(0, 10));

  auto buttons = window->add<gui::HorizontalLayout>();
  w.check_btn = buttons->add<gui::Button>("Check for Updates");
  w.download_btn = buttons->add<gui::Button>("Download Update");
  w.apply_btn = buttons->add<gui::Button>("Install & Restart");
  for (auto* button : {&w.check_btn, &w.download_btn, &w.apply_btn}) (*button)->size = {150, 0};
  w.set_download_and_install(prefill_update_info.has_value());

  w.check_btn->hooks.callback.add([w](gui::Item&) { w.check_for_updates(); });
  w.download_btn->hooks.callback.add([w](gui::Item&) { w.download_update(); });
  w.apply_btn->hooks.callback.add([w](gui::Item&) { w.apply_update(); });
  return window;
}

}  // namespace trazzo::update
