#include "sidebar/services.hpp"

#include "core/logging.hpp"

namespace trazzo::sidebar {

void show_toast(ToastKind kind, std::string message) {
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

}  // namespace trazzo::sidebar
