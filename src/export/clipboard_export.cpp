#include "export/clipboard_export.hpp"

#include <chrono>

#include "core/logging.hpp"
#include "export/png.hpp"

namespace trazzo::exporting {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

bool copy_to_clipboard(const gui::Image& image, platform::Clipboard& clipboard) {
  const auto log = core::get_logger("DEBUG");
  try {
    const auto t0 = Clock::now();
    log.info("[clipboard] image size: {}x{} ({} KB raw)", image.width, image.height,
             (image.rgba.size() + 512) / 1024);
    auto png = std::make_shared<const std::string>(encode_png_fast(image));
    const auto t1 = Clock::now();
    log.info("[clipboard] PNG encoding ({} KB): {:.1f} ms", (png->size() + 512) / 1024,
             ms_between(t0, t1));
    clipboard.publish({{"image/png", std::move(png)}});
    const auto t2 = Clock::now();
    log.info("[clipboard] publish: {:.1f} ms", ms_between(t1, t2));
    log.info("[clipboard] TOTAL copy_to_clipboard: {:.1f} ms", ms_between(t0, t2));
    return true;
  } catch (const platform::ClipboardUnavailable& e) {
    log.warning("Clipboard not available, skipping clipboard copy ({})", e.what());
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Failed to copy screenshot to clipboard: {}", e.what());
  }
  return false;
}

bool copy_svg_to_clipboard(std::string svg_text, platform::Clipboard& clipboard) {
  try {
    clipboard.publish(
        {{"image/svg+xml", std::make_shared<const std::string>(std::move(svg_text))}});
    return true;
  } catch (const platform::ClipboardUnavailable& e) {
    core::get_logger("DEBUG").warning("Clipboard not available, skipping SVG clipboard copy ({})",
                                      e.what());
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Failed to copy SVG to clipboard: {}", e.what());
  }
  return false;
}

}  // namespace trazzo::exporting
