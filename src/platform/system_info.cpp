#include "platform/system_info.hpp"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace trazzo::platform {

std::string os_description() {
  utsname name{};
  if (::uname(&name) != 0) throw std::runtime_error("the operating system cannot be identified");
  std::string text = std::string(name.sysname) + " " + name.release + ", " + name.machine;
  if (std::string_view(name.sysname) == "Darwin") text += ", ";  // no product version is known here
  return text;
}

std::string login_name() {
  for (const char* variable : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  throw std::runtime_error("no login name for the current user");
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}

long current_thread_id() { return static_cast<long>(::gettid()); }

}  // namespace trazzo::platform
