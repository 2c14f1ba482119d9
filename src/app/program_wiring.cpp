#include "app/program_wiring.hpp"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/ranges.h>

#include "addons/runner.hpp"
#include "app/frame_hooks.hpp"
#include "app/live_stream_wiring.hpp"
#include "app/loader_toasts.hpp"
#include "app/main_window.hpp"
#include "app/news.hpp"
#include "app/update_wiring.hpp"
#include "core/app_context.hpp"
#include "core/background_work.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/proxy.hpp"
#include "core/utf8_path.hpp"
#include "gui/fonts.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "live/live_source.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/time_column_dialog.hpp"
#include "perf/queue_instrumentation.hpp"
#include "platform/dark_title_bar.hpp"
#include "platform/secret_store.hpp"
#include "sidebar/services.hpp"

namespace trazzo::app {

namespace {

void wire_toasts(gui::Context& context, gui::Appearance& appearance) {
  gui::ToastCenter::Services services;
  services.clock = core::ui_now;
  services.wake = [] { gui::ui::wake(); };
  services.copy_to_clipboard = [](const std::string& text) {
    ImGui::SetClipboardText(text.c_str());
  };
  // Toasts are raised on any thread: they read the colours of a snapshot taken at each switch.
  struct Palette {
    std::mutex mutex;
    std::array<ImVec4, 5> colors;  // success, error, warning, info, text
  };
  auto palette = std::make_shared<Palette>();
  auto refresh = [palette, &appearance] {
    std::lock_guard lock(palette->mutex);
    palette->colors = {appearance.success_color(), appearance.error_color(),
                       appearance.warning_color(), appearance.info_color(),
                       appearance.text_color()};
  };
  refresh();
  appearance.register_theme_switch_callback(refresh);
  services.accent = [palette](std::optional<gui::NotificationKind> kind) {
    std::lock_guard lock(palette->mutex);
    return palette->colors[kind ? static_cast<std::size_t>(*kind) : 4];
  };
  services.text_color = [palette] {
    std::lock_guard lock(palette->mutex);
    return palette->colors[4];
  };
  gui::toasts().set_services(std::move(services));
  gui::Viewport& viewport = context.viewport();
  gui::toasts().attach(viewport.root(), [&viewport] { return viewport.size().x; });

  // The loaders and the sidebar report through the toasts from here on.
  wire_loader_toasts();
  core::app().services<sidebar::SidebarServices>().toast = [](sidebar::ToastKind kind,
                                                              std::string message) {
    switch (kind) {
      case sidebar::ToastKind::info:
        gui::show_info_notification(std::move(message));
        break;
      case sidebar::ToastKind::success:
        gui::show_success_notification(std::move(message));
        break;
      case sidebar::ToastKind::warning:
        gui::show_warning_notification(std::move(message));
        break;
      case sidebar::ToastKind::error:
        gui::show_error_notification(std::move(message));
        break;
    }
  };
}

}  // namespace

WindowHooks wire_window_hooks(gui::Viewport& viewport, gui::Appearance& appearance,
                              std::function<void()> first_frame_presented) {
  viewport.theme = appearance.main_theme();
  WindowHooks hooks;
  // The start-up's hooks first, so that they enclose the program's (a frame's time includes
  // the virtual list's ticks).
  hooks.startup = viewport.frame_hooks().attach(
      startup_frame_hooks(viewport, std::move(first_frame_presented)));
  hooks.program = viewport.frame_hooks().attach(program_frame_hooks(viewport));
  viewport.hooks.on_close_request = [&viewport] { on_close_request(viewport); };
  gui::popup_registry().set_host(viewport.root());
  gui::popup_registry().viewport_size = [&viewport] { return viewport.size(); };
  gui::popup_registry().border_theme = appearance.border_theme();
  return hooks;
}

void set_up_process(std::shared_ptr<core::SecretStore> secrets) {
  if (secrets)
    core::preferences().use_secret_store(std::move(secrets));
  else
    platform::install_platform_secret_store();
  core::configure_proxies();
}

void set_up_window(gui::Context& context, gui::Appearance& appearance) {
  gui::Viewport& viewport = context.viewport();
  gui::add_default_font(viewport);
  appearance.set_global_theme(core::preferences().get("theme", "dark").get<std::string>());
  viewport.wait_for_input = true;
  viewport.set_pos({50, 100});
  viewport.set_retrieve_framebuffer(true);
  context.loop().frame_rate = frame_rate_from_setting(core::preferences().get("frame_rate"));
}

std::shared_ptr<gui::Window> wire_program_window(gui::Context& context, gui::Appearance& appearance,
                                                 const ProgramStart& start) {
  perf::instrument_executor(context.queue());
  auto window = create_main_ui(context, appearance);
  wire_toasts(context, appearance);
  tell_what_start_cannot_write(start.crash_log);
  install_live_services();
  start_update_check(start.test_update, appearance);
  check_push_notifications_background();
  const core::Logger& log = core::debug_logger();
  if (!start.files.empty()) {
    std::vector<std::string> named;
    for (const auto& file : start.files) named.push_back(core::utf8_path(file));
    log.info("Loading files from command line: {}", fmt::join(named, ", "));
    loaders::load_timeseries_data(start.files);
  }
  gui::ui::wake();
  log.info("DPI: {}", context.viewport().dpi());
  platform::apply_dark_mode_to_current_window();
  bind_workspace_title();
  return window;
}

void shut_down_program() {
  loaders::answer_open_time_questions_with_skip();
  live::shutdown_live();
  addons::shutdown_addons();
  core::background_work().stop_and_wait();
  gui::toasts().detach();
}

}  // namespace trazzo::app
