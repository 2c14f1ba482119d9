#include "app/loader_toasts.hpp"

#include "core/app_context.hpp"
#include "gui/toasts.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/notifications.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::app {

void wire_loader_toasts() {
  core::app().services<loaders::LoaderServices>().notify = [](loaders::NotificationKind kind,
                                                              const std::string& message) {
    if (kind == loaders::NotificationKind::error)
      gui::show_error_notification(message);
    else
      gui::show_warning_notification(message);
  };
  core::app().services<loaders::LoaderServices>().notify_with_action =
      [](const std::string& message, loaders::NotificationAction action) {
        gui::show_error_notification(message, {std::move(action.label), std::move(action.run)});
      };
  core::app().services<loaders::LoaderServices>().open_again =
      [](const std::filesystem::path& path) { loaders::load_timeseries_data({path}); };
  // What a file open here has become on disk reaches the user as the loaders' warnings do.
  core::app().services<platform::MappedFileServices>().tell = loaders::show_warning_notification;
}

}  // namespace trazzo::app
