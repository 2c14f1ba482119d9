#include "loaders/notifications.hpp"

#include "core/logging.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {
namespace {

void notify(NotificationKind kind, const std::string& message) {
  if (const auto notifier = core::app().services<LoaderServices>().notify) {
    notifier(kind, message);
    return;
  }
  if (kind == NotificationKind::error)
    core::error_logger().error(message);
  else
    core::debug_logger().warning(message);
}

}  // namespace

void show_warning_notification(const std::string& message) {
  notify(NotificationKind::warning, message);
}
void show_error_notification(const std::string& message) {
  notify(NotificationKind::error, message);
}
void show_error_notification(const std::string& message, NotificationAction action) {
  if (const auto notifier = core::app().services<LoaderServices>().notify_with_action) {
    notifier(message, std::move(action));
    return;
  }
  notify(NotificationKind::error, message);
}

std::string first_names(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) text += (i ? ", " : "") + names[i];
  return names.size() > 3 ? text + "..." : text;
}

std::string quoted_names(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& name : names) quoted.push_back("'" + clean_name(name) + "'");
  return first_names(quoted);
}

void warn_not_numeric(const std::vector<std::string>& columns, std::string_view told_as) {
  if (columns.empty()) return;
  show_warning_notification((told_as.empty() ? "" : std::string(told_as) + ": ") +
                            "Could not convert " + std::to_string(columns.size()) +
                            " column(s) to numeric: " + first_names(columns));
}

}  // namespace trazzo::loaders
