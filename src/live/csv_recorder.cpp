#include "live/csv_recorder.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "core/system_time.hpp"
#include "core/utf8_path.hpp"

namespace trazzo::live {

std::string format_utc(double t) {
  // Years 1 to 9999, as a calendar date allows.
  if (!std::isfinite(t) || t < -62135596800.0 || t >= 253402300800.0)
    throw std::out_of_range(fmt::format("time {} is not a calendar date", t));
  double whole = std::floor(t);
  auto micros = static_cast<std::int64_t>(std::nearbyint((t - whole) * 1e6));
  if (micros >= 1'000'000) {
    whole += 1;
    micros -= 1'000'000;
  }
  using namespace std::chrono;
  const auto seconds_total = static_cast<std::int64_t>(whole);
  const sys_days day{
      days{static_cast<int>(std::floor(static_cast<double>(seconds_total) / 86400.0))}};
  const std::int64_t in_day =
      seconds_total - static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400;
  const year_month_day ymd{day};
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:06d}",
                     static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), in_day / 3600, (in_day / 60) % 60,
                     in_day % 60, micros);
}

double local_utc_offset() {
  return static_cast<double>(core::utc_offset_seconds(std::time(nullptr)));
}

std::string offset_label(double offset_s) {
  if (offset_s == 0.0) return "UTC";
  const char sign = offset_s > 0 ? '+' : '-';
  const auto minutes = static_cast<long long>(std::nearbyint(std::fabs(offset_s) / 60.0));
  return fmt::format("UTC{}{:02d}:{:02d}", sign, minutes / 60, minutes % 60);
}

std::string format_csv_value(double value) {
  if (std::isnan(value)) return {};
  return fmt::format("{:.10g}", value);
}

CsvRecorder::CsvRecorder(std::string path, const std::vector<std::string>& columns,
                         double tz_offset)
    : path_(std::move(path)), tz_offset_(tz_offset), ncols_(columns.size()) {
#ifdef _WIN32
  // The C runtime reads a narrow name in the ANSI code page: the wide name keeps every letter.
  file_.reset(_wfopen(core::path_from_utf8(path_).c_str(), L"wb"));
#else
  file_.reset(std::fopen(path_.c_str(), "wb"));
#endif
  if (!file_) throw std::system_error(errno, std::generic_category(), path_);
  file_buffer_.resize(65536);
  std::setvbuf(file_.get(), file_buffer_.data(), _IOFBF, file_buffer_.size());
  std::string header = "Time (" + offset_label(tz_offset_) + ")";
  for (std::string name : columns) {
    for (char& c : name)
      if (c == ',') c = ';';
    header += "," + name;
  }
  header += "\n";
  std::fwrite(header.data(), 1, header.size(), file_.get());
}

CsvRecorder::~CsvRecorder() { close(); }

void CsvRecorder::write(double t, std::span<const double> row) {
  std::string line = format_utc(t + tz_offset_);
  for (double v : row) {
    line += ',';
    line += format_csv_value(v);
  }
  line += '\n';
  write_line(t, line);
}

void CsvRecorder::write_line(double t, const std::string& line) {
  std::lock_guard lock(lock_);
  if (!file_) return;
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size()) {
    error_.set(std::strerror(errno != 0 ? errno : EIO));
    close_locked();
    return;
  }
  ++rows_;
  if (t - last_flush_ >= FLUSH_INTERVAL_S) {
    if (std::fflush(file_.get()) != 0) {
      error_.set(std::strerror(errno != 0 ? errno : EIO));
      close_locked();
      return;
    }
    last_flush_ = t;
  }
}

void CsvRecorder::write_block(std::int64_t soc, std::span<const double> frac,
                              std::span<const double> block) {
  const std::size_t n = frac.size();
  std::vector<double> row(ncols_);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < ncols_ && c * n + i < block.size(); ++c) row[c] = block[c * n + i];
    write(static_cast<double>(soc) + frac[i], row);
  }
}

double CsvRecorder::write_snapshot(std::int64_t origin, std::span<const double> t,
                                   std::span<const double> data, double after) {
  const std::size_t n = t.size();
  std::vector<double> row(ncols_);
  for (std::size_t i = 0; i < n; ++i) {
    const double at = static_cast<double>(origin) + t[i];
    if (!(at > after)) continue;
    bool all_nan = true;
    for (std::size_t c = 0; c < ncols_; ++c) {
      row[c] = data[c * n + i];
      all_nan = all_nan && std::isnan(row[c]);
    }
    if (all_nan) continue;
    write(at, row);
    after = at;
  }
  return after;
}

void CsvRecorder::close() {
  std::lock_guard lock(lock_);
  close_locked();
}

void CsvRecorder::close_locked() {
  if (!file_) return;
  std::FILE* f = file_.release();
  std::fclose(f);
  closed_ = true;
}

}  // namespace trazzo::live
