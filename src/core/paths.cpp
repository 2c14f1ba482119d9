#include "core/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

namespace trazzo::core {
namespace {

// Function-local, so that a test's static set-up may use them before this file's statics exist.
struct HomeOverride {
  std::mutex mutex;
  std::filesystem::path folder;
};
HomeOverride& home_override() {
  static HomeOverride instance;
  return instance;
}

std::filesystem::path unique_temp_name(const std::filesystem::path& target) {
  static std::mutex rng_mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t tag = 0;
  {
    std::lock_guard lock(rng_mutex);
    tag = rng();
  }
  auto name = target.filename();
  name += ".tmp" + std::to_string(tag);
  return target.parent_path() / name;
}

}  // namespace

std::filesystem::path home_folder() {
  {
    auto& o = home_override();
    std::lock_guard lock(o.mutex);
    if (!o.folder.empty()) return o.folder;
  }
#ifdef _WIN32
  // As UTF-16: the narrow environment is in the ANSI code page, which loses letters of
  // user names outside it.
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
#else
  if (const char* home = std::getenv("HOME"); home && *home) return home;
#endif
  return std::filesystem::current_path();
}

void set_home_folder_override(const std::filesystem::path& folder) {
  auto& o = home_override();
  std::lock_guard lock(o.mutex);
  o.folder = folder;
}

std::filesystem::path user_folder() { return home_folder() / ".trazzo"; }
std::filesystem::path logs_folder() { return user_folder() / "logs"; }
std::filesystem::path preferences_path() { return user_folder() / "preferences.json"; }
std::filesystem::path crash_log_path() { return logs_folder() / "faulthandler.log"; }

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  const auto temp = unique_temp_name(target);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)
      throw std::system_error(errno, std::generic_category(), "cannot open " + temp.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      const int error = errno;
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw std::system_error(error, std::generic_category(), "cannot write " + temp.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw std::filesystem::filesystem_error("cannot replace file", temp, target, ec);
  }
}

}  // namespace trazzo::core
