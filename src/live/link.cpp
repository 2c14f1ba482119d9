#include "live/link.hpp"

#include "live/socket_system.hpp"
#include "live/stream_connection.hpp"

namespace trazzo::live {

void Link::open() {
  if (s_.transport == "tcp" || s_.transport == "tcp_udp")
    tcp_ = connect_tcp(s_.host, s_.port, TCP_TIMEOUT_S);
  if (s_.transport == "udp" || s_.transport == "tcp_udp") {
    UdpOptions options;
    options.port = s_.udp_port;
    options.receive_buffer = UDP_RECEIVE_BUFFER;
    udp_ = open_udp(options);
  }
}

void Link::send(const c37118::Bytes& frame) {
  if (tcp_.is_open())
    send_all(tcp_, frame);
  else if (udp_.is_open())
    send_datagram(udp_, s_.host, s_.port, frame);
  else
    throw SystemFailure("link is not open");
}

std::vector<c37118::Bytes> Link::recv_frames() {
  std::vector<const Socket*> open;
  if (tcp_.is_open()) open.push_back(&tcp_);
  if (udp_.is_open()) open.push_back(&udp_);
  std::vector<c37118::Bytes> frames;
  if (open.empty()) return frames;
  const std::vector<bool> readable = wait_readable(open, RECEIVE_WAIT_S);
  std::size_t i = 0;
  if (tcp_.is_open() && readable[i++]) {
    scratch_.resize(65536);
    net::ssize n;
    do {
      n = ::recv(tcp_.fd(), reinterpret_cast<char*>(scratch_.data()),
                 static_cast<int>(scratch_.size()), 0);
    } while (n < 0 && net::interrupted(net::last_error()));
    if (n == 0) {
      closed_mid_frame_ = reader_.pending_bytes() > 0;
      throw SystemFailure("connection closed by remote");
    }
    if (n < 0 && !net::would_block(net::last_error()))
      throw_system_failure("recv", net::last_error());
    if (n > 0)
      frames = reader_.feed(c37118::ByteView(scratch_.data(), static_cast<std::size_t>(n)));
  }
  if (udp_.is_open() && readable[i]) {
    while (auto datagram = receive_datagram(udp_, scratch_)) {
      if (c37118::check_frame(datagram->bytes))
        frames.push_back(std::move(datagram->bytes));
      else
        ++rejected_datagrams_;
    }
  }
  return frames;
}

void Link::close() {
  close_tcp(tcp_, 0.25);
  udp_.close();
}

}  // namespace trazzo::live
