#include "export/screenshot.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <stop_token>
#include <thread>

#include "core/app_context.hpp"
#include "core/background_work.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "export/clipboard_export.hpp"
#include "export/output_files.hpp"
#include "export/png.hpp"
#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/viewport.hpp"
#include "platform/system_info.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"

namespace trazzo::exporting {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string shape(const gui::Image& image) {
  return fmt::format("({}, {}, 4)", image.height, image.width);
}

}  // namespace

void restore_theme_from_worker(const std::optional<std::string>& theme_id) noexcept {
  gui::Appearance* appearance = core::app().services<ExportServices>().appearance;
  if (!theme_id || !appearance) return;
  try {
    gui::ui::call([appearance, theme_id] { restore_theme(*appearance, theme_id); }, "restore_theme")
        .get();
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("[screenshot] could not restore theme {}: {}", *theme_id,
                                    e.what());
  }
}

namespace {

// How long a capture waits for the plot tab to be baked in the screenshot theme at most.
constexpr auto bake_limit = std::chrono::seconds(60);

// Until the active plot tab is baked in the theme switched to, or `bake_limit` has passed, or
// the capture is stopped: the window thawed its plots for the switch, and a heavy plot's lines
// drawn live on a software renderer take many frames of seconds each.
void wait_for_plots_at_rest(const ExportServices& services, const std::stop_token& stop) {
  const auto log = core::get_logger("DEBUG");
  const auto settling = [&services] {
    const auto bar = services.plot_book_tab_bar ? services.plot_book_tab_bar() : nullptr;
    const auto tab = plotting::get_active_subplot(bar.get());
    return tab && plotting::raster::LineRaster::instance().settling(*tab);
  };
  const auto start = Clock::now();
  bool told = false;
  while (!stop.stop_requested() && Clock::now() - start < bake_limit) {
    auto answer = gui::ui::call(settling, "screenshot_plots_settling");
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
      if (stop.stop_requested()) return;
    if (!answer.get()) {
      if (told)
        log.info("[screenshot] plot drawn in the screenshot theme after {:.1f} ms",
                 ms_between(start, Clock::now()));
      return;
    }
    if (!told) log.info("[screenshot] waiting for the plot to be drawn in the screenshot theme");
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!stop.stop_requested())
    log.warning("[screenshot] the plot was not drawn in the screenshot theme within {} s",
                bake_limit.count());
}

// The capture thread's body.
void capture_and_process(const std::optional<std::string>& theme_to_restore,
                         const std::stop_token& stop) {
  const auto log = core::get_logger("DEBUG");
  const ExportServices services = core::app().services<ExportServices>();
  // The window comes back as the user left it on every path.
  const core::AtExit show_again([&services] {
    gui::toasts().show_all();
    if (services.show_screenshot_tooltips) {
      gui::ui::post([show = services.show_screenshot_tooltips] { show(true); },
                    "show_screenshot_tooltips");
    }
  });

  std::shared_ptr<const gui::Image> frame;
  Clock::time_point t_start, t1;
  {
    const core::AtExit restore([&] { restore_theme_from_worker(theme_to_restore); });
    if (theme_to_restore) wait_for_plots_at_rest(services, stop);
    wait_for_frames(*services.viewport, theme_to_restore ? 3 : 2);
    t_start = Clock::now();
    log.info("[screenshot] _capture_and_process started (thread {})",
             platform::current_thread_id());
    frame = grab_framebuffer(*services.viewport);
    t1 = Clock::now();
    log.info("[screenshot] framebuffer.read(): {:.1f} ms  shape={}", ms_between(t_start, t1),
             shape(*frame));
  }

  const auto [bounds, tab_name] =
      gui::ui::call(
          [&services] {
            const auto bar = services.plot_book_tab_bar ? services.plot_book_tab_bar() : nullptr;
            return get_plot_area_bounds(bar.get());
          },
          "get_plot_area_bounds")
          .get();
  const auto t2 = Clock::now();
  log.info("[screenshot] get_plot_area_bounds: {:.1f} ms", ms_between(t1, t2));

  const std::filesystem::path filename = automatic_output_path(tab_name, ".png");
  std::shared_ptr<const gui::Image> cropped = frame;
  if (bounds) {
    cropped = std::make_shared<const gui::Image>(crop(*frame, *bounds));
    log.info("[screenshot] crop: {:.1f} ms  cropped shape={}", ms_between(t2, Clock::now()),
             shape(*cropped));
  } else {
    log.info("[screenshot] no crop (full framebuffer)");
  }

  const auto t3 = Clock::now();
  const bool copied = copy_to_clipboard(*cropped);
  const auto t4 = Clock::now();
  log.info("[screenshot] copy_to_clipboard: {:.1f} ms", ms_between(t3, t4));
  save_png_threaded(cropped, filename, copied);
  const auto t5 = Clock::now();
  log.info("[screenshot] save_png_threaded (initial write): {:.1f} ms", ms_between(t4, t5));
  log.info("[screenshot] TOTAL _capture_and_process: {:.1f} ms", ms_between(t_start, t5));
}

}  // namespace

