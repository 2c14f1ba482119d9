#pragma once
// The file dialogs of the desktop: org.freedesktop.portal.FileChooser over the D-Bus session
// bus (GDBus). Each dialog runs on a worker with a connection and main context of its own: it
// subscribes to the answer on the request object it is going to get, calls OpenFile or SaveFile
// and waits for the Response signal. Ending the dialog object closes the requests still open.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_dialog.hpp"

typedef struct _GVariant GVariant;  // as GLib declares it

namespace trazzo::platform {

inline constexpr std::string_view portal_bus_name = "org.freedesktop.portal.Desktop";
inline constexpr std::string_view portal_object_path = "/org/freedesktop/portal/desktop";
inline constexpr std::string_view file_chooser_interface = "org.freedesktop.portal.FileChooser";

// The session bus to ask: DBUS_SESSION_BUS_ADDRESS, else the per-user socket
// $XDG_RUNTIME_DIR/bus; none when neither is there (no bus is ever started for the question).
std::optional<std::string> session_bus_address();

// Whether the bus at `address` has a file chooser portal running or able to start.
bool portal_available(const std::string& address);

// The object path the portal gives a request made with `token` by the connection whose
// unique name is `unique_name` (":1.42" gives .../request/1_42/<token>).
std::string portal_request_path(std::string_view unique_name, std::string_view token);

// The chosen paths of a Response: the file URIs of "uris" when the response code is 0
// (success); nothing for 1 (cancelled), 2 (ended otherwise) or anything else. URIs that do not
// name a local file are left out.
std::vector<std::filesystem::path> paths_from_portal_response(std::uint32_t response,
                                                              const std::vector<std::string>& uris);

class PortalDialog : public FileDialog {
 public:
  explicit PortalDialog(std::string bus_address) : address_(std::move(bus_address)) {}
  // Closes the dialogs still open and waits for their workers.
  ~PortalDialog() override;
  void open_files(const OpenFilesRequest& request, FilesChosen done) override;
  void save_file(const SaveFileRequest& request, FilesChosen done) override;

  // The options of a request, given its handle token; a floating GVariant a{sv}.
  using Options = std::function<GVariant*(const std::string& token)>;

 private:
  struct Run;
  void start(std::string method, std::string parent_window, std::string title, Options options,
             FilesChosen done);
  std::string address_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Run>> runs_;
};

}  // namespace trazzo::platform
