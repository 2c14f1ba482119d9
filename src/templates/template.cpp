#include "templates/template.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/system_time.hpp"

namespace trazzo::templates {

Template::Template(std::string name_)
    : name(std::move(name_)), created(local_timestamp()), modified(local_timestamp()) {}

std::string local_timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1'000'000;
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  core::local_time(&seconds, &local);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = text;
  if (micros != 0) {
    std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(micros));
    out += text;
  }
  return out;
}

}  // namespace trazzo::templates
