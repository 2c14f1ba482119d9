#include "addons/runner.hpp"

#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "addons/forms.hpp"
#include "addons/interpreter.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/thread_guard.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"

namespace py = pybind11;

namespace trazzo::addons {

namespace {

std::atomic<bool> python_used{false};

// Runs `body` with the interpreter lock on a new thread named `name`; a Python error is logged.
// When Python cannot start, `unavailable` gets the reason instead; without it, a notification
// says why.
void with_python(std::string name, std::function<void()> body,
                 std::function<void(const std::string&)> unavailable = {}) {
  python_used = true;
  std::thread(core::guarded(name, [name, body = std::move(body),
                                   unavailable = std::move(unavailable)] {
    try {
      wait_for_interpreter();
    } catch (const std::exception& error) {
      if (unavailable)
        unavailable(error.what());
      else
        gui::show_error_notification(std::string("Add-ons are not available: ") + error.what());
      return;
    }
    py::gil_scoped_acquire gil;
    try {
      body();
    } catch (py::error_already_set& error) {
      core::error_logger().error("[ADDONS] " + name + ": " + error.what());
    }
  })).detach();
}

AddonEntry entry_of(const py::handle& item) {
  auto fields = item.cast<py::tuple>();
  AddonEntry entry;
  entry.folder = fields[0].cast<std::string>() == "folder";
  entry.name = fields[1].cast<std::string>();
  entry.path = fields[2].cast<std::string>();
  entry.description = fields[3].cast<std::string>();
  entry.error = fields[4].cast<std::string>();
  for (const auto& child : fields[5]) entry.children.push_back(entry_of(child));
  return entry;
}

struct Discovery {
  std::mutex mutex;
  bool running = false;
  std::function<void(std::vector<AddonEntry>)> done;
};
// Never destroyed: the discovery thread is not joined, and may still deliver while a
// program that ends destroys its statics.
Discovery& discovery() {
  static Discovery& d = *std::make_unique<Discovery>().release();
  return d;
}

}  // namespace

std::filesystem::path ensure_addons_dir() {
  const auto folder = core::user_folder() / "addons";
  std::filesystem::create_directories(folder);
  return folder;
}

void discover_addons(std::function<void(std::vector<AddonEntry>)> done) {
  {
    std::lock_guard lock(discovery().mutex);
    discovery().done = std::move(done);
    if (discovery().running) return;
    discovery().running = true;
  }
  // Hands the tree (or, when discovery failed, an entry saying why) to the newest caller.
  const auto deliver = [](std::vector<AddonEntry> tree) {
    std::function<void(std::vector<AddonEntry>)> done;
    {
      std::lock_guard lock(discovery().mutex);
      discovery().running = false;
      done = std::move(discovery().done);
    }
    if (done)
      gui::ui::post([done = std::move(done), tree = std::move(tree)] { done(tree); },
                    "addon_menu_tree");
  };
  const auto failed = [deliver](const std::string& reason, bool python_unavailable) {
    AddonEntry entry;
    entry.name = "Add-ons are not available";
    entry.error = reason;
    entry.python_unavailable = python_unavailable;
    deliver({entry});
  };
  with_python(
      "addon_discovery",
      [deliver, failed] {
        std::vector<AddonEntry> tree;
        try {
          for (const auto& item : py::module_::import("api._runner").attr("discover_for_menu")())
            tree.push_back(entry_of(item));
        } catch (const std::exception& error) {
          core::error_logger().error(std::string("[ADDONS] Discovery failed: ") + error.what());
          return failed(error.what(), false);
        }
        core::debug_logger().debug("[ADDONS] Add-ons found for the menu: {}", tree.size());
        deliver(std::move(tree));
      },
      [failed](const std::string& reason) { failed(reason, true); });
}

void run_addon(const std::filesystem::path& path) {
  with_python("addon_start",
              [path] { py::module_::import("api._runner").attr("run_addon")(path.string()); });
}

std::vector<std::string> running_addons() {
  if (!python_used || !interpreter_started()) return {};
  py::gil_scoped_acquire gil;
  return py::module_::import("api._runner")
      .attr("running_addons")()
      .cast<std::vector<std::string>>();
}

void shutdown_addons(std::chrono::milliseconds limit) {
  cancel_all_forms();
  if (auto* queue = gui::ui::installed()) queue->stop();
  if (!python_used) return;
  // A thread of its own (the UI thread never takes the interpreter lock), not waited for
  // beyond the limit: an add-on stuck outside Python does not hold up the exit.
  auto done = std::make_shared<std::promise<void>>();
  auto stopped = done->get_future();
  std::thread(core::guarded("addon_shutdown", [limit, done] {
    if (!interpreter_started()) return done->set_value();
    {
      py::gil_scoped_acquire gil;
      py::module_::import("api._runner").attr("stop_all")();
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && !running_addons().empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done->set_value();
  })).detach();
  if (stopped.wait_for(limit + std::chrono::milliseconds(500)) != std::future_status::ready)
    core::debug_logger().info("[ADDONS] add-ons still running at exit");
}

}  // namespace trazzo::addons
