#include "live/pmu_stream.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/strings.hpp"
#include "live/live_source.hpp"

namespace trazzo::live {

namespace {

std::string new_uuid4() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t hi = rng();
  std::uint64_t lo = rng();
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF,
                     hi & 0xFFFF, lo >> 48, lo & 0xFFFFFFFFFFFFull);
}

// The device's channel names as table columns: a channel may not take the name of the time
// column, which a hostile configuration could send.
std::vector<std::string> table_columns(std::vector<std::string> names) {
  for (auto& name : names) {
    while (name == data::index_column_name || std::count(names.begin(), names.end(), name) > 1)
      name += "_";
  }
  return names;
}

// The memory all live streams may hold together: the setting "live_buffer_budget_mb"
// (megabytes), else the default. Read when a stream starts while no other runs.
std::size_t buffer_budget() {
  const core::Json stored = core::preferences().get("live_buffer_budget_mb", nullptr);
  if (stored.is_number() && stored.get<double>() >= 1 && stored.get<double>() < 1e6)
    return static_cast<std::size_t>(stored.get<double>() * 1048576.0);
  return LiveBuffer::default_byte_budget;
}

std::mutex& live_memory_lock() {
  static std::mutex lock;
  return lock;
}
std::weak_ptr<LiveMemory>& shared_live_memory() {
  static std::weak_ptr<LiveMemory> shared;
  return shared;
}

std::shared_ptr<LiveMemory> live_memory() {
  std::lock_guard guard(live_memory_lock());
  auto memory = shared_live_memory().lock();
  if (!memory) shared_live_memory() = memory = std::make_shared<LiveMemory>(buffer_budget());
  return memory;
}

// What `count` reads of the live streams' memory; 0 while no stream runs.
std::size_t count_live_memory(std::size_t (LiveMemory::*count)() const) {
  std::lock_guard guard(live_memory_lock());
  const auto memory = shared_live_memory().lock();
  return memory ? ((*memory).*count)() : 0;
}
}  // namespace

std::size_t live_memory_used() { return count_live_memory(&LiveMemory::used); }
std::size_t live_memory_held() { return count_live_memory(&LiveMemory::held); }
std::size_t live_memory_charged() { return count_live_memory(&LiveMemory::charged); }
std::size_t live_memory_released() { return count_live_memory(&LiveMemory::released); }

std::shared_ptr<const void> charge_live_memory(std::size_t bytes) {
  std::unique_lock guard(live_memory_lock());
  const auto memory = shared_live_memory().lock();
  guard.unlock();
  return LiveMemory::charge(memory, bytes);
}

PmuStream::PmuStream(const std::shared_ptr<LivePmuSource>& source, DeviceConfig pmu,
                     double frame_period)
    : source_(source),
      pmu_(std::make_shared<const DeviceConfig>(pmu)),
      layout_key_(pmu.layout_key()),
      columns_(table_columns(pmu.columns())),
      buffer_(columns_, source->retention_s(), frame_period, live_memory()) {}

void PmuStream::warn_once_when_cut() {
  if (buffer_.dropped_for_budget.load() == 0 || budget_warned_.exchange(true)) return;
  const std::string text = fmt::format(
      "{}: the last {:g} min of this stream do not fit in the {} MB that live "
      "streams may use together; the oldest data goes first.",
      default_label(), buffer_.retention_s() / 60.0, buffer_.memory_budget() >> 20);
  notify("warning", text);
}

namespace {

// A span of time in the unit that reads best: "5 s", "60 min", "365 days".
std::string time_span(double seconds) {
  seconds = std::abs(seconds);
  if (seconds < 120) return fmt::format("{:.3g} s", seconds);
  if (seconds < 2 * 3600) return fmt::format("{:.3g} min", seconds / 60);
  if (seconds < 2 * 86400) return fmt::format("{:.3g} h", seconds / 3600);
  return fmt::format("{:.4g} days", seconds / 86400);
}

std::string frames(std::int64_t n) { return fmt::format("{} frame{}", n, n == 1 ? "" : "s"); }

std::string set_aside_meanwhile(std::int64_t n) {
  return n > 0 ? fmt::format(" ({} received meanwhile set aside)", frames(n)) : "";
}

}  // namespace

