#include "live/live_source.hpp"

#include <algorithm>
#include <filesystem>
#include <locale>
#include <unordered_map>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/utf8.hpp"
#include "core/utf8_path.hpp"
#include "live/live_updater.hpp"
#include "live/protocols.hpp"
#include "live/record_path.hpp"

namespace trazzo::live {

namespace {

// The file name of a recording's path, as its messages name it.
std::string file_name_of(const std::string& path) {
  return core::utf8_path(core::path_from_utf8(path).filename());
}

std::mutex& services_lock() {
  static std::mutex lock;
  return lock;
}
LiveServices& services_store() {
  static LiveServices services;
  return services;
}

std::mutex& sources_lock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::shared_ptr<LivePmuSource>>& sources() {
  static std::vector<std::shared_ptr<LivePmuSource>> list;
  return list;
}

std::mutex& orphans_lock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::shared_ptr<StreamConnection>>& orphans() {
  static std::vector<std::shared_ptr<StreamConnection>> list;
  return list;
}

void keep_until_ended(std::shared_ptr<StreamConnection> receiver) {
  std::lock_guard lock(orphans_lock());
  std::erase_if(orphans(),
                [](const auto& r) { return !r->running_on_this_thread() && r->join(0.0); });
  orphans().push_back(std::move(receiver));
}

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("PMU");
  return logger;
}

// Letters and digits of every script, "-", "_" and blanks stay in file names.
bool is_safe_name_char(char32_t c) {
  if (c == '-' || c == '_' || c == ' ') return true;
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  static const std::optional<std::locale> unicode = []() -> std::optional<std::locale> {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }();
  if (unicode) return std::isalnum(static_cast<wchar_t>(c), *unicode);
  return c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0xFFFD;  // Latin letters and beyond
}

}  // namespace

void set_live_services(LiveServices services) {
  std::lock_guard lock(services_lock());
  services_store() = std::move(services);
}

LiveServices live_services() {
  std::lock_guard lock(services_lock());
  return services_store();
}

void notify(std::string_view kind, std::string_view message) {
  try {
    if (kind != "info" && kind != "success" && kind != "warning" && kind != "error")
      throw std::invalid_argument("unknown notification kind " + std::string(kind));
    // Every live warning reaches the log from here, however long its toast shows; errors are
    // logged by the toasts themselves.
    if (kind == "warning") log().warning(message);
    const LiveServices services = live_services();
    if (services.notify) services.notify(kind, message);
  } catch (const std::exception& e) {
    log().warning(std::string("notification failed: ") + e.what());
  }
}

// ---------------------------------------------------------------------------------------

LivePmuSource::LivePmuSource(ConnectionSettings settings, double retention_min,
                             std::optional<std::string> record_path)
    : settings_(std::move(settings)),
      retention_s_(retention_min * 60.0),
      tz_offset_(settings_.local_time ? local_utc_offset() : 0.0),
      record_path_(std::move(record_path)) {}

std::shared_ptr<LivePmuSource> LivePmuSource::create(ConnectionSettings settings,
                                                     double retention_min,
                                                     std::optional<std::string> record_path) {
  return std::shared_ptr<LivePmuSource>(
      new LivePmuSource(std::move(settings), retention_min, std::move(record_path)));
}

LivePmuSource::~LivePmuSource() {
  std::vector<std::shared_ptr<StreamConnection>> receivers;
  {
    std::lock_guard lock(connection_lock_);
    receivers = std::move(ending_connections_);
    if (connection_) receivers.push_back(std::move(connection_));
  }
  for (auto& r : receivers) {
    r->stop();
    // A receiver whose own callback let go of the last reference cannot wait for itself:
    // it is kept until its thread has ended.
    if (r->running_on_this_thread()) keep_until_ended(std::move(r));
  }
}

std::string LivePmuSource::display_name() const {
  return settings_.name.empty() ? settings_.describe() : settings_.name;
}

std::shared_ptr<StreamConnection> LivePmuSource::connection() const {
  std::lock_guard lock(connection_lock_);
  return connection_;
}

bool LivePmuSource::stopped() const {
  const auto c = connection();
  return !c || c->stopped();
}

bool LivePmuSource::frames_end_here() const {
  const auto c = connection();
  return c && c->stopped();
}

