#pragma once
// The toasts the loaders raise, through core::app().services<LoaderServices>(). The shell
// plugs its toast window in at start-up; until then every message goes to the log.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"

namespace trazzo::loaders {

enum class NotificationKind { info, success, warning, error };

// A step the user may take from a message with one click: its label, and what it does, run on
// the UI thread.
struct NotificationAction {
  std::string label;
  std::function<void()> run;
};

struct LoaderServices {
  // Shows one message; called on the loading thread. Unset: errors go to the error log,
  // the rest to the debug log.
  std::function<void(NotificationKind kind, const std::string& message)> notify{};
  // Shows an error with a step the user may take from it; called on the loading thread. Unset:
  // `notify` shows the error alone.
  std::function<void(const std::string& message, NotificationAction action)> notify_with_action{};
  // Opens the file at the path again, as the user opens files, on the UI thread: what an action
  // that changes how a file is read ends with. Unset: nothing opens.
  std::function<void(const std::filesystem::path& path)> open_again{};
};
// Every hook above, for the wiring test; a hook added to LoaderServices goes here too.
constexpr auto hooks_of(std::type_identity<LoaderServices>) {
  return std::tuple{core::hook("notify", &LoaderServices::notify),
                    core::hook("notify_with_action", &LoaderServices::notify_with_action),
                    core::hook("open_again", &LoaderServices::open_again)};
}

void show_warning_notification(const std::string& message);
// The first three names joined by ", ", with "..." when there are more.
std::string first_names(const std::vector<std::string>& names);
// Names as the user reads them, each quoted: 'a', 'b', 'c'..., the first three.
std::string quoted_names(const std::vector<std::string>& names);
void show_error_notification(const std::string& message);
void show_error_notification(const std::string& message, NotificationAction action);
// The warning naming data columns left out because none of their values reads as a number;
// after `told_as` where given (the sheet of a workbook, whose others may leave out columns of
// the same names).
void warn_not_numeric(const std::vector<std::string>& columns, std::string_view told_as = {});

}  // namespace trazzo::loaders