void PmuStream::tell_time_notices() {
  for (const LiveBuffer::TimeNotice& n : buffer_.take_time_notices()) {
    std::string text;
    switch (n.kind) {
      case LiveBuffer::TimeNotice::Kind::went_back:
        text = fmt::format(
            "{}: the time of its frames went back {}; the live view starts again from the new "
            "time{}.",
            default_label(), time_span(n.step_s), set_aside_meanwhile(n.set_aside));
        break;
      case LiveBuffer::TimeNotice::Kind::went_ahead:
        text = fmt::format(
            "{}: the time of its frames went ahead {}; the live view goes on from the new "
            "time{}.",
            default_label(), time_span(n.step_s), set_aside_meanwhile(n.set_aside));
        break;
      case LiveBuffer::TimeNotice::Kind::lied_ahead:
        text = fmt::format(
            "{}: {} stamped {} ahead of the stream {} set aside; the live view goes on at the "
            "stream's time.",
            default_label(), n.set_aside == 1 ? "a frame" : frames(n.set_aside),
            time_span(n.step_s), n.set_aside == 1 ? "was" : "were");
        break;
      case LiveBuffer::TimeNotice::Kind::stood_still:
        text = fmt::format(
            "{}: {} in a row carried the time of the frame before them and were set aside; "
            "frames whose time stands still are not shown.",
            default_label(), frames(n.set_aside));
        break;
      case LiveBuffer::TimeNotice::Kind::came_again:
        text = fmt::format(
            "{}: {} came again at times the live view holds, with other values, and {} set "
            "aside; the live view keeps the values that came first.",
            default_label(), n.set_aside == 1 ? "a frame" : frames(n.set_aside),
            n.set_aside == 1 ? "was" : "were");
        break;
    }
    notify("warning", text);
  }
}

void PmuStream::push(double ts, std::span<const double> row) {
  std::lock_guard lock(record_lock_);
  buffer_.append(ts, row);
  warn_once_when_cut();
  if (buffer_.has_time_notices()) tell_time_notices();
  if (!has_start_.load(std::memory_order_acquire)) set_start();
  if (auto rec = recorder_.get()) {
    rec->write(ts, row);
    check_recorder(rec);
  }
}

void PmuStream::push_block(std::int64_t soc, std::span<const double> frac,
                           std::span<const double> block) {
  std::lock_guard lock(record_lock_);
  buffer_.append_block(soc, frac, block);
  warn_once_when_cut();
  if (buffer_.has_time_notices()) tell_time_notices();
  if (!has_start_.load(std::memory_order_acquire)) set_start();
  if (auto rec = recorder_.get()) {
    rec->write_block(soc, frac, block);
    check_recorder(rec);
  }
}

void PmuStream::check_recorder(const std::shared_ptr<CsvRecorder>& rec) {
  const std::string error = rec->error();
  if (error.empty()) return;
  // Only the failed recorder is dropped; a recording started meanwhile stays.
  if (recorder_.get() == rec) recorder_.set(nullptr);
  notify("error", "Recording stopped: " + error);
}

void PmuStream::set_start() {
  const std::optional<double> first = buffer_.first_time();
  if (!first) return;
  start_time_ = static_cast<double>(buffer_.origin().value_or(0)) + *first;
  has_start_.store(true, std::memory_order_release);
}

std::optional<double> PmuStream::start_time() const {
  if (!has_start_.load(std::memory_order_acquire)) return std::nullopt;
  return start_time_;
}

std::string PmuStream::label() const {
  if (auto file = file_.get()) return file->label();
  return default_label();
}

std::string PmuStream::default_label() const {
  const auto src = source_.lock();
  const std::string station = pmu().station();
  if (!src) return station;
  const std::string name(core::trim(src->settings().name));
  if (name.empty()) return station;
  if (src->config_pmus().size() > 1) return name + " - " + station;
  return name;
}

