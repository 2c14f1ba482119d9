#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "live/csv_recorder.hpp"
#include "live/device_config.hpp"
#include "live/live_buffer.hpp"
#include "live/live_services.hpp"
#include "live/shared_value.hpp"

namespace trazzo::live {

class LivePmuSource;

// What the program's live streams hold together now, by their own count, in bytes.
std::size_t live_memory_used();
// The same less the arrays that only tables about to be replaced still hold: what the budget
// bounds.
std::size_t live_memory_held();
// The part of live_memory_held() that what is made of the rows (plotted lines) holds.
std::size_t live_memory_charged();
// What the holders of live data (buffers' arrays, tables, plotted lines) have freed so far, in
// bytes; it starts anew when streams start while none runs.
std::size_t live_memory_released();
// Counts `bytes` made of live rows elsewhere (a plotted line's data) against the live streams'
// memory for as long as the token is held; none while no stream runs.
std::shared_ptr<const void> charge_live_memory(std::size_t bytes);

// One device of a live connection: its rolling buffer, an optional CSV recording and the
// sidebar row that shows it. The receiver thread pushes samples, the updater thread
// publishes tables, the UI starts and stops recordings.
class PmuStream : public std::enable_shared_from_this<PmuStream> {
 public:
  PmuStream(const std::shared_ptr<LivePmuSource>& source, DeviceConfig pmu, double frame_period);

  void push(double ts, std::span<const double> row);
  void push_block(std::int64_t soc, std::span<const double> frac, std::span<const double> block);

  std::string label() const;
  std::string default_label() const;
  std::string status_tag() const;
  void refresh_header() const;

  // Stops any recording and records to `path` from now, starting with the buffered
  // window when `include_window`. Errors creating the file reach the caller.
  void start_recording(const std::string& path, bool include_window = true);
  // The recorder that was recording, now closed, or none.
  std::shared_ptr<CsvRecorder> stop_recording();

  // A table of the buffered window (none below two samples) and the buffer version it shows.
  std::pair<std::shared_ptr<const data::Dataset>, std::int64_t> build_df() const;
  data::DatasetMetadata metadata() const;
  std::shared_ptr<LiveFileHandle> open_file(std::shared_ptr<const data::Dataset> df);
  void publish(std::shared_ptr<const data::Dataset> df) const;
  void detach();

  std::shared_ptr<LivePmuSource> source() const { return source_.lock(); }
  DeviceConfig pmu() const { return *pmu_.get(); }
  void set_pmu(DeviceConfig pmu) { pmu_.set(std::make_shared<const DeviceConfig>(std::move(pmu))); }
  const DeviceConfig::LayoutKey& layout_key() const { return layout_key_; }
  const std::vector<std::string>& columns() const { return columns_; }
  LiveBuffer& buffer() { return buffer_; }
  const LiveBuffer& buffer() const { return buffer_; }
  std::optional<double> start_time() const;
  std::shared_ptr<LiveFileHandle> file() const { return file_.get(); }
  std::shared_ptr<CsvRecorder> recorder() const { return recorder_.get(); }
  void set_recorder(std::shared_ptr<CsvRecorder> recorder) { recorder_.set(std::move(recorder)); }
  bool retired() const { return retired_.load(); }
  void set_retired() { retired_ = true; }

  std::atomic<std::int64_t> shown_version{-1};

 private:
  void set_start();
  void check_recorder(const std::shared_ptr<CsvRecorder>& recorder);
  // Tells the user, once, that the stream's window no longer fits in the live-stream memory.
  void warn_once_when_cut();
  // Tells the user (toast and log) what happened to the stream's time.
  void tell_time_notices();

  // Orders the frames' arrival against the start of a recording, so that none falls between
  // the window the recording starts with and the frames it writes as they come.
  std::mutex record_lock_;
  std::weak_ptr<LivePmuSource> source_;
  SharedValue<std::shared_ptr<const DeviceConfig>> pmu_;
  const DeviceConfig::LayoutKey layout_key_;
  const std::vector<std::string> columns_;
  LiveBuffer buffer_;
  std::atomic<bool> has_start_{false};
  double start_time_ = 0.0;
  SharedValue<std::shared_ptr<LiveFileHandle>> file_;
  SharedValue<std::shared_ptr<CsvRecorder>> recorder_;
  std::atomic<bool> retired_{false};
  std::atomic<bool> budget_warned_{false};
};

}  // namespace trazzo::live
