#include "live/sel_cws_receiver.hpp"

#include <set>

#include <fmt/format.h>

#include "live/config_cache.hpp"
#include "live/pmu_connection.hpp"

namespace trazzo::live {

using cws::CwsError;

CwsConnection::CwsConnection(ConnectionSettings settings, std::unique_ptr<ConnectionSink> sink)
    : UdpListenConnection(settings, std::move(sink), "sel_cws_" + std::to_string(settings.udp_port),
                          "CWS status callback failed: ", RECEIVE_BUFFER) {}

CwsConnection::~CwsConnection() { stop_and_wait(); }

std::pair<std::string, std::string> CwsConnection::state_now() const {
  const auto configs = configs_.get();
  if (!configs.empty()) {
    std::set<std::int32_t> rates;
    bool cached = false;
    for (const auto& [id, cfg] : configs) {
      rates.insert(cfg->sample_rate);
      cached = cached || (cfg->cached_at && *cfg->cached_at != 0.0);
    }
    std::string msg;
    for (std::int32_t rate : rates)
      msg += (msg.empty() ? "" : ", ") + general_number(rate) + " samples/s";
    if (cached) msg += " (cached config)";
    return {std::string(STREAMING), msg};
  }
  return {std::string(CONFIGURING), "waiting for configuration (sent ~every 60 s); holding " +
                                        std::to_string(held_count_.load()) + " frames"};
}

UdpListenConnection::Taken CwsConnection::take(const Datagram& datagram) {
  try {
    handle(datagram.bytes);
  } catch (const CwsError& e) {
    ++bad_frames;
    ignored.add("not SEL CWS packets");
    log().debug(std::string("CWS bad packet: ") + e.what());
    return Taken::nothing;
  }
  // What the thread reported last no longer holds when it said neither streaming nor
  // configuring, or configuring while a configuration is in use.
  const std::string now_state = state();
  if (now_state != STREAMING && now_state != CONFIGURING) return Taken::state_changed;
  if (now_state == CONFIGURING && !configs_.get().empty()) return Taken::state_changed;
  return Taken::received;
}

void CwsConnection::handle(const std::vector<std::uint8_t>& buf) {
  const cws::FrameHeader header = cws::frame_header(buf);
  if (header.frame_id == cws::FRAME_CONFIG) {
    auto cfg = std::make_shared<const cws::CwsConfig>(cws::parse_config(buf));
    const auto configs = configs_.get();
    const auto old = configs.find(header.channel_id);
    const bool have_old = old != configs.end();
    if (have_old && !old->second->cached_at && old->second->same_as(cfg.get())) return;
    if (!have_old || !old->second->same_as(cfg.get())) {
      config_cache::save_cws(*cfg);
      log().info(fmt::format("CWS config 0x{}: {} @ {} Hz", cws::channel_hex(cfg->channel_id),
                             quoted_list(cfg->columns()), cfg->sample_rate));
    }
    adopt(cfg);
    flush_held(cfg);
    report_now();
    return;
  }
  if (header.frame_id != cws::FRAME_DATA)
    throw CwsError(fmt::format("unknown FrameID 0x{:04x}", header.frame_id));
  if (buf.size() < cws::DATA_OFFSET) throw CwsError("short data frame");
  ++frames_received;
  CwsConfigPtr cfg;
  if (const auto configs = configs_.get(); configs.contains(header.channel_id))
    cfg = configs.at(header.channel_id);
  if (!cfg) {
    if (auto cached = config_cache::load_cws(header.channel_id)) {
      cfg = std::make_shared<const cws::CwsConfig>(std::move(*cached));
      log().info("CWS 0x" + cws::channel_hex(header.channel_id) +
                 ": using cached config until the live one arrives");
      adopt(cfg);
      report_now();
    }
  }
  if (!cfg) {
    hold(header.channel_id, buf);
    return;
  }
  emit(cfg, buf);
}

void CwsConnection::adopt(const CwsConfigPtr& cfg) {
  auto configs = configs_.get();
  configs[cfg->channel_id] = cfg;
  configs_.set(std::move(configs));
  sink().on_cws_config(cfg);
}

void CwsConnection::emit(const CwsConfigPtr& cfg, std::span<const std::uint8_t> buf) {
  const std::size_t set_bytes = 4 * cfg->nch();
  if (set_bytes == 0) throw CwsError("channel group has no analog channels");
  if ((buf.size() - cws::DATA_OFFSET) % set_bytes != 0)
    throw CwsError("data frame size doesn't match the channel count");
  const cws::Block block = cfg->decode(buf);
  sink().on_block(cfg, block.soc, block.frac, block.values);
}

void CwsConnection::hold(std::uint64_t channel_id, std::vector<std::uint8_t> buf) {
  auto& queue = held_[channel_id];
  held_bytes_ += buf.size();
  queue.emplace_back(monotonic_seconds(), std::move(buf));
  const double cutoff = monotonic_seconds() - HOLD_S;
  while (!queue.empty() && (queue.front().first < cutoff || held_bytes_ > MAX_HELD_BYTES)) {
    held_bytes_ -= queue.front().second.size();
    queue.pop_front();
  }
  std::size_t total = 0;
  for (const auto& [id, q] : held_) total += q.size();
  held_count_ = total;
  if (queue.size() % 500 == 1) report_now();
}

void CwsConnection::flush_held(const CwsConfigPtr& cfg) {
  const auto it = held_.find(cfg->channel_id);
  if (it == held_.end()) return;
  auto queue = std::move(it->second);
  held_.erase(it);
  for (const auto& [t, bytes] : queue) held_bytes_ -= bytes.size();
  held_count_ = held_count_.load() - queue.size();
  if (queue.empty()) return;
  log().info("CWS: decoding " + std::to_string(queue.size()) +
             " frames held while waiting for the config");
  for (const auto& [arrival, bytes] : queue) {
    try {
      emit(cfg, bytes);
    } catch (const CwsError&) {
      ++bad_frames;
    }
  }
}

}  // namespace trazzo::live