std::string PmuStream::status_tag() const {
  if (retired_) return "config changed";
  const auto src = source_.lock();
  std::string tag;
  if (!src || src->stopped()) {
    tag = "disconnected";
  } else {
    const std::string state = src->state();
    if (state == STREAMING)
      tag = src->waits_for_layout() ? "waiting for config to settle" : "LIVE";
    else if (state == RECONNECTING)
      tag = "reconnecting";
    else if (state == FAILED)
      tag = "failed";
    else
      tag = "connecting";
  }
  if (recorder_.get()) tag += ", REC";
  return tag;
}

void PmuStream::refresh_header() const {
  const auto file = file_.get();
  if (!file || !file->is_open()) return;
  try {
    file->refresh_header();
  } catch (const std::exception& e) {
    core::get_logger("PMU").debug(std::string("live status refresh failed: ") + e.what());
  }
}

void PmuStream::start_recording(const std::string& path, bool include_window) {
  stop_recording();
  const auto src = source_.lock();
  auto rec = std::make_shared<CsvRecorder>(path, columns_, src ? src->tz_offset() : 0.0);
  const auto write_window = [&](double after) {
    const LiveBuffer::Snapshot snap = buffer_.snapshot();
    return rec->write_snapshot(buffer_.origin().value_or(0), snap.t, snap.data, after);
  };
  // The window is written while frames go on arriving; those that came meanwhile are written
  // under the lock that frames take, and the recorder is attached before the next one.
  double written = -std::numeric_limits<double>::infinity();
  if (include_window) written = write_window(written);
  {
    std::lock_guard lock(record_lock_);
    if (include_window) write_window(written);
    recorder_.set(rec);
  }
  refresh_header();
  core::get_logger("PMU").info("Recording " + label() + " to " + path);
}

std::shared_ptr<CsvRecorder> PmuStream::stop_recording() {
  auto rec = recorder_.exchange(nullptr);
  if (rec) {
    rec->close();
    refresh_header();
  }
  return rec;
}

std::pair<std::shared_ptr<const data::Dataset>, std::int64_t> PmuStream::build_df() const {
  // The table's columns are the buffer's own arrays, which stay as they are for as long as the
  // table holds them (and count against the live streams' memory until then).
  const LiveBuffer::Window window = buffer_.window();
  if (window.rows() < 2) return {nullptr, window.version};
  const auto shared = [&](std::span<const double> values) {
    return std::make_shared<const data::Column>(data::SharedFloat64{window.owner, values});
  };
  std::vector<data::Field> fields;
  fields.reserve(columns_.size() + 1);
  for (std::size_t c = 0; c < columns_.size(); ++c)
    fields.push_back({columns_[c], shared(window.values[c])});
  // The time axis counts from the stream's first row, the start time of the file.
  fields.push_back({std::string(data::index_column_name), shared(window.since_first)});
  return {std::make_shared<const data::Dataset>(std::move(fields)), window.version};
}

data::DatasetMetadata PmuStream::metadata() const {
  const auto src = source_.lock();
  const double offset = src ? src->tz_offset() : 0.0;
  data::DatasetMetadata meta;
  meta.set_start_time(start_time().value_or(0.0) + offset);
  meta.set_is_datetime(true);
  meta.set(data::DatasetMetadata::source_key,
           "PMU " + (src ? src->settings().describe() : std::string()));
  meta.set(data::DatasetMetadata::time_zone_key, offset_label(offset));
  return meta;
}

std::shared_ptr<LiveFileHandle> PmuStream::open_file(std::shared_ptr<const data::Dataset> df) {
  const LiveServices services = live_services();
  if (!services.open_file) return nullptr;
  auto file = services.open_file(
      NewLiveFile{shared_from_this(), std::move(df), default_label(), metadata(), new_uuid4()});
  file_.set(file);
  if (file) file->refresh_header();
  return file;
}

void PmuStream::publish(std::shared_ptr<const data::Dataset> df) const {
  if (auto file = file_.get()) file->publish(std::move(df));
}

void PmuStream::detach() {
  stop_recording();
  file_.set(nullptr);
}

}  // namespace trazzo::live
