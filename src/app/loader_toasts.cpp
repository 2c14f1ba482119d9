#include "app/loader_toasts.hpp"

#include "core/app_context.hpp"
#include "gui/toasts.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::app {

void wire_loader_toasts() {
  core::app().services<loaders::LoaderServices>().notify = [](loaders::NotificationKind kind,
                                                              const std::string& message) {
    if (kind == loaders::NotificationKind::error)
      gui::show_error_notification(message);
    else
      gui::show_warning_notification(message);
  };
}

}  // namespace trazzo::app
