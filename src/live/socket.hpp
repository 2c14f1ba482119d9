#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::live {

// An owned socket descriptor (-1 when none). Failures throw SystemFailure.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; errors from closing are ignored.
  void close() noexcept;

 private:
  int fd_ = -1;
};

// A TCP connection to `host`:`port`; each address the name resolves to is tried with a
// connect time-out of `timeout_s`. The socket blocks, with send and receive time-outs of
// `timeout_s`, and has TCP_NODELAY set.
Socket connect_tcp(const std::string& host, int port, double timeout_s);

struct UdpOptions {
  int port = 0;              // 0: a port of the system's choice
  std::string bind_address;  // empty: every local interface
  int receive_buffer = 1 << 20;
  std::string multicast_group;  // joined when not empty
};
// An IPv4 datagram socket with address reuse, bound and made non-blocking.
Socket open_udp(const UdpOptions& options);

// The local port a socket is bound to.
int local_port(const Socket& socket);

// Sends all of `bytes` on a connected stream socket.
void send_all(const Socket& socket, const std::vector<std::uint8_t>& bytes);

// Closes a TCP connection so that what was sent last (a data-off command) reaches the peer:
// the sending side ends first and what still comes in is read, for at most `drain_s`, until
// the peer closes too. Closing with unread data would reset the connection, and a reset makes
// the peer's system drop what it has not yet handed on (Windows always does).
void close_tcp(Socket& socket, double drain_s);
// Sends one datagram to `host`:`port` (IPv4).
void send_datagram(const Socket& socket, const std::string& host, int port,
                   const std::vector<std::uint8_t>& bytes);

// Waits until one of the sockets is readable, at most `timeout_s`; which of them are.
std::vector<bool> wait_readable(const std::vector<const Socket*>& sockets, double timeout_s);

struct Datagram {
  std::vector<std::uint8_t> bytes;
  std::string sender;  // dotted IPv4 address
  int port = 0;        // the sender's port
};
// One datagram from a non-blocking socket, or none when nothing is waiting.
std::optional<Datagram> receive_datagram(const Socket& socket, std::vector<std::uint8_t>& scratch);

}  // namespace trazzo::live
