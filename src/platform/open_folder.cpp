#include "platform/open_folder.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace trazzo::platform {

void open_in_file_browser(const std::filesystem::path& folder,
                          std::function<void(const std::string& reason)> on_failure) {
  std::string program = "xdg-open";
  std::string target = folder.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
  if (failed) {
    on_failure("xdg-open could not start: " + std::string(std::strerror(failed)));
    return;
  }
  // Reaped in the background so that no zombie stays behind; the browser outlives it anyway.
  std::thread([child, on_failure = std::move(on_failure)] {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    on_failure(WIFEXITED(status)
                   ? "xdg-open ended with status " + std::to_string(WEXITSTATUS(status))
                   : std::string("xdg-open was stopped"));
  }).detach();
}

}  // namespace trazzo::platform