// Hands what a receiver reports on to its source. The receiver may outlive the source by
// the step it is in, and one replaced by a reconnect may still be winding down: a call does
// nothing once the source is gone or has a newer receiver, since what it reports is stale.
class LivePmuSource::ReceiverSink final : public ConnectionSink {
 public:
  ReceiverSink(std::weak_ptr<LivePmuSource> source, std::uint64_t generation)
      : source_(std::move(source)), generation_(generation) {}

  void on_status(std::string_view state, std::string_view message) override {
    if (const auto source = current()) source->on_status(state, message);
  }
  void on_config(const ConfigPtr& cfg) override {
    if (const auto source = current()) source->on_config(cfg);
  }
  void on_header(const std::string& text) override {
    if (const auto source = current()) source->on_header(text);
  }
  void on_data(const ConfigPtr& cfg, const c37118::DataFrameValues& values) override {
    if (const auto source = current()) source->on_data(cfg, values);
  }
  void on_cws_config(const CwsConfigPtr& cfg) override {
    if (const auto source = current()) source->on_cws_config(cfg);
  }
  void on_block(const CwsConfigPtr& cfg, std::int64_t soc, std::span<const double> frac,
                std::span<const double> values) override {
    if (const auto source = current()) source->on_block(cfg, soc, frac, values);
  }

 private:
  std::shared_ptr<LivePmuSource> current() const {
    auto source = source_.lock();
    return source && source->receiver_generation_ == generation_ ? source : nullptr;
  }

  const std::weak_ptr<LivePmuSource> source_;
  const std::uint64_t generation_;
};

std::shared_ptr<StreamConnection> LivePmuSource::make_connection() {
  return live_protocol(settings_.protocol)
      .connect(settings_, std::make_unique<ReceiverSink>(weak_from_this(), ++receiver_generation_));
}

void LivePmuSource::start() {
  {
    std::lock_guard lock(sources_lock());
    auto& list = sources();
    if (std::find(list.begin(), list.end(), shared_from_this()) == list.end())
      list.push_back(shared_from_this());
  }
  auto receiver = make_connection();
  {
    std::lock_guard lock(connection_lock_);
    std::erase_if(ending_connections_, [](const auto& c) { return c->join(0.0); });
    if (connection_) ending_connections_.push_back(std::move(connection_));
    connection_ = receiver;
  }
  receiver->start();
  LiveUpdater::instance().ensure_running();
}

void LivePmuSource::disconnect() {
  {
    // A frame being handed on is taken whole first, into the window and the recording.
    std::lock_guard frames(frames_lock_);
    if (auto c = connection()) c->stop();
  }
  for (const auto& stream : all_streams()) {
    stream->stop_recording();
    stream->refresh_header();
  }
}

void LivePmuSource::reconnect() {
  if (!stopped()) return;
  announced_ = false;
  start();
}

void LivePmuSource::close() {
  disconnect();
  std::lock_guard lock(sources_lock());
  std::erase(sources(), shared_from_this());
}

std::vector<std::shared_ptr<PmuStream>> LivePmuSource::all_streams() const {
  std::lock_guard lock(lock_);
  std::vector<std::shared_ptr<PmuStream>> out;
  out.reserve(streams_.size() + retired_.size());
  for (const auto& [id, stream] : streams_) out.push_back(stream);
  out.insert(out.end(), retired_.begin(), retired_.end());
  return out;
}

void LivePmuSource::set_retention_minutes(double minutes) {
  retention_s_ = minutes * 60.0;
  for (const auto& stream : all_streams()) stream->buffer().set_retention(retention_s_);
}

// ---------------------------------------------------------------------------------------
// Receiver callbacks

void LivePmuSource::on_status(std::string_view state, std::string_view msg) {
  const std::string prev = state_.exchange(std::string(state));
  status_msg_.set(std::string(msg));
  if (state != prev)
    for (const auto& stream : all_streams()) stream->refresh_header();
  const std::string name = display_name();
  if (state == STREAMING && !announced_) {
    notify("success", "Connected to " + name + " (" + std::string(msg) + ")");
    announced_ = true;
  } else if (state == RECONNECTING && prev == STREAMING) {
    notify("warning", "Lost " + name + ": " + std::string(msg));
  } else if (state == RECONNECTING && !announced_ && !msg.empty() &&
             msg.find("retrying") != std::string_view::npos) {
    notify("error", "Can't connect to " + name + ": " + std::string(msg));
    announced_ = true;
  } else if (state == FAILED) {
    notify("error", name + ": " + std::string(msg));
  } else if (state == STOPPED) {
    notify("info", "Disconnected from " + name);
  }
}

