#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "live/pmu_connection.hpp"
#include "live/udp_listen.hpp"

namespace trazzo::live {

// Receives a C37.118 stream that a device pushes on its own to a local UDP port. It never
// turns the stream on or off; the only thing it sends is the read-only CFG-2 request, back to
// the sender of a data frame, while no configuration is known or a frame flags a change.
// Data that arrives before any configuration is decoded with a cached configuration of the
// same size, or held (up to HOLD_S) and decoded once a configuration frame comes.
class PmuListenConnection : public UdpListenConnection {
 public:
  static constexpr double HOLD_S = 120.0;
  static constexpr double CONFIG_REQUEST_EVERY_S = 10.0;
  static constexpr double CONFIG_REREAD_MIN_S = 2.0;
  static constexpr int RECEIVE_BUFFER = 1048576;
  // Held frames never take more memory than this, whatever a sender pushes.
  static constexpr std::size_t MAX_HELD_BYTES = 64u << 20;

  PmuListenConnection(ConnectionSettings settings, std::unique_ptr<ConnectionSink> sink);
  ~PmuListenConnection() override;

  ConfigPtr config() const { return config_.get(); }
  std::string header() const { return header_.get(); }

  std::pair<std::string, std::string> state_now() const override;

 private:
  Taken take(const Datagram& datagram) override;
  void handle(const std::vector<std::uint8_t>& buf, const std::string& ip, int port);
  void adopt(ConfigPtr cfg);
  void request_config(const std::string& ip, int port);
  void emit(const std::vector<std::uint8_t>& buf, const std::string& ip, int port);
  void hold(std::vector<std::uint8_t> buf);
  void flush_held();

  SharedValue<ConfigPtr> config_;
  SharedValue<std::string> header_;
  std::deque<std::pair<double, std::vector<std::uint8_t>>> held_;
  std::size_t held_bytes_ = 0;
  std::atomic<std::size_t> held_count_{0};
  double last_request_ = 0.0;
};

}  // namespace trazzo::live
