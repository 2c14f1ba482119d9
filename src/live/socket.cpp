#include "live/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <memory>

#include "live/stream_connection.hpp"

namespace trazzo::live {

namespace {

int millis(double seconds) { return static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0)); }

void set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) < 0)
    throw_system_failure("fcntl", errno);
}

void set_option(int fd, int level, int name, const void* value, socklen_t size,
                std::string_view what) {
  if (::setsockopt(fd, level, name, value, size) < 0) throw_system_failure(what, errno);
}

timeval to_timeval(double seconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
  return tv;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* p) const { ::freeaddrinfo(p); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

AddrInfoPtr resolve(const std::string& host, int port, int family, int socktype) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw SystemFailure(host + ": " + ::gai_strerror(rc));
  return AddrInfoPtr(found);
}

// Connects `fd` to `address`, giving up after `timeout_s`.
void connect_with_timeout(int fd, const addrinfo& address, double timeout_s) {
  set_nonblocking(fd, true);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) < 0) {
    if (errno != EINPROGRESS) throw_system_failure("connect", errno);
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, millis(timeout_s));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) throw SystemFailure("timed out");
    if (rc < 0) throw_system_failure("poll", errno);
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0) throw_system_failure("connect", error);
  }
  set_nonblocking(fd, false);
}

}  // namespace

void Socket::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Socket connect_tcp(const std::string& host, int port, double timeout_s) {
  const AddrInfoPtr addresses = resolve(host, port, AF_UNSPEC, SOCK_STREAM);
  std::string failure = "no address";
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!s.is_open()) {
      failure = std::string("socket: ") + std::strerror(errno);
      continue;
    }
    try {
      connect_with_timeout(s.fd(), *a, timeout_s);
      const int one = 1;
      set_option(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one, "TCP_NODELAY");
      const timeval tv = to_timeval(timeout_s);
      set_option(s.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv, "SO_SNDTIMEO");
      set_option(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv, "SO_RCVTIMEO");
      return s;
    } catch (const SystemFailure& e) {
      failure = e.what();
    }
  }
  throw SystemFailure(failure);
}

Socket open_udp(const UdpOptions& options) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.is_open()) throw_system_failure("socket", errno);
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
    throw_system_failure("bind to UDP port " + std::to_string(options.port), errno);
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
  socklen_t len = sizeof addr;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&addr), &len) < 0)
    throw_system_failure("getsockname", errno);
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
}

void send_all(const Socket& socket, const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(socket.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) throw SystemFailure("timed out");
      throw_system_failure("send", errno);
    }
    sent += static_cast<std::size_t>(n);
  }
}

void send_datagram(const Socket& socket, const std::string& host, int port,
                   const std::vector<std::uint8_t>& bytes) {
  const AddrInfoPtr addresses = resolve(host, port, AF_INET, SOCK_DGRAM);
  if (::sendto(socket.fd(), bytes.data(), bytes.size(), 0, addresses->ai_addr,
               addresses->ai_addrlen) < 0)
    throw_system_failure("sendto", errno);
}

std::vector<bool> wait_readable(const std::vector<const Socket*>& sockets, double timeout_s) {
  std::vector<pollfd> fds;
  for (const Socket* s : sockets) fds.push_back({s->fd(), POLLIN, 0});
  const int rc = ::poll(fds.data(), fds.size(), millis(timeout_s));
  std::vector<bool> readable(sockets.size(), false);
  if (rc < 0) {
    if (errno == EINTR) return readable;
    throw_system_failure("poll", errno);
  }
  for (std::size_t i = 0; i < fds.size(); ++i)
    readable[i] = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  return readable;
}

std::optional<Datagram> receive_datagram(const Socket& socket, std::vector<std::uint8_t>& scratch) {
  scratch.resize(65536);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(socket.fd(), scratch.data(), scratch.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
    // An ICMP error from an earlier send surfaces here on Linux; it is no datagram.
    if (errno == ECONNREFUSED) return std::nullopt;
    throw_system_failure("recvfrom", errno);
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return Datagram{std::vector<std::uint8_t>(scratch.begin(), scratch.begin() + n), text,
                  ntohs(from.sin_port)};
}

std::optional<std::string> resolve_ipv4(const std::string& host) {
  try {
    const AddrInfoPtr addresses = resolve(host, 0, AF_INET, SOCK_DGRAM);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addresses->ai_addr)->sin_addr, text,
                sizeof text);
    return std::string(text);
  } catch (const SystemFailure&) {
    return std::nullopt;
  }
}

}  // namespace trazzo::live
