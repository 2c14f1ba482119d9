#include "core/label_text.hpp"

#include <chrono>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

namespace trazzo::core {

namespace {

constexpr double first_second = -62135596800.0;  // 0001-01-01 00:00:00 UTC
constexpr double last_second = 253402300799.0;   // 9999-12-31 23:59:59 UTC

int subsecond_digits(std::string_view choice) {
  if (choice == "ms") return 3;
  if (choice == "us") return 6;
  return 0;
}

}  // namespace

std::string format_number(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  return fmt::format("{:.{}f}", value, decimals);
}

std::optional<std::string> format_timestamp(double epoch_seconds, bool show_date,
                                            std::string_view subseconds) {
  if (!std::isfinite(epoch_seconds)) return std::nullopt;
  // Whole seconds and microseconds, the fraction rounded half to even (nearbyint's default
  // rounding), as Python's datetime does; a fraction that rounds to a whole second carries over.
  double whole = 0.0;
  const double fraction = std::modf(epoch_seconds, &whole);
  double micros = std::nearbyint(fraction * 1e6);
  if (micros >= 1e6) {
    whole += 1.0;
    micros -= 1e6;
  } else if (micros < 0.0) {
    whole -= 1.0;
    micros += 1e6;
  }
  if (whole < first_second || whole > last_second) return std::nullopt;

  using namespace std::chrono;
  const sys_seconds instant{seconds{static_cast<long long>(whole)}};
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss clock{instant - day};
  const int hour = static_cast<int>(clock.hours().count());

  std::string text;
  if (show_date)
    text = fmt::format("{:04}-{:02}-{:02} ", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  fmt::format_to(std::back_inserter(text), "{}:{:02}:{:02}", hour % 12 == 0 ? 12 : hour % 12,
                 clock.minutes().count(), clock.seconds().count());
  if (const int digits = subsecond_digits(subseconds); digits > 0)
    fmt::format_to(std::back_inserter(text), ".{}",
                   fmt::format("{:06}", static_cast<long long>(micros))
                       .substr(0, static_cast<std::size_t>(digits)));
  text += hour < 12 ? "am" : "pm";
  return text;
}

}  // namespace trazzo::core