void LivePmuSource::on_header(const std::string& text) { header_.set(text); }

void LivePmuSource::on_config(const ConfigPtr& cfg) {
  std::vector<DeviceConfig> pmus;
  for (const auto& p : cfg->pmus)
    pmus.emplace_back(std::shared_ptr<const c37118::PmuConfig>(cfg, &p));
  apply_pmus(pmus, cfg->frame_period());
}

void LivePmuSource::on_cws_config(const CwsConfigPtr& cfg) {
  std::vector<DeviceConfig> pmus;
  {
    std::lock_guard lock(lock_);
    for (const auto& p : *config_pmus_.get())
      if (p.idcode() != cfg->idcode()) pmus.push_back(p);
  }
  const DeviceConfig arriving(cfg);
  pmus.push_back(arriving);
  apply_pmus(pmus, cfg->sample_period(), std::vector<DeviceConfig>{arriving});
}

std::shared_ptr<PmuStream> LivePmuSource::stream_for(std::uint64_t idcode) const {
  std::lock_guard lock(lock_);
  for (const auto& [id, stream] : streams_)
    if (id == idcode) return stream;
  return nullptr;
}

bool LivePmuSource::follows_layout(const PmuStream& stream, const c37118::PmuConfig& pmu) {
  const auto* key = std::get_if<c37118::PmuConfig::LayoutKey>(&stream.layout_key());
  return key && *key == pmu.layout_key();
}

void LivePmuSource::on_data(const ConfigPtr& cfg, const c37118::DataFrameValues& values) {
  apply_settled_config();
  const std::size_t n = std::min(cfg->pmus.size(), values.rows.size());
  std::vector<std::shared_ptr<PmuStream>> targets(n);
  for (std::size_t i = 0; i < n; ++i) targets[i] = stream_for(cfg->pmus[i].idcode);
  // Frames of a layout that is not followed (a configuration held back) go nowhere; the
  // verdict is kept per configuration, which many frames share.
  if (cfg != checked_cfg_ || checked_fits_.size() != n) {
    checked_fits_.assign(n, false);
    for (std::size_t i = 0; i < n; ++i)
      checked_fits_[i] = targets[i] && follows_layout(*targets[i], cfg->pmus[i]);
    checked_cfg_ = cfg;
  }
  std::lock_guard frames(frames_lock_);
  if (frames_end_here()) return;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& stream = targets[i];
    if (!stream || stream->retired()) continue;
    if (!checked_fits_[i] && !follows_layout(*stream, cfg->pmus[i])) continue;
    stream->push(values.timestamp, values.rows[i]);
  }
}

void LivePmuSource::on_block(const CwsConfigPtr& cfg, std::int64_t soc,
                             std::span<const double> frac, std::span<const double> values) {
  apply_settled_config();
  const auto stream = stream_for(cfg->idcode());
  if (!stream || stream->retired()) return;
  if (stream->layout_key() != DeviceConfig(cfg).layout_key()) return;  // a layout not followed
  std::lock_guard frames(frames_lock_);
  if (frames_end_here()) return;
  stream->push_block(soc, frac, values);
}

bool LivePmuSource::changes_published_layout(const std::vector<DeviceConfig>& devices,
                                             bool replaces_all) const {
  std::unordered_map<std::uint64_t, const DeviceConfig*> listed;
  for (const DeviceConfig& pmu : devices) listed.emplace(pmu.idcode(), &pmu);
  for (const auto& [id, stream] : streams_) {
    if (stream->shown_version < 0) continue;
    const auto it = listed.find(id);
    if (it == listed.end() ? replaces_all : it->second->layout_key() != stream->layout_key())
      return true;
  }
  return false;
}

std::shared_ptr<CsvRecorder> LivePmuSource::retire(const std::shared_ptr<PmuStream>& stream) {
  stream->set_retired();
  auto rec = stream->stop_recording();
  stream->buffer().release();  // its file keeps the table last shown
  retired_.push_back(stream);
  ever_retired_ = true;
  stream->refresh_header();
  return rec;
}

