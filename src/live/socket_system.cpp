#include "live/socket_system.hpp"

#include <cstring>
#include <mutex>
#include <string>

namespace trazzo::live::net {

#ifdef _WIN32

void start() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

bool set_nonblocking(int fd, bool on) {
  u_long mode = on ? 1 : 0;
  return ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &mode) == 0;
}

bool set_timeout(int fd, int option, double seconds) {
  // Winsock takes the time-out as milliseconds in a DWORD.
  const DWORD ms = static_cast<DWORD>(seconds * 1000.0);
  return ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, option,
                      reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

std::string error_text(int error) {
  std::string text;
  wchar_t* message = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (message) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, message, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
      text.resize(static_cast<std::size_t>(n - 1));
      WideCharToMultiByte(CP_UTF8, 0, message, -1, text.data(), n, nullptr, nullptr);
    }
    LocalFree(message);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(error);
  return text;
}

#else

void start() {}

bool set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool set_timeout(int fd, int option, double seconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

std::string error_text(int error) { return std::strerror(error); }

#endif

}  // namespace trazzo::live::net