std::pair<std::optional<PlotAreaBounds>, std::string> get_plot_area_bounds(
    const gui::TabBar* plot_book_tab_bar) {
  const auto log = core::get_logger("DEBUG");
  try {
    if (!plot_book_tab_bar) {
      log.warning("plot_book_tab_bar not found");
      return {std::nullopt, "Plot"};
    }
    const auto selected_book = plot_book_tab_bar->selected();
    const auto book =
        selected_book ? plotting::bound_book(plotting::book_uid(*selected_book)) : nullptr;
    if (!book) {
      log.warning("No active book tab found");
      return {std::nullopt, "Plot"};
    }
    const auto& model = document::live_document();
    const std::string book_name = model.book(plotting::book_uid(*book)).name;
    const auto plot_tab_bar = plotting::plot_tab_bar_of(*book);
    if (!plot_tab_bar) {
      log.warning("Plot tab bar not found in active book");
      return {std::nullopt, book_name};
    }
    const auto tab = plot_tab_bar->selected();
    const auto subplot = tab ? plotting::subplot_of(*tab) : nullptr;
    if (!subplot) {
      log.warning("No active plot tab found");
      return {std::nullopt, "Plot 1"};
    }
    const std::string tab_name = model.tab(subplot->record_uid()).name;
    const gui::Rect* rect = &subplot->subplots().state().rect;
    if (!rect || rect->max.x <= rect->min.x || rect->max.y <= rect->min.y) {
      log.warning("Plot container not found");
      return {std::nullopt, tab_name};
    }
    const PlotAreaBounds bounds{static_cast<int>(std::trunc(rect->min.x)),
                                static_cast<int>(std::trunc(rect->min.y)),
                                static_cast<int>(std::trunc(rect->max.x - rect->min.x)),
                                static_cast<int>(std::trunc(rect->max.y - rect->min.y))};
    log.info("Found plot bounds for {} > {}: {{'x': {}, 'y': {}, 'width': {}, 'height': {}}}",
             book_name, tab_name, bounds.x, bounds.y, bounds.width, bounds.height);
    return {bounds, fmt::format("{} - {}", book_name, tab_name)};
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Error getting plot area bounds: {}", e.what());
    return {std::nullopt, "Plot"};
  }
}

std::optional<std::string> apply_screenshot_theme(gui::Appearance& appearance) {
  const auto value = core::preferences().get("screenshot_theme", "");
  const std::string shot_theme = value.is_string() ? value.get<std::string>() : std::string();
  if (shot_theme.empty() || !appearance.registry().contains(shot_theme)) return std::nullopt;
  if (shot_theme == appearance.current_theme_id()) return std::nullopt;
  std::string previous = appearance.current_theme_id();
  core::get_logger("DEBUG").info("[screenshot] switching theme {} -> {}", previous, shot_theme);
  appearance.set_global_theme(shot_theme);
  return previous;
}

void restore_theme(gui::Appearance& appearance, const std::optional<std::string>& theme_id) {
  if (!theme_id) return;
  core::get_logger("DEBUG").info("[screenshot] restoring theme {}", *theme_id);
  appearance.set_global_theme(*theme_id);
}

void wait_for_frames(gui::Viewport& viewport, int frames, std::chrono::milliseconds timeout) {
  const std::uint64_t start = viewport.frame_count();
  const auto deadline = Clock::now() + timeout;
  while (viewport.frame_count() < start + static_cast<std::uint64_t>(frames)) {
    if (Clock::now() > deadline) {
      core::get_logger("DEBUG").warning(
          "[screenshot] timed out waiting for {} frames (rendered {})", frames,
          viewport.frame_count() - start);
      return;
    }
    gui::ui::wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::shared_ptr<const gui::Image> grab_framebuffer(gui::Viewport& viewport,
                                                   std::chrono::milliseconds timeout) {
  const std::uint64_t after = std::max(viewport.framebuffer().frame, viewport.frame_count());
  viewport.set_retrieve_framebuffer(true);
  const core::AtExit off([&viewport] { viewport.set_retrieve_framebuffer(false); });
  const auto deadline = Clock::now() + timeout;
  while (true) {
    gui::ui::wake();
    const gui::Framebuffer fb = viewport.wait_for_framebuffer(after, std::chrono::milliseconds(5));
    if (fb.image && fb.frame > after) return fb.image;
    if (Clock::now() > deadline)
      throw std::runtime_error("[screenshot] no frame was presented to capture");
  }
}

gui::Image crop(const gui::Image& frame, const PlotAreaBounds& bounds) {
  const int x0 = std::clamp(bounds.x, 0, frame.width),
            x1 = std::clamp(bounds.x + bounds.width, x0, frame.width);
  const int y0 = std::clamp(bounds.y, 0, frame.height),
            y1 = std::clamp(bounds.y + bounds.height, y0, frame.height);
  gui::Image out{x1 - x0, y1 - y0, {}};
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  const std::size_t row = static_cast<std::size_t>(out.width) * 4;
  for (int y = y0; y < y1; ++y) {
    const auto from = frame.rgba.begin() + (static_cast<std::size_t>(y) * frame.width + x0) * 4;
    std::copy_n(from, row, out.rgba.begin() + static_cast<std::size_t>(y - y0) * row);
  }
  return out;
}

void take_screenshot() {
  const ExportServices& services = core::app().services<ExportServices>();
  if (!services.viewport) {
    core::get_logger("ERROR").error("Screenshot requested before the window exists");
    return;
  }
  if (services.show_screenshot_tooltips) services.show_screenshot_tooltips(false);
  gui::toasts().hide_all();
  std::optional<std::string> theme_to_restore;
  if (services.appearance) theme_to_restore = apply_screenshot_theme(*services.appearance);
  // Background work: a capture still running when the window closes ends (its waits are short)
  // before the window it reads goes.
  core::background_work().start("screenshot", [theme_to_restore](std::stop_token stop) {
    capture_and_process(theme_to_restore, stop);
  });
}

}  // namespace trazzo::exporting