std::shared_ptr<CsvRecorder> LivePmuSource::open_recording(PmuStream& stream,
                                                           const std::string& path) {
  try {
    auto rec = std::make_shared<CsvRecorder>(path, stream.columns(), tz_offset_);
    stream.set_recorder(rec);
    return rec;
  } catch (const std::exception& e) {
    notify("error", "Can't record to " + path + ": " + e.what());
    return nullptr;
  }
}

void LivePmuSource::end_departed_streams(const std::vector<DeviceConfig>& pmus) {
  std::erase_if(streams_, [&](const auto& entry) {
    const auto& [id, stream] = entry;
    if (std::ranges::any_of(pmus, [id](const DeviceConfig& p) { return p.idcode() == id; }))
      return false;
    if (stream->shown_version < 0) {
      stream->stop_recording();
    } else {
      const bool recorded = retire(stream) != nullptr;
      notify("warning", stream->label() +
                            ": PMU left the configuration - its file no longer follows the "
                            "connection" +
                            (recorded ? " (recording stopped)" : ""));
    }
    return true;
  });
}

std::string LivePmuSource::layout_change_refusal(double now) const {
  if (now - last_layout_arrival_ < LAYOUT_SETTLE_S)
    return fmt::format(
        "{}: the PMU changes its configuration faster than it can be followed - its data in "
        "the new layout is left out until the configuration holds still for {:g} s",
        display_name(), LAYOUT_SETTLE_S);
  const auto open = std::count_if(retired_.begin(), retired_.end(),
                                  [](const auto& s) { return s->file() != nullptr; });
  if (static_cast<std::size_t>(open) >= MAX_RETIRED_FILES)
    return fmt::format(
        "{}: {} files of earlier PMU configurations are open - close one of them to follow "
        "the new configuration; its data is left out until then",
        display_name(), open);
  return {};
}

void LivePmuSource::show_waiting(bool waiting) {
  if (waiting_for_layout_.exchange(waiting) == waiting) return;
  for (const auto& [id, stream] : streams_) stream->refresh_header();
}

void LivePmuSource::apply_settled_config() {
  if (!held_ || core::ui_now() - last_layout_arrival_ < LAYOUT_SETTLE_S) return;
  HeldConfig held = std::move(*held_);
  held_.reset();
  apply_pmus(held.pmus, held.frame_period, held.only);
}

void LivePmuSource::apply_pmus(const std::vector<DeviceConfig>& pmus, double frame_period,
                               const std::optional<std::vector<DeviceConfig>>& only) {
  std::lock_guard lock(lock_);
  // Earlier layouts whose files the user closed are let go, and their memory with them.
  std::erase_if(retired_, [](const auto& s) { return s->file() == nullptr; });
  const std::vector<DeviceConfig>& devices = only ? *only : pmus;
  const double now = core::ui_now();
  if (changes_published_layout(devices, !only)) {
    const std::string refusal = layout_change_refusal(now);
    last_layout_arrival_ = now;
    if (!refusal.empty()) {
      held_ = HeldConfig{pmus, frame_period, only};
      show_waiting(true);
      if (!told_refusal_) {
        told_refusal_ = true;
        notify("warning", refusal);
      }
      return;
    }
    told_refusal_ = false;
  } else if (streams_.empty()) {
    last_layout_arrival_ = now;  // the first layout: a change right after it waits as well
  }
  held_.reset();
  show_waiting(false);
  checked_cfg_.reset();  // the streams the data frames go to may change below
  config_pmus_.set(std::make_shared<const std::vector<DeviceConfig>>(pmus));
  if (!only) end_departed_streams(pmus);
  for (const DeviceConfig& pmu : devices) {
    const std::uint64_t id = pmu.idcode();
    auto entry = std::find_if(streams_.begin(), streams_.end(),
                              [id](const auto& e) { return e.first == id; });
    std::shared_ptr<PmuStream> stream = entry != streams_.end() ? entry->second : nullptr;
    if (stream && stream->layout_key() == pmu.layout_key()) {
      stream->buffer().frame_period = frame_period > 0 ? frame_period : 0.0;
      const DeviceConfig old = stream->pmu();
      stream->set_pmu(pmu);
      if (old.cached_at() && !old.same_as(pmu))
        notify("warning", stream->label() +
                              ": live configuration differs from the cached one (scaling changed) "
                              "- data before now used the old scaling");
      continue;
    }
    std::shared_ptr<CsvRecorder> ended;  // the recording of the stream replaced
    const bool published = stream && stream->shown_version >= 0;
    if (published) {
      ended = retire(stream);
    } else if (stream) {
      ended = stream->stop_recording();
      stream = nullptr;
    }
    const bool had_stream = stream != nullptr;
    auto fresh = std::make_shared<PmuStream>(shared_from_this(), pmu, frame_period);
    if (entry != streams_.end())
      entry->second = fresh;
    else
      streams_.emplace_back(id, fresh);
    std::shared_ptr<CsvRecorder> continued;
    const bool recorded_device = record_path_ && !record_path_->empty() && !had_stream;
    if (recorded_device && !ever_retired_) {
      open_recording(*fresh, record_path_for(pmu, pmus.size()));
    } else if (ended) {
      // A recording keeps every frame the device sends, whatever its layout.
      continued = open_recording(*fresh, continued_record_path(ended->path()));
      if (continued)
        log().info("Recording {} continues in {} after a layout change", fresh->label(),
                   continued->path());
    } else if (recorded_device) {
      // A device that comes after a retirement records too, over no earlier file.
      std::string path = record_path_for(pmu, pmus.size());
      std::error_code error;
      if (std::filesystem::exists(core::path_from_utf8(path), error))
        path = continued_record_path(path);
      if (const auto rec = open_recording(*fresh, path))
        notify("info", fresh->label() + ": recording to " + file_name_of(rec->path()));
    }
    const std::string recording =
        continued ? " (recording continues in " + file_name_of(continued->path()) + ")"
        : ended   ? " (recording stopped)"
                  : "";
    if (published)
      notify("warning", stream->label() + ": PMU configuration changed - continuing in a new file" +
                            recording);
    else if (continued)
      notify("info", fresh->label() + ": PMU configuration changed" + recording);
  }
}

