#include "platform/open_folder.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace trazzo::platform {

void open_in_file_browser(const std::filesystem::path& folder) {
  std::string program = "xdg-open";
  std::string target = folder.string();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
  if (failed)
    throw std::runtime_error(std::string("xdg-open could not start: ") + std::strerror(failed));
  // Reaped in the background so that no zombie stays behind; the browser outlives it anyway.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

}  // namespace trazzo::platform
