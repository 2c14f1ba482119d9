#include "core/system_time.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace trazzo::core {

#ifdef _WIN32

std::tm* local_time(const std::time_t* t, std::tm* out) {
  return localtime_s(out, t) == 0 ? out : nullptr;
}

std::tm* utc_time(const std::time_t* t, std::tm* out) {
  return gmtime_s(out, t) == 0 ? out : nullptr;
}

long utc_offset_seconds(std::time_t t) {
  std::tm local{}, utc{};
  if (!local_time(&t, &local) || !utc_time(&t, &utc)) return 0;
  // The same instant read as two calendar times: their difference is the offset.
  utc.tm_isdst = local.tm_isdst;
  return static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)));
}

std::optional<std::int64_t> modification_time_ns(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // FILETIME counts 100 ns steps since 1601-01-01.
  constexpr std::int64_t kUnixEpochIn100ns = 116'444'736'000'000'000;
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return (ticks - kUnixEpochIn100ns) * 100;
}

#else

std::tm* local_time(const std::time_t* t, std::tm* out) { return localtime_r(t, out); }

std::tm* utc_time(const std::time_t* t, std::tm* out) { return gmtime_r(t, out); }

long utc_offset_seconds(std::time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

std::optional<std::int64_t> modification_time_ns(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
#ifdef __APPLE__
  const auto& time = status.st_mtimespec;
#else
  const auto& time = status.st_mtim;
#endif
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

#endif

}  // namespace trazzo::core
