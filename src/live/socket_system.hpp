#pragma once
// The BSD socket calls of the live streams, the same on every system: on Windows they are
// Winsock's, whose errors come from WSAGetLastError() and whose descriptors close with
// closesocket(). Only the live folder includes this.

#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstddef>
#include <string>

namespace trazzo::live::net {

#ifdef _WIN32
using socklen = int;
using ssize = int;
constexpr int no_sigpipe = 0;     // Winsock raises no signal on a closed peer
constexpr int close_on_exec = 0;  // Winsock sockets are not inherited unless asked
inline int last_error() { return WSAGetLastError(); }
// An expired SO_SNDTIMEO or SO_RCVTIMEO is WSAETIMEDOUT on Windows, EAGAIN on POSIX.
inline bool would_block(int error) { return error == WSAEWOULDBLOCK || error == WSAETIMEDOUT; }
inline bool interrupted(int error) { return error == WSAEINTR; }
inline bool connect_pending(int error) {
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
// An ICMP error of an earlier datagram; Windows reports it as a reset of the "connection".
inline bool peer_refused(int error) { return error == WSAECONNREFUSED || error == WSAECONNRESET; }
inline int close(int fd) { return ::closesocket(static_cast<SOCKET>(fd)); }
inline int shutdown_send(int fd) { return ::shutdown(static_cast<SOCKET>(fd), SD_SEND); }
inline const char* resolve_error_text(int code) { return ::gai_strerrorA(code); }
inline int poll(pollfd* fds, std::size_t count, int timeout_ms) {
  return ::WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
}
#else
using socklen = socklen_t;
using ssize = ssize_t;
constexpr int no_sigpipe = MSG_NOSIGNAL;
constexpr int close_on_exec = SOCK_CLOEXEC;
inline int last_error() { return errno; }
inline bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
inline bool interrupted(int error) { return error == EINTR; }
inline bool connect_pending(int error) { return error == EINPROGRESS; }
// An ICMP error from an earlier send surfaces on the next receive on Linux.
inline bool peer_refused(int error) { return error == ECONNREFUSED; }
inline int close(int fd) { return ::close(fd); }
inline int shutdown_send(int fd) { return ::shutdown(fd, SHUT_WR); }
inline const char* resolve_error_text(int code) { return ::gai_strerror(code); }
inline int poll(pollfd* fds, std::size_t count, int timeout_ms) {
  return ::poll(fds, count, timeout_ms);
}
#endif

// Starts the socket library once (WSAStartup on Windows; nothing elsewhere).
void start();
// Switches a socket between blocking and non-blocking; false on failure.
bool set_nonblocking(int fd, bool on);
// Sets a send or receive time-out (SO_SNDTIMEO, SO_RCVTIMEO); false on failure.
bool set_timeout(int fd, int option, double seconds);
// The text of a socket error code.
std::string error_text(int error);

}  // namespace trazzo::live::net
