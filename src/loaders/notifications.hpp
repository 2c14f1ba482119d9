#pragma once
// The toasts the loaders raise. The shell plugs its toast window in at start-up; until then
// (and in tests) every message goes to the log.

#include <functional>
#include <string>
#include <vector>

namespace trazzo::loaders {

enum class NotificationKind { info, success, warning, error };

using Notifier = std::function<void(NotificationKind kind, const std::string& message)>;

// Replaces the notifier; an empty function restores the logging default. Call before loads run.
void set_notifier(Notifier notifier);

void show_warning_notification(const std::string& message);
// The first three names joined by ", ", with "..." when there are more.
std::string first_names(const std::vector<std::string>& names);
void show_error_notification(const std::string& message);
// The warning naming data columns left out because none of their values reads as a number.
void warn_not_numeric(const std::vector<std::string>& columns);

}  // namespace trazzo::loaders
