#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "live/cws.hpp"
#include "live/udp_listen.hpp"

namespace trazzo::live {

// Receives a SEL continuous waveform stream on a local UDP port. Nothing is ever sent: each
// channel group's configuration comes every minute or so, from the disk cache meanwhile,
// and data packets of a group without one are held (up to HOLD_S) until it arrives.
class CwsConnection : public UdpListenConnection {
 public:
  static constexpr double HOLD_S = 120.0;
  static constexpr int RECEIVE_BUFFER = 4194304;
  // Held packets of all groups never take more memory than this.
  static constexpr std::size_t MAX_HELD_BYTES = 64u << 20;

  CwsConnection(ConnectionSettings settings, std::unique_ptr<ConnectionSink> sink);
  ~CwsConnection() override;

  // The configuration in use per channel group.
  std::map<std::uint64_t, CwsConfigPtr> configs() const { return configs_.get(); }

  std::pair<std::string, std::string> state_now() const override;

 private:
  Taken take(const Datagram& datagram) override;
  void handle(const std::vector<std::uint8_t>& buf);
  void adopt(const CwsConfigPtr& cfg);
  void emit(const CwsConfigPtr& cfg, std::span<const std::uint8_t> buf);
  void hold(std::uint64_t channel_id, std::vector<std::uint8_t> buf);
  void flush_held(const CwsConfigPtr& cfg);

  SharedValue<std::map<std::uint64_t, CwsConfigPtr>> configs_;
  std::map<std::uint64_t, std::deque<std::pair<double, std::vector<std::uint8_t>>>> held_;
  std::size_t held_bytes_ = 0;
  std::atomic<std::size_t> held_count_{0};
};

}  // namespace trazzo::live
