#pragma once
// The few socket calls the tests' loopback peers make, the same on every system: Winsock on
// Windows, BSD sockets elsewhere. A socket is an int here as in the program's own socket layer.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <mutex>

namespace trazzo::test::loopback {

// A listening TCP socket on 127.0.0.1, at a port the system chose.
struct Listener {
  int fd = -1;
  int port = 0;
};

inline Listener listen_tcp(int backlog) {
#ifdef _WIN32
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
#else
  // A port just freed by an earlier test can be bound again at once.
  const int one = 1;
#endif
  Listener listener;
  listener.fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
#ifndef _WIN32
  ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener.fd, backlog);
  socklen_t length = sizeof address;
  ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
  listener.port = ntohs(address.sin_port);
  return listener;
}

// The next connection, waiting for it; -1 once the listener is closed.
inline int accept_client(int listener) {
  const auto fd = ::accept(listener, nullptr, nullptr);
#ifdef _WIN32
  if (fd == INVALID_SOCKET) return -1;
#endif
  return static_cast<int>(fd);
}

// Whether `fd` has something to read (or was closed) within `timeout_ms`.
inline bool readable(int fd, int timeout_ms) {
#ifdef _WIN32
  WSAPOLLFD p{static_cast<SOCKET>(fd), POLLIN, 0};
  return ::WSAPoll(&p, 1, timeout_ms) > 0;
#else
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
#endif
}

// Bytes read, 0 at the end of the stream, below 0 on an error.
inline long receive(int fd, void* buffer, std::size_t size) {
  return static_cast<long>(::recv(fd, static_cast<char*>(buffer), static_cast<int>(size), 0));
}

// Sends all of `size` bytes; false when the peer has gone (never a signal).
inline bool send_all(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
#ifdef _WIN32
    const long n = ::send(static_cast<SOCKET>(fd), next, static_cast<int>(size), 0);
#else
    const long n = ::send(fd, next, size, MSG_NOSIGNAL);
#endif
    if (n <= 0) return false;
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline void close_socket(int fd) {
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(fd));
#else
  ::close(fd);
#endif
}

// Closes a listener so that a thread waiting in accept_client returns.
inline void stop_listening(int fd) {
#ifdef _WIN32
  ::shutdown(static_cast<SOCKET>(fd), SD_BOTH);
#else
  ::shutdown(fd, SHUT_RDWR);
#endif
  close_socket(fd);
}

}  // namespace trazzo::test::loopback
