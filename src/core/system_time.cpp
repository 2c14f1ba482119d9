#include "core/system_time.hpp"

#include <chrono>

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace trazzo::core {

#ifdef _WIN32

namespace {

// FILETIME counts 100 ns steps since 1601-01-01.
constexpr std::int64_t kUnixEpochIn100ns = 116'444'736'000'000'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kLastSecond = 910'692'730'000;  // 30827-12-31, the system's last year

std::optional<SYSTEMTIME> system_time_of(std::time_t t) {
  if (t < -kUnixEpochIn100ns / kTicksPerSecond || t > kLastSecond) return std::nullopt;
  const std::int64_t ticks = static_cast<std::int64_t>(t) * kTicksPerSecond + kUnixEpochIn100ns;
  FILETIME file{static_cast<DWORD>(ticks),
                static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&file, &utc)) return std::nullopt;
  return utc;
}

std::optional<std::time_t> time_of(const SYSTEMTIME& utc) {
  FILETIME file{};
  if (!SystemTimeToFileTime(&utc, &file)) return std::nullopt;
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
  return static_cast<std::time_t>((ticks - kUnixEpochIn100ns) / kTicksPerSecond);
}

void fill(const SYSTEMTIME& time, bool dst, std::tm* out) {
  *out = std::tm{};
  out->tm_year = time.wYear - 1900;
  out->tm_mon = time.wMonth - 1;
  out->tm_mday = time.wDay;
  out->tm_hour = time.wHour;
  out->tm_min = time.wMinute;
  out->tm_sec = time.wSecond;
  out->tm_wday = time.wDayOfWeek;
  static constexpr int before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int year = time.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  out->tm_yday = before_month[out->tm_mon] + time.wDay - 1 + (leap && out->tm_mon > 1 ? 1 : 0);
  out->tm_isdst = dst ? 1 : 0;
}

// Whether local time runs on daylight saving when it is `local`, `offset_minutes` ahead of UTC.
bool on_daylight_saving(WORD year, long offset_minutes) {
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(year, nullptr, &zone)) return false;
  return zone.DaylightBias != 0 && offset_minutes == -(zone.Bias + zone.DaylightBias);
}

}  // namespace

// The C runtime's calendar stops at 1970 (and 3000); the system's own reaches 1601 to 30827,
// which is where a time it refuses is read instead.
std::tm* local_time(const std::time_t* t, std::tm* out) {
  if (localtime_s(out, t) == 0) return out;
  const auto utc = system_time_of(*t);
  SYSTEMTIME local{};
  if (!utc || !SystemTimeToTzSpecificLocalTime(nullptr, &*utc, &local)) return nullptr;
  const auto local_seconds = time_of(local);
  if (!local_seconds) return nullptr;
  fill(local, on_daylight_saving(local.wYear, static_cast<long>((*local_seconds - *t) / 60)), out);
  return out;
}

std::tm* utc_time(const std::time_t* t, std::tm* out) {
  if (gmtime_s(out, t) == 0) return out;
  const auto utc = system_time_of(*t);
  if (!utc) return nullptr;
  fill(*utc, false, out);
  return out;
}

std::time_t make_local_time(std::tm* local) {
  const std::tm asked = *local;
  if (const std::time_t t = std::mktime(local); t != -1) return t;
  *local = asked;
  // Out-of-range fields roll over as they do in mktime: the fields are normalised as UTC first.
  using namespace std::chrono;
  const year_month month = year{asked.tm_year + 1900} / January + months{asked.tm_mon};
  const sys_days date = sys_days{month / 1} + days{asked.tm_mday - 1};
  const auto fields =
      system_time_of(static_cast<std::time_t>((date.time_since_epoch() + hours{asked.tm_hour} +
                                               minutes{asked.tm_min} + seconds{asked.tm_sec})
                                                  .count()));
  SYSTEMTIME utc{};
  if (!fields || !TzSpecificLocalTimeToSystemTime(nullptr, &*fields, &utc)) return -1;
  const auto t = time_of(utc);
  if (!t || !local_time(&*t, local)) return -1;
  return *t;
}

long utc_offset_seconds(std::time_t t) {
  std::tm local{}, utc{};
  if (!local_time(&t, &local) || !utc_time(&t, &utc)) return 0;
  // The same instant read as two calendar times: their difference is the offset.
  utc.tm_isdst = local.tm_isdst;
  return static_cast<long>(std::difftime(make_local_time(&local), make_local_time(&utc)));
}

std::optional<std::int64_t> modification_time_ns(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return (ticks - kUnixEpochIn100ns) * 100;
}

#else

std::tm* local_time(const std::time_t* t, std::tm* out) { return localtime_r(t, out); }

std::tm* utc_time(const std::time_t* t, std::tm* out) { return gmtime_r(t, out); }

std::time_t make_local_time(std::tm* local) { return std::mktime(local); }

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
