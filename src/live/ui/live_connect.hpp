#pragma once
// The user's side of live connections: the "Connect to PMU / Relay" dialog and its connect
// action, the window that follows a new connection until its first live file exists, and the
// live file's right-click entries (reconnect, disconnect, recording, rolling window).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/item.hpp"
#include "gui/window.hpp"
#include "live/live_source.hpp"

namespace trazzo::live {

inline constexpr float connect_dialog_width = 420;
inline constexpr float connect_dialog_height = 380;

// Opens the dialog, filled from the last connection made (UI thread).
std::shared_ptr<gui::Window> show_connect_dialog();
// The settings the dialog starts from: the stored last connection over the defaults.
live::ConnectionSettings last_connection_settings();

// Remembers the settings (saved in the background: the connection is made whatever the save
// does), then starts the source on a worker (connecting may wait for an older receiver on the
// same UDP port) and follows it in the progress window.
void connect_live_source(const live::ConnectionSettings& settings, double retention_min,
                         std::optional<std::string> record_path);
// Asks where to record (proposing default_record_path of `name`); `on_path` gets the chosen
// path ending in ".csv", on the UI thread, and is never called when the user cancels.
void ask_record_path(const std::string& name, std::function<void(std::string)> on_path);

// The modal "Connecting: ..." window; closes itself once the source's first file shows.
std::shared_ptr<gui::Window> show_connect_progress(std::shared_ptr<live::LivePmuSource> source);

// The entries of a live file's menu for its stream, added to `menu`: its status, and while the
// stream is not retired reconnect or disconnect, recording and the rolling window.
void add_live_stream_menu_entries(const std::shared_ptr<live::PmuStream>& stream, gui::Item& menu);
void start_recording(const std::shared_ptr<live::PmuStream>& stream, const std::string& path);
void stop_recording(const std::shared_ptr<live::PmuStream>& stream);

}  // namespace trazzo::live
