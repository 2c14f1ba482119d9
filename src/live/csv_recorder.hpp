#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "live/shared_value.hpp"

namespace trazzo::live {

// Appends every row of one live device stream to a CSV file: "Time (<offset label>)", then
// one column per channel. Times are written as the clock time of one fixed UTC offset.
// A write failure closes the recording and is kept in error(); it never reaches the caller.
class CsvRecorder {
 public:
  static constexpr double FLUSH_INTERVAL_S = 1.0;

  // Creates (replaces) the file; throws std::system_error when it cannot be created.
  CsvRecorder(std::string path, const std::vector<std::string>& columns, double tz_offset = 0.0);
  ~CsvRecorder();
  CsvRecorder(const CsvRecorder&) = delete;
  CsvRecorder& operator=(const CsvRecorder&) = delete;

  // One row at epoch time `t` (UTC). Throws std::out_of_range, writing nothing, for a time
  // that is no calendar date.
  void write(double t, std::span<const double> row);
  // Rows at soc + frac[i]; `block` is channel-major.
  void write_block(std::int64_t soc, std::span<const double> frac, std::span<const double> block);
  // Rows of a buffer snapshot at origin + t[i] later than `after`; rows that are NaN in every
  // channel (gap rows) are skipped. Returns the time of the last row written, else `after`.
  double write_snapshot(std::int64_t origin, std::span<const double> t,
                        std::span<const double> data,
                        double after = -std::numeric_limits<double>::infinity());
  void close();

  const std::string& path() const { return path_; }
  double tz_offset() const { return tz_offset_; }
  std::int64_t rows() const { return rows_.load(); }
  std::string error() const { return error_.get(); }
  bool closed() const { return closed_.load(); }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void close_locked();
  void write_line(double t, const std::string& line);

  const std::string path_;
  const double tz_offset_;
  std::size_t ncols_;
  std::mutex lock_;
  std::vector<char> file_buffer_;  // before file_: the file writes through it until closed
  std::unique_ptr<std::FILE, FileCloser> file_;
  double last_flush_ = 0.0;
  std::atomic<std::int64_t> rows_{0};
  SharedValue<std::string> error_;
  std::atomic<bool> closed_{false};
};

// "%Y-%m-%d %H:%M:%S.%f" of `t` seconds after the epoch, as UTC, rounded to the microsecond
// (halves to even). Throws std::out_of_range for times outside years 1 to 9999.
std::string format_utc(double t);
// This computer's current offset from UTC in seconds, positive east of Greenwich.
double local_utc_offset();
// "UTC", "UTC+11:00", "UTC-03:30".
std::string offset_label(double offset_s);
// A value as written in a recording: ".10g", NaN as an empty field.
std::string format_csv_value(double value);

}  // namespace trazzo::live
