#include "sidebar/services.hpp"

#include "core/logging.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::sidebar {

void show_toast(ToastKind kind, std::string message) {
  if (gui::ui::installed() && !gui::ui::is_ui_thread()) {
    gui::ui::post([kind, message = std::move(message)] { show_toast(kind, message); },
                  "show_toast");
    gui::ui::wake();
    return;
  }
  if (const auto& toast = core::app().services<SidebarServices>().toast) {
    toast(kind, std::move(message));
    return;
  }
  auto logger = core::get_logger(kind == ToastKind::error ? "ERROR" : "DEBUG");
  if (kind == ToastKind::error)
    logger.error("{}", message);
  else
    logger.info("{}", message);
}

ImVec4 dialog_color(std::string_view role) {
  if (const auto& color = core::app().services<SidebarServices>().theme_color) return color(role);
  if (role == "success") return ImVec4(0.40f, 0.80f, 0.40f, 1);
  if (role == "warning") return ImVec4(0.95f, 0.75f, 0.30f, 1);
  if (role == "error") return ImVec4(0.95f, 0.40f, 0.40f, 1);
  if (role == "info") return ImVec4(0.40f, 0.65f, 0.95f, 1);
  if (role == "plot_bg") return ImVec4(0.10f, 0.10f, 0.12f, 1);
  return ImVec4(0.55f, 0.55f, 0.60f, 1);
}

}  // namespace trazzo::sidebar
