#include "export/svg_export.hpp"

#include <ctime>
#include <thread>

#include <fmt/chrono.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/thread_guard.hpp"
#include "core/utf8.hpp"
#include "export/snapshot.hpp"
#include "gui/containers.hpp"
#include "gui/toasts.hpp"
#include "platform/thread.hpp"
#include "plotting/subplot_widget.hpp"

namespace trazzo::exporting {

namespace fs = std::filesystem;

std::string sanitize_filename(std::string_view name) {
  std::u32string chars;
  for (const char32_t c : core::decode_utf8(name)) {
    chars += std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos ? U'_' : c;
  }
  const auto strip = std::u32string_view(U" .");
  const auto first = chars.find_first_not_of(strip);
  if (first == std::u32string::npos) return "Plot";
  chars = chars.substr(first, chars.find_last_not_of(strip) - first + 1);
  if (chars.size() > 100) chars.resize(100);
  return core::to_utf8(chars);
}

fs::path screenshot_folder() {
  const auto custom = core::preferences().get("screenshot_folder", nullptr);
  if (custom.is_string() && !custom.get<std::string>().empty()) return fs::path(custom.get<std::string>());
  return core::home_folder() / "Trazzo";
}

std::string svg_file_name(std::string_view plot_name, std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  return fmt::format("{}_{:%Y%m%d_%H%M%S}.svg", sanitize_filename(plot_name), local);
}

std::string plot_tab_name(const plotting::SubplotWidget& subplot) {
  const auto tab = subplot.tab();
  if (!tab) return "Plot";
  for (const gui::Item* node = tab->parent(); node; node = node->parent()) {
    if (dynamic_cast<const gui::Tab*>(node)) {
      return fmt::format("{} - {}", node->display_label(), tab->display_label());
    }
  }
  return std::string(tab->display_label());
}

void write_svg(const SubplotSnapshot& snapshot, const fs::path& path, bool embed_font) {
  core::write_file_atomically(path, render_document(snapshot, embed_font));
}

fs::path automatic_svg_path(std::string_view plot_name) {
  fs::path folder = screenshot_folder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    core::get_logger("ERROR").error("Failed to create screenshot folder {}: {}", folder.string(), error.message());
    folder = fs::current_path();
  }
  return folder / svg_file_name(plot_name, std::chrono::system_clock::now());
}

void export_svg_with_notification(const plotting::SubplotWidget* subplot, const gui::Viewport& viewport,
                                  std::optional<fs::path> path) {
  const auto fail = [](std::string_view reason) {
    const std::string message = fmt::format("SVG export failed: {}", reason);
    core::get_logger("ERROR").error(message);
    gui::show_error_notification(message);
  };
  if (!subplot) {
    fail("No active plot to export");
    return;
  }
  auto snapshot = std::make_shared<SubplotSnapshot>();
  try {
    *snapshot = take_snapshot(*subplot, viewport);
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  std::string name = plot_tab_name(*subplot);
  // Not joined: an export still running when the program ends is dropped with it.
  std::thread([snapshot, name = std::move(name), path = std::move(path), fail] {
    core::run_thread_body("svg_export", [&] {
      platform::set_current_thread_name("svg_export");
      try {
        const std::string document = render_document(*snapshot);
        const fs::path target = path ? *path : automatic_svg_path(name);
        core::write_file_atomically(target, document);
        gui::show_success_notification(fmt::format("SVG saved to {}", target.string()));
      } catch (const std::exception& e) {
        fail(e.what());
      }
    });
  }).detach();
}

}  // namespace trazzo::exporting
