#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "live/connection_settings.hpp"
#include "live/connection_sink.hpp"
#include "live/device_config.hpp"
#include "live/pmu_stream.hpp"
#include "live/shared_value.hpp"
#include "live/stream_connection.hpp"

namespace trazzo::live {

inline constexpr int RETENTION_CHOICES_MIN[] = {1, 5, 10, 30, 60, 120, 240, 480};

// One live connection with the device streams it carries. The registry holds running
// sources; streams and live file rows keep a source alive while they show it.
class LivePmuSource : public std::enable_shared_from_this<LivePmuSource> {
 public:
  // A device's channel layout may change, which continues its stream in a new file, only
  // once the configuration has held still this long: a device that flips between layouts
  // faster is not followed, and data of a layout not followed is dropped.
  static constexpr double LAYOUT_SETTLE_S = 10.0;
  // Files of earlier layouts that one connection keeps open; a further layout change waits
  // until the user closes one of them.
  static constexpr std::size_t MAX_RETIRED_FILES = 8;

  static std::shared_ptr<LivePmuSource> create(
      ConnectionSettings settings, double retention_min,
      std::optional<std::string> record_path = std::nullopt);
  ~LivePmuSource();
  LivePmuSource(const LivePmuSource&) = delete;
  LivePmuSource& operator=(const LivePmuSource&) = delete;

  // Registers the source, creates and starts its receiver and makes sure the updater runs.
  void start();
  // True without a receiver or once the receiver was asked to stop.
  bool stopped() const;
  // A new layout is held back until the configuration holds still: its data is left out.
  bool waits_for_layout() const { return waiting_for_layout_.load(); }
  void disconnect();
  void reconnect();
  void close();
  // The current streams in insertion order, then the retired ones.
  std::vector<std::shared_ptr<PmuStream>> all_streams() const;
  void set_retention_minutes(double minutes);

  const ConnectionSettings& settings() const { return settings_; }
  // The connection's name, or its description when it has none.
  std::string display_name() const;
  double retention_s() const { return retention_s_.load(); }
  double tz_offset() const { return tz_offset_; }
  const std::optional<std::string>& record_path() const { return record_path_; }
  std::string state() const { return state_.get(); }
  std::string status_msg() const { return status_msg_.get(); }
  std::string header() const { return header_.get(); }
  std::shared_ptr<StreamConnection> connection() const;
  std::vector<DeviceConfig> config_pmus() const { return *config_pmus_.get(); }

  // What the receiver hands on (ConnectionSink), on its thread.
  void on_status(std::string_view state, std::string_view msg);
  void on_header(const std::string& text);
  void on_config(const ConfigPtr& cfg);
  void on_data(const ConfigPtr& cfg, const c37118::DataFrameValues& values);
  void on_cws_config(const CwsConfigPtr& cfg);
  void on_block(const CwsConfigPtr& cfg, std::int64_t soc, std::span<const double> frac,
                std::span<const double> values);

  // The recording file of one device: the record path itself, or with "_" and the station
  // name (made safe) after its stem when the configuration has several devices.
  std::string record_path_for(const DeviceConfig& pmu, std::size_t n_pmus) const;

 private:
  LivePmuSource(ConnectionSettings settings, double retention_min,
                std::optional<std::string> record_path);
  void apply_pmus(const std::vector<DeviceConfig>& pmus, double frame_period,
                  const std::optional<std::vector<DeviceConfig>>& only = std::nullopt);
  // Whether this configuration would end a published stream (lock_ held): for a new layout
  // of its device or, when `replaces_all` (the configuration lists every device of the
  // connection), because its device is no longer listed.
  bool changes_published_layout(const std::vector<DeviceConfig>& devices, bool replaces_all) const;
  // Ends a published stream: no more data, its recording stopped, its file kept with the
  // table last shown and its header marked (lock_ held). Gives the recording it stopped.
  std::shared_ptr<CsvRecorder> retire(const std::shared_ptr<PmuStream>& stream);
  // Records `stream` to `path` from now; none when the file cannot be made, which the user is
  // told (lock_ held).
  std::shared_ptr<CsvRecorder> open_recording(PmuStream& stream, const std::string& path);
  // Lets go of the streams of devices a whole configuration no longer lists (lock_ held).
  void end_departed_streams(const std::vector<DeviceConfig>& pmus);
  // Why a layout change cannot be followed now, or empty (lock_ held).
  std::string layout_change_refusal(double now) const;
  // Marks whether a layout change is held back, refreshing the headers when that changes
  // (lock_ held).
  void show_waiting(bool waiting);
  // Applies a configuration that was held back once it has held still (receiver thread).
  void apply_settled_config();
  // Whether the rows of `pmu` in a data frame fit the stream they go to (receiver thread).
  bool follows_layout(const PmuStream& stream, const c37118::PmuConfig& pmu);
  std::shared_ptr<PmuStream> stream_for(std::uint64_t idcode) const;
  // A receiver of the settings' protocol, not yet started, whose sink is ReceiverSink.
  std::shared_ptr<StreamConnection> make_connection();
  class ReceiverSink;

