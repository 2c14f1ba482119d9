#pragma once
// What the live rows and the connect dialog use of the main window, reached as
// core::app().services<LiveUiServices>(). The shell fills it at start-up; while a member is
// unset the live code goes without that part: a new stream gets no row, no plot is refreshed,
// and recording asks for no path.

#include <functional>
#include <memory>
#include <string>

#include "core/app_context.hpp"
#include "gui/item.hpp"
#include "platform/file_dialog.hpp"

namespace trazzo::live {

struct LiveUiServices {
  std::function<std::shared_ptr<gui::Item>()> file_area{};     // holds the sidebar's file rows
  std::function<std::shared_ptr<gui::Item>()> book_tab_bar{};  // the plot books
  std::function<std::shared_ptr<platform::FileDialog>()> file_dialog{};
  std::function<std::string()> dialog_parent{};  // the window the file dialogs open over
};

}  // namespace trazzo::live
