#pragma once
// The program's side of the add-on runner: discovery of the add-ons folder for the Add-ons
// menu, starting an add-on file, and stopping add-ons when the program quits. Python runs on
// threads of its own; these functions return at once and report back on the UI thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace trazzo::addons {

// One entry of the discovered tree: a folder with its children, or an add-on file (`error` is
// empty when it can run).
struct AddonEntry {
  bool folder = false;
  std::string name;
  std::string path;
  std::string description;
  std::string error;
  // The one entry of a tree whose scan found Python unable to start (`error` says why): no
  // add-on can run, a picked file neither.
  bool python_unavailable = false;
  std::vector<AddonEntry> children;
};

// ~/.trazzo/addons, made when missing.
std::filesystem::path ensure_addons_dir();

// Scans the add-ons folder on a worker and hands the tree to `done` on the UI thread. When
// discovery fails (logged), `done` gets one entry whose error says why. A scan already running
// delivers to the newest `done` instead of starting a second one.
void discover_addons(std::function<void(std::vector<AddonEntry>)> done);

// Loads and runs an add-on file on a thread of its own; failures become a log record and an
// error toast.
void run_addon(const std::filesystem::path& path);

// The display names of the add-ons whose run has not ended (none before Python started).
std::vector<std::string> running_addons();

// On quit, on the UI thread: open forms close as cancelled, the UI queue stops (pending calls
// fail), and every running add-on is asked to stop; waits at most `limit` for them to end.
void shutdown_addons(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

}  // namespace trazzo::addons
