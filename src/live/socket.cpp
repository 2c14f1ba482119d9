#include "live/socket.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "live/socket_system.hpp"
#include "live/stream_connection.hpp"

namespace trazzo::live {

namespace {

int millis(double seconds) { return static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0)); }

void set_nonblocking(int fd, bool on) {
  if (!net::set_nonblocking(fd, on)) throw_system_failure("fcntl", net::last_error());
}

void set_option(int fd, int level, int name, const void* value, net::socklen size,
                std::string_view what) {
  if (::setsockopt(fd, level, name, static_cast<const char*>(value), size) < 0)
    throw_system_failure(what, net::last_error());
}

void set_timeout(int fd, int name, double seconds, std::string_view what) {
  if (!net::set_timeout(fd, name, seconds)) throw_system_failure(what, net::last_error());
}

struct AddrInfoDeleter {
  void operator()(addrinfo* p) const { ::freeaddrinfo(p); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

AddrInfoPtr resolve(const std::string& host, int port, int family, int socktype) {
  net::start();
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw SystemFailure(host + ": " + net::resolve_error_text(rc));
  return AddrInfoPtr(found);
}

// Connects `fd` to `address`, giving up after `timeout_s`.
void connect_with_timeout(int fd, const addrinfo& address, double timeout_s) {
  set_nonblocking(fd, true);
  if (::connect(fd, address.ai_addr, static_cast<net::socklen>(address.ai_addrlen)) < 0) {
    if (!net::connect_pending(net::last_error()))
      throw_system_failure("connect", net::last_error());
    pollfd p{};
    p.fd = fd;
    p.events = POLLOUT;
    int rc;
    do {
      rc = net::poll(&p, 1, millis(timeout_s));
    } while (rc < 0 && net::interrupted(net::last_error()));
    if (rc == 0) throw SystemFailure("timed out");
    if (rc < 0) throw_system_failure("poll", net::last_error());
    int error = 0;
    net::socklen len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
    if (error != 0) throw_system_failure("connect", error);
  }
  set_nonblocking(fd, false);
}

}  // namespace

void Socket::close() noexcept {
  if (fd_ >= 0) net::close(fd_);
  fd_ = -1;
}

Socket connect_tcp(const std::string& host, int port, double timeout_s) {
  const AddrInfoPtr addresses = resolve(host, port, AF_UNSPEC, SOCK_STREAM);
  std::string failure = "no address";
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    Socket s(static_cast<int>(
        ::socket(a->ai_family, a->ai_socktype | net::close_on_exec, a->ai_protocol)));
    if (!s.is_open()) {
      failure = std::string("socket: ") + net::error_text(net::last_error());
      continue;
    }
    try {
      connect_with_timeout(s.fd(), *a, timeout_s);
      const int one = 1;
      set_option(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one, "TCP_NODELAY");
      set_timeout(s.fd(), SO_SNDTIMEO, timeout_s, "SO_SNDTIMEO");
      set_timeout(s.fd(), SO_RCVTIMEO, timeout_s, "SO_RCVTIMEO");
      return s;
    } catch (const SystemFailure& e) {
      failure = e.what();
    }
  }
  throw SystemFailure(failure);
}

Socket open_udp(const UdpOptions& options) {
  net::start();
  Socket s(static_cast<int>(::socket(AF_INET, SOCK_DGRAM | net::close_on_exec, 0)));
  if (!s.is_open()) throw_system_failure("socket", net::last_error());
  const int one = 1;
  set_option(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one, "SO_REUSEADDR");
  set_option(s.fd(), SOL_SOCKET, SO_RCVBUF, &options.receive_buffer, sizeof options.receive_buffer,
             "SO_RCVBUF");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(options.port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!options.bind_address.empty() &&
      ::inet_pton(AF_INET, options.bind_address.c_str(), &addr.sin_addr) != 1)
    throw SystemFailure("bad bind address " + options.bind_address);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0)
    throw_system_failure("bind to UDP port " + std::to_string(options.port), net::last_error());
  if (!options.multicast_group.empty()) {
    ip_mreq request{};
    if (::inet_pton(AF_INET, options.multicast_group.c_str(), &request.imr_multiaddr) != 1)
      throw SystemFailure("bad multicast group " + options.multicast_group);
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    set_option(s.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request,
               "IP_ADD_MEMBERSHIP");
  }
  set_nonblocking(s.fd(), true);
  return s;
}

int local_port(const Socket& socket) {
  sockaddr_storage addr{};
  net::socklen len = sizeof addr;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &len) < 0)
    throw_system_failure("getsockname", net::last_error());
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
}

void send_all(const Socket& socket, const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const net::ssize n = ::send(socket.fd(), reinterpret_cast<const char*>(bytes.data()) + sent,
                                static_cast<int>(bytes.size() - sent), net::no_sigpipe);
    if (n < 0) {
      const int error = net::last_error();
      if (net::interrupted(error)) continue;
      if (net::would_block(error)) throw SystemFailure("timed out");
      throw_system_failure("send", error);
    }
    sent += static_cast<std::size_t>(n);
  }
}

void send_datagram(const Socket& socket, const std::string& host, int port,
                   const std::vector<std::uint8_t>& bytes) {
  const AddrInfoPtr addresses = resolve(host, port, AF_INET, SOCK_DGRAM);
  if (::sendto(socket.fd(), reinterpret_cast<const char*>(bytes.data()),
               static_cast<int>(bytes.size()), 0, addresses->ai_addr,
               static_cast<net::socklen>(addresses->ai_addrlen)) < 0)
    throw_system_failure("sendto", net::last_error());
}

void close_tcp(Socket& socket, double drain_s) {
  if (!socket.is_open()) return;
  if (net::shutdown_send(socket.fd()) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(drain_s);
    char scratch[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{};
      p.fd = socket.fd();
      p.events = POLLIN;
      const auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now());
      if (net::poll(&p, 1, std::max(1, millis(left.count()))) <= 0) break;
      if (::recv(socket.fd(), scratch, static_cast<int>(sizeof scratch), 0) <= 0) break;
    }
  }
  socket.close();
}

std::vector<bool> wait_readable(const std::vector<const Socket*>& sockets, double timeout_s) {
  std::vector<pollfd> fds;
  for (const Socket* s : sockets) {
    pollfd p{};
    p.fd = s->fd();
    p.events = POLLIN;
    fds.push_back(p);
  }
  const int rc = net::poll(fds.data(), fds.size(), millis(timeout_s));
  std::vector<bool> readable(sockets.size(), false);
  if (rc < 0) {
    if (net::interrupted(net::last_error())) return readable;
    throw_system_failure("poll", net::last_error());
  }
  for (std::size_t i = 0; i < fds.size(); ++i)
    readable[i] = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  return readable;
}

std::optional<Datagram> receive_datagram(const Socket& socket, std::vector<std::uint8_t>& scratch) {
  scratch.resize(65536);
  sockaddr_in from{};
  net::socklen len = sizeof from;
  const net::ssize n =
      ::recvfrom(socket.fd(), reinterpret_cast<char*>(scratch.data()),
                 static_cast<int>(scratch.size()), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) {
    const int error = net::last_error();
    if (net::would_block(error) || net::interrupted(error)) return std::nullopt;
    // An ICMP error from an earlier send; it is no datagram.
    if (net::peer_refused(error)) return std::nullopt;
    throw_system_failure("recvfrom", error);
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return Datagram{std::vector<std::uint8_t>(scratch.begin(), scratch.begin() + n), text,
                  ntohs(from.sin_port)};
}

}  // namespace trazzo::live
