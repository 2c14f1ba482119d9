#pragma once
// The desktop clipboard for data other than text (text goes through the GUI's own clipboard):
// pictures and documents offered under their MIME types ("image/png", "image/svg+xml"), so
// that other programs paste them. On X11 the program owns the CLIPBOARD selection and serves
// every paste from a thread of its own, large data in increments; the offer lasts until
// another program takes the clipboard or the program ends.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace trazzo::platform {

// No clipboard can be reached (no display connection, or no clipboard on this platform).
class ClipboardUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClipboardData {
  std::string mime_type;
  std::shared_ptr<const std::string> bytes;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with `data` (each format one way of pasting the same
  // thing). Any thread. Throws ClipboardUnavailable when there is no clipboard, and
  // std::runtime_error when the clipboard could not be taken.
  virtual void publish(std::vector<ClipboardData> data) = 0;
};

// A clipboard on the X display `display_name` (empty: $DISPLAY), connected on first use.
std::unique_ptr<Clipboard> make_desktop_clipboard(std::string display_name = {});

// The process's clipboard.
Clipboard& desktop_clipboard();

}  // namespace trazzo::platform
