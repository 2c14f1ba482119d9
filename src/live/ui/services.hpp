#pragma once
// What the connect dialog uses of the main window, reached as
// core::app().services<LiveUiServices>(). The shell fills it at start-up; while a member is
// unset the dialog goes without that part: recording asks for no path.

#include <functional>
#include <memory>
#include <string>

#include "core/app_context.hpp"
#include "platform/file_dialog.hpp"

namespace trazzo::live {

struct LiveUiServices {
  std::function<std::shared_ptr<platform::FileDialog>()> file_dialog{};
  std::function<std::string()> dialog_parent{};  // the window the file dialogs open over
};

}  // namespace trazzo::live
