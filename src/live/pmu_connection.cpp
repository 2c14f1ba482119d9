#include "live/pmu_connection.hpp"

#include <thread>

#include <fmt/format.h>

namespace trazzo::live {

namespace c = c37118;

std::string general_number(double value) { return fmt::format("{:g}", value); }

std::vector<c::PmuConfig::LayoutKey> layout_keys(const c::StreamConfig& cfg) {
  std::vector<c::PmuConfig::LayoutKey> keys;
  for (const auto& p : cfg.pmus) keys.push_back(p.layout_key());
  return keys;
}

PmuConnection::PmuConnection(ConnectionSettings settings, std::unique_ptr<ConnectionSink> sink)
    : StreamConnection(settings, std::move(sink),
                       "pmu_" + settings.host + "_" + std::to_string(settings.port),
                       "PMU status callback failed: ") {}

PmuConnection::~PmuConnection() { stop_and_wait(); }

void PmuConnection::send_command(int cmd) {
  const double wait = last_cmd_ + COMMAND_GAP_S - monotonic_seconds();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  const ConfigPtr cfg = config_.get();
  const int version = cfg ? cfg->version : 1;
  link_->send(c::build_command(static_cast<std::uint32_t>(settings().idcode),
                               static_cast<std::uint32_t>(cmd), version));
  last_cmd_ = monotonic_seconds();
}

void PmuConnection::apply_config(ConfigPtr cfg) {
  config_.set(cfg);
  sink().on_config(cfg);
}

void PmuConnection::handle_header(const c::Bytes& frame) {
  header_.set(c::parse_header(frame));
  sink().on_header(header_.get());
}

void PmuConnection::run() {
  const std::string description = settings().describe();
  std::size_t attempt = 0;
  while (!stopped()) {
    report_status(attempt == 0 ? CONNECTING : RECONNECTING, description);
    if (link_) {
      rejected_before_ += link_->rejected_frames();
      stray_before_ += link_->stray_bytes();
    }
    link_.emplace(settings());
    // Turns the device's data off and closes the link, however the attempt ended.
    auto clean_up = [this] {
      if (!link_) return;
      if (link_->has_tcp() || link_->has_udp()) {
        try {
          send_command(c::CMD_DATA_OFF);
        } catch (const SystemFailure&) {
        } catch (const std::system_error&) {
        }
      }
      link_->close();
    };
    auto record_failure = [&](const char* text, const char* kind) {
      set_last_error(*text ? text : kind);
      log().warning("PMU " + description + ": " + last_error());
    };
    try {
      link_->open();
      session();
    } catch (const SystemFailure& e) {
      record_failure(e.what(), "SystemFailure");
      if (link_->closed_mid_frame())
        set_peer_fault("the connection closed in the middle of a frame");
    } catch (const std::system_error& e) {
      record_failure(e.what(), "SystemError");
    } catch (const c::C37118Error& e) {
      // A frame that passed its checksum but does not hold together (a configuration cut
      // short, more PMUs than it has room for).
      record_failure(e.what(), "C37118Error");
      set_peer_fault(e.what());
    } catch (...) {
      clean_up();
      throw;
    }
    clean_up();
    if (stopped()) break;
    const int delay = BACKOFF_S[std::min(attempt, BACKOFF_S.size() - 1)];
    ++attempt;
    report_status(RECONNECTING, last_error() + " - retrying in " + std::to_string(delay) + "s");
    if (wait_for_stop(delay)) break;
  }
  report_status(STOPPED, "");
}

void PmuConnection::session() {
  ConfigPtr cfg = request_config();
  if (!cfg) return;
  apply_config(cfg);
  try {
    send_command(c::CMD_SEND_HEADER);
  } catch (const SystemFailure&) {
  } catch (const std::system_error&) {
  }
  send_command(c::CMD_DATA_ON);
  report_status(STREAMING, general_number(cfg->frames_per_second()) + " frames/s");
  double last_data = monotonic_seconds();
  double last_cfg_request = 0.0;
  while (!stopped()) {
    const std::vector<c::Bytes> frames = receive();
    const double now = monotonic_seconds();
    for (const c::Bytes& frame : frames) {
      switch (c::frame_type(frame)) {
        case c::FRAME_DATA:
          handle_data_frame(frame, now, last_data, last_cfg_request);
          break;
        case c::FRAME_CFG1:
        case c::FRAME_CFG2: {
          auto fresh = std::make_shared<const c::StreamConfig>(c::parse_config(frame));
          const ConfigPtr current = config_.get();
          if (layout_keys(*fresh) != layout_keys(*current) ||
              fresh->data_rate != current->data_rate) {
            log().info("PMU configuration changed");
            apply_config(std::move(fresh));
          } else {
            config_.set(std::move(fresh));
          }
          break;
        }
        case c::FRAME_HEADER:
          handle_header(frame);
          break;
        default:
          break;
      }
    }
    if (now - last_data > SILENCE_TIMEOUT_S)
      throw SystemFailure("no data for " + general_number(SILENCE_TIMEOUT_S) + "s");
  }
}

void PmuConnection::handle_data_frame(const c::Bytes& frame, double now, double& last_data,
                                      double& last_cfg_request) {
  const ConfigPtr cfg = config_.get();
  c::DataFrameValues values;
  try {
    values = c::parse_data(frame, *cfg);
  } catch (const c::C37118Error& e) {
    ++bad_frames;
    if (now - last_cfg_request > CONFIG_REREAD_MIN_S) {
      log().info(std::string("PMU data frame mismatch (") + e.what() + "); re-reading config");
      send_command(c::CMD_SEND_CFG2);
      last_cfg_request = now;
    }
    return;
  }
  last_data = now;
  ++frames_received;
  sink().on_data(cfg, values);
  bool stat_change = false;
  for (const auto& row : values.rows) {
    if (!row.empty() && (static_cast<std::uint32_t>(row.back()) & c::STAT_CONFIG_CHANGE) != 0) {
      stat_change = true;
      break;
    }
  }
  if (stat_change && now - last_cfg_request > CONFIG_REREAD_MIN_S) {
    send_command(c::CMD_SEND_CFG2);
    last_cfg_request = now;
  }
}

std::vector<c::Bytes> PmuConnection::receive() {
  std::vector<c::Bytes> frames = link_->recv_frames();
  rejected_frames = rejected_before_ + link_->rejected_frames();
  stray_bytes = stray_before_ + link_->stray_bytes();
  return frames;
}

ConfigPtr PmuConnection::request_config() {
  report_status(CONFIGURING, "requesting configuration");
  send_command(c::CMD_DATA_OFF);
  for (const auto& [cmd, timeout] : CONFIG_REQUESTS) {
    send_command(cmd);
    const double deadline = monotonic_seconds() + timeout;
    while (monotonic_seconds() < deadline && !stopped()) {
      for (const c::Bytes& frame : receive()) {
        const int type = c::frame_type(frame);
        if (type == c::FRAME_CFG1 || type == c::FRAME_CFG2)
          return std::make_shared<const c::StreamConfig>(c::parse_config(frame));
        if (type == c::FRAME_HEADER) handle_header(frame);
      }
    }
    if (stopped()) return nullptr;
  }
  throw SystemFailure("no configuration frame received (check ID code / port)");
}

}  // namespace trazzo::live
