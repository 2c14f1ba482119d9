#pragma once

#include <cstdint>
#include <vector>

#include "live/c37118/frame.hpp"
#include "live/connection_settings.hpp"
#include "live/socket.hpp"

namespace trazzo::live {

// Uniform send and receive of C37.118 frames over the transports "tcp", "udp" and
// "tcp_udp". One link serves one connection attempt.
class Link {
 public:
  static constexpr double TCP_TIMEOUT_S = 5.0;
  static constexpr double RECEIVE_WAIT_S = 0.25;
  static constexpr int UDP_RECEIVE_BUFFER = 1048576;

  explicit Link(ConnectionSettings settings) : s_(std::move(settings)) {}

  // Opens the sockets of the transport: TCP first; a failure throws SystemFailure and
  // leaves what was opened for close().
  void open();
  // Sends one command frame: over TCP when connected, else as a datagram to host:port.
  void send(const c37118::Bytes& frame);
  // The whole frames available now, TCP frames first, waiting at most RECEIVE_WAIT_S.
  // Throws SystemFailure "connection closed by remote" when the TCP peer closed.
  std::vector<c37118::Bytes> recv_frames();
  void close();

  // What arrived that was no frame: whole frames whose check word did not match, and bytes
  // of the TCP stream dropped while looking for the start of a frame.
  std::uint64_t rejected_frames() const { return reader_.crc_errors + rejected_datagrams_; }
  std::uint64_t stray_bytes() const { return reader_.discarded_bytes; }
  // The TCP peer closed the connection while a frame it had begun was still incomplete.
  bool closed_mid_frame() const { return closed_mid_frame_; }

  bool has_tcp() const { return tcp_.is_open(); }
  bool has_udp() const { return udp_.is_open(); }

 private:
  ConnectionSettings s_;
  Socket tcp_;
  Socket udp_;
  c37118::FrameReader reader_;
  std::vector<std::uint8_t> scratch_;
  std::uint64_t rejected_datagrams_ = 0;
  bool closed_mid_frame_ = false;
};

}  // namespace trazzo::live
