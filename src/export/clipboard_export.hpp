#pragma once
// Pictures of a plot on the desktop clipboard: a screenshot as "image/png", a vector export as
// "image/svg+xml". Both report success as a truth value and never throw; a missing clipboard
// is a warning, any other failure an error line.

#include <string>

#include "gui/image.hpp"
#include "platform/clipboard.hpp"

namespace trazzo::exporting {

bool copy_to_clipboard(const gui::Image& image,
                       platform::Clipboard& clipboard = platform::desktop_clipboard());
bool copy_svg_to_clipboard(std::string svg_text,
                           platform::Clipboard& clipboard = platform::desktop_clipboard());

}  // namespace trazzo::exporting
