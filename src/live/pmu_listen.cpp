#include "live/pmu_listen.hpp"

#include "live/config_cache.hpp"

namespace trazzo::live {

namespace c = c37118;

PmuListenConnection::PmuListenConnection(ConnectionSettings settings,
                                         std::unique_ptr<ConnectionSink> sink)
    : UdpListenConnection(settings, std::move(sink),
                          "pmu_listen_" + std::to_string(settings.udp_port),
                          "PMU status callback failed: ", RECEIVE_BUFFER) {}

PmuListenConnection::~PmuListenConnection() { stop_and_wait(); }

std::pair<std::string, std::string> PmuListenConnection::state_now() const {
  if (const ConfigPtr cfg = config_.get()) {
    std::string msg = general_number(cfg->frames_per_second()) + " frames/s (UDP listen)";
    if (cfg->cached_at) msg += " (cached config)";
    return {std::string(STREAMING), msg};
  }
  if (const std::size_t n = held_count_.load(); n > 0)
    return {std::string(CONFIGURING), "data arriving, waiting for a configuration frame; holding " +
                                          std::to_string(n) + " frames"};
  return {std::string(CONFIGURING), "listening on UDP :" + std::to_string(settings().udp_port)};
}

UdpListenConnection::Taken PmuListenConnection::take(const Datagram& datagram) {
  if (!c::check_frame(datagram.bytes)) {
    ++bad_frames;
    ignored.add("not C37.118 frames");
    return Taken::nothing;
  }
  const int want = settings().idcode;
  const std::uint16_t id = c::frame_idcode(datagram.bytes);
  if (want != 0 && id != want) {
    ignored.add("ID code " + std::to_string(id));
    return Taken::nothing;
  }
  const auto before = std::make_pair(state(), config_.get() != nullptr);
  try {
    handle(datagram.bytes, datagram.sender, datagram.port);
  } catch (const c::C37118Error& e) {
    ++bad_frames;
    log().debug(std::string("C37.118 bad frame: ") + e.what());
    return Taken::nothing;
  }
  return std::make_pair(state(), config_.get() != nullptr) == before ? Taken::received
                                                                     : Taken::state_changed;
}

void PmuListenConnection::handle(const std::vector<std::uint8_t>& buf, const std::string& ip,
                                 int port) {
  const int type = c::frame_type(buf);
  if (type == c::FRAME_CFG1 || type == c::FRAME_CFG2) {
    auto cfg = std::make_shared<const c::StreamConfig>(c::parse_config(buf));
    config_cache::save_c37118(ip, buf);
    const ConfigPtr old = config_.get();
    const bool adopt_it = !old || (old->cached_at && *old->cached_at != 0.0) ||
                          layout_keys(*old) != layout_keys(*cfg) ||
                          old->data_rate != cfg->data_rate;
    if (!adopt_it) {
      config_.set(std::move(cfg));
      return;
    }
    std::vector<std::string> stations;
    for (const auto& p : cfg->pmus) stations.push_back(p.station);
    log().info("C37.118 config from " + ip + ": " + quoted_list(stations));
    adopt(std::move(cfg));
    flush_held();
    return;
  }
  if (type == c::FRAME_HEADER) {
    header_.set(c::parse_header(buf));
    sink().on_header(header_.get());
    return;
  }
  if (type != c::FRAME_DATA) return;
  ++frames_received;
  if (const ConfigPtr cfg = config_.get(); cfg && buf.size() != cfg->data_size()) {
    log().info("C37.118 data frame size changed: waiting for the new configuration");
    config_.set(nullptr);
  }
  if (!config_.get()) {
    if (auto cached = config_cache::load_c37118(ip, c::frame_idcode(buf), buf.size())) {
      log().info("C37.118 " + ip + ": using cached configuration until a live one arrives");
      adopt(std::make_shared<const c::StreamConfig>(std::move(*cached)));
    }
  }
  if (!config_.get()) {
    hold(buf);
    request_config(ip, port);
    return;
  }
  emit(buf, ip, port);
}

void PmuListenConnection::adopt(ConfigPtr cfg) {
  config_.set(cfg);
  sink().on_config(cfg);
}

void PmuListenConnection::request_config(const std::string& ip, int port) {
  const double now = monotonic_seconds();
  if (now - last_request_ < CONFIG_REQUEST_EVERY_S) return;
  last_request_ = now;
  const int id = settings().idcode != 0 ? settings().idcode : 1;
  try {
    send_datagram(socket(), ip, port,
                  c::build_command(static_cast<std::uint32_t>(id), c::CMD_SEND_CFG2));
  } catch (const SystemFailure&) {
  }
}

void PmuListenConnection::emit(const std::vector<std::uint8_t>& buf, const std::string& ip,
                               int port) {
  const ConfigPtr cfg = config_.get();
  const c::DataFrameValues values = c::parse_data(buf, *cfg);
  sink().on_data(cfg, values);
  for (const auto& row : values.rows) {
    if (!row.empty() && (static_cast<std::uint32_t>(row.back()) & c::STAT_CONFIG_CHANGE) != 0) {
      if (monotonic_seconds() - last_request_ > CONFIG_REREAD_MIN_S) {
        last_request_ = 0.0;
        request_config(ip, port);
      }
      break;
    }
  }
}

void PmuListenConnection::hold(std::vector<std::uint8_t> buf) {
  const double now = monotonic_seconds();
  held_bytes_ += buf.size();
  held_.emplace_back(now, std::move(buf));
  while (!held_.empty() && (held_.front().first < now - HOLD_S || held_bytes_ > MAX_HELD_BYTES)) {
    held_bytes_ -= held_.front().second.size();
    held_.pop_front();
  }
  held_count_ = held_.size();
  if (held_.size() % 250 == 1) report_now();
}

void PmuListenConnection::flush_held() {
  auto taken = std::exchange(held_, {});
  held_bytes_ = 0;
  held_count_ = 0;
  if (taken.empty()) return;
  log().info("C37.118: decoding " + std::to_string(taken.size()) +
             " frames held while waiting for the config");
  const ConfigPtr cfg = config_.get();
  for (const auto& [arrival, frame] : taken) {
    c::DataFrameValues values;
    try {
      values = c::parse_data(frame, *cfg);
    } catch (const c::C37118Error&) {
      ++bad_frames;
      continue;
    }
    sink().on_data(cfg, values);
  }
}

}  // namespace trazzo::live
