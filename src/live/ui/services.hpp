#pragma once
// What the connect dialog uses of the main window, reached as
// core::app().services<LiveUiServices>(). The shell fills it at start-up; while a member is
// unset the dialog goes without that part: recording asks for no path.

#include <functional>
#include <memory>
#include <string>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "platform/file_dialog.hpp"

namespace trazzo::live {

struct LiveUiServices {
  std::function<std::shared_ptr<platform::FileDialog>()> file_dialog{};
  std::function<std::string()> dialog_parent{};  // the window the file dialogs open over
};
// Every hook above, for the wiring test; a hook added to LiveUiServices goes here too.
constexpr auto hooks_of(std::type_identity<LiveUiServices>) {
  return std::tuple{core::hook("file_dialog", &LiveUiServices::file_dialog),
                    core::hook("dialog_parent", &LiveUiServices::dialog_parent)};
}

}  // namespace trazzo::live
