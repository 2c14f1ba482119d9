#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace trazzo::live {

// Transport codes of a C37.118 connection and their labels, in display order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> TRANSPORT_LABELS = {{
    {"tcp", "TCP"},
    {"udp", "UDP"},
    {"tcp_udp", "TCP commands + UDP data"},
    {"udp_listen", "UDP listen only (direct / spontaneous)"},
}};

// The label of a transport code, or the code itself when it has none.
template <std::size_t N>
std::string_view label_of(
    const std::array<std::pair<std::string_view, std::string_view>, N>& labels,
    std::string_view code) {
  for (const auto& [c, label] : labels)
    if (c == code) return label;
  return code;
}

// Connection state names.
inline constexpr std::string_view CONNECTING = "connecting";
inline constexpr std::string_view CONFIGURING = "configuring";
inline constexpr std::string_view STREAMING = "streaming";
inline constexpr std::string_view RECONNECTING = "reconnecting";
inline constexpr std::string_view STOPPED = "stopped";
// The connection thread ended on an error it cannot retry (out of memory, a fault of ours).
inline constexpr std::string_view FAILED = "failed";

// What describes one live connection. It checks nothing: the connect dialog offers only
// valid codes.
struct ConnectionSettings {
  std::string host = "127.0.0.1";
  int port = 4712;
  int idcode = 1;
  std::string transport = "tcp";
  int udp_port = 4713;
  std::string name;
  std::string protocol = "c37118";
  std::string multicast_group;
  bool local_time = true;

  // One line naming the endpoint, e.g. "127.0.0.1:4712 ID 1 (TCP)", as the protocol words it.
  std::string describe() const;
  // Every field by name, in field order (stored as the last connection's settings).
  nlohmann::ordered_json as_dict() const;
  // Default settings with every stored key that names a field (of the right kind) copied on.
  static ConnectionSettings from_dict(const nlohmann::ordered_json& stored);

  // Whether a connection with these settings holds the local UDP port `udp_port`.
  bool listens() const;

  bool operator==(const ConnectionSettings&) const = default;
};

}  // namespace trazzo::live