std::string safe_file_name(std::string_view name) {
  std::string safe;
  for (char32_t c : core::decode_utf8(name))
    core::append_utf8(safe, is_safe_name_char(c) ? c : U'_');
  return safe;
}

std::string LivePmuSource::record_path_for(const DeviceConfig& pmu, std::size_t n_pmus) const {
  std::filesystem::path p = core::path_from_utf8(record_path_.value_or(""));
  if (n_pmus > 1) {
    p.replace_filename(core::path_from_utf8(
        p.stem().string() + "_" + safe_file_name(pmu.station()) + p.extension().string()));
  }
  return p.string();
}

// ---------------------------------------------------------------------------------------
// Registry

std::vector<std::shared_ptr<LivePmuSource>> active_sources() {
  std::lock_guard lock(sources_lock());
  return sources();
}

std::vector<std::shared_ptr<LivePmuSource>> sources_on_port(int udp_port) {
  std::vector<std::shared_ptr<LivePmuSource>> out;
  for (auto& s : active_sources())
    if (!s->stopped() && s->settings().listens() && s->settings().udp_port == udp_port)
      out.push_back(s);
  return out;
}

std::shared_ptr<LivePmuSource> connect(const ConnectionSettings& settings, double retention_min,
                                       std::optional<std::string> record_path) {
  if (settings.listens()) {
    for (const auto& old : sources_on_port(settings.udp_port)) {
      const auto streams = old->all_streams();
      const bool shows_file = std::any_of(streams.begin(), streams.end(),
                                          [](const auto& s) { return s->file() != nullptr; });
      if (shows_file) continue;
      old->close();
      if (auto c = old->connection()) c->join(2.0);
    }
  }
  auto source = LivePmuSource::create(settings, retention_min, std::move(record_path));
  source->start();
  return source;
}

void shutdown_live() {
  std::vector<std::shared_ptr<LivePmuSource>> list;
  {
    std::lock_guard lock(sources_lock());
    list = std::move(sources());
    sources().clear();
  }
  for (const auto& s : list) s->disconnect();
  for (const auto& s : list)
    if (auto c = s->connection()) c->join(2.0);
  list.clear();
  std::vector<std::shared_ptr<StreamConnection>> ending;
  {
    std::lock_guard lock(orphans_lock());
    ending = orphans();
  }
  // Waited for outside the lock, which a connection thread ending takes for the one it leaves.
  for (const auto& r : ending) r->join(2.0);
  LiveUpdater::instance().stop_and_join();
}

}  // namespace trazzo::live