  const ConnectionSettings settings_;
  std::atomic<double> retention_s_;
  const double tz_offset_;
  const std::optional<std::string> record_path_;

  mutable std::mutex lock_;  // guards streams_, retired_ and the writes of config_pmus_
  std::vector<std::pair<std::uint64_t, std::shared_ptr<PmuStream>>> streams_;
  std::vector<std::shared_ptr<PmuStream>> retired_;  // those whose files are open
  bool ever_retired_ = false;  // from then on a new device records beside the earlier files
  SharedValue<std::shared_ptr<const std::vector<DeviceConfig>>> config_pmus_{
      std::make_shared<const std::vector<DeviceConfig>>()};

  // Layout changes, on the receiver thread: when a configuration with another layout last
  // arrived, the one held back until the configuration holds still, and whether the user has
  // been told since the last change that was followed.
  struct HeldConfig {
    std::vector<DeviceConfig> pmus;
    double frame_period = 0.0;
    std::optional<std::vector<DeviceConfig>> only;
  };
  double last_layout_arrival_ = -std::numeric_limits<double>::infinity();
  std::optional<HeldConfig> held_;
  bool told_refusal_ = false;
  std::atomic<bool> waiting_for_layout_{false};  // read by the status tags on any thread
  // The data frame configuration last checked against the streams, and its verdict per PMU.
  ConfigPtr checked_cfg_;
  std::vector<bool> checked_fits_;

  SharedValue<std::string> state_{std::string(CONNECTING)};
  SharedValue<std::string> status_msg_;
  SharedValue<std::string> header_;
  std::atomic<bool> announced_{false};

  std::atomic<std::uint64_t> receiver_generation_{
      0};  // of the receiver the callbacks may come from
  mutable std::mutex connection_lock_;
  std::shared_ptr<StreamConnection> connection_;
  // Orders the frames the receiver hands on against a disconnect: a frame reaches the streams'
  // windows and recordings before the receiver is told to stop, or reaches neither, so that a
  // recording holds every frame the live table does.
  std::mutex frames_lock_;
  // Whether the receiver was told to stop (frames_lock_ held): the frames it still hands on go
  // nowhere.
  bool frames_end_here() const;
  // Receivers replaced by a reconnect; kept until they have ended so that none is
  // destroyed (joined) on the caller's thread while it still winds down.
  std::vector<std::shared_ptr<StreamConnection>> ending_connections_;
};

// Closes earlier sources on the same local UDP port that show no file any more, then
// creates, starts and returns a new source.
std::shared_ptr<LivePmuSource> connect(const ConnectionSettings& settings, double retention_min,
                                       std::optional<std::string> record_path = std::nullopt);
std::vector<std::shared_ptr<LivePmuSource>> active_sources();
// Running sources that hold the local UDP port `udp_port`.
std::vector<std::shared_ptr<LivePmuSource>> sources_on_port(int udp_port);
// Stops every source and the updater, waiting for their threads (program exit).
void shutdown_live();

// `name` with every character but letters and digits of any script, "-", "_" and blanks
// replaced by "_", one for one.
std::string safe_file_name(std::string_view name);

// A toast from any thread, and a warning's line in the log; an unknown kind or a failing
// service is logged, never thrown.
void notify(std::string_view kind, std::string_view message);

}  // namespace trazzo::live
