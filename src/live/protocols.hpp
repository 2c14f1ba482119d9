#pragma once
// The live protocols of the program, one entry each in protocols.cpp: the code a connection's
// settings keep, the connect dialog's label, fields and note, and the connection that
// receives the protocol. The dialog, the settings' descriptions, the connect diagnosis and
// the sources read the table; tests/live/protocols_test.cpp walks it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "live/connection_settings.hpp"

namespace trazzo::live {

class ConnectionSink;
class StreamConnection;

// The connect dialog's fields that depend on the protocol, in the dialog's order (the name and
// the host, the rolling window, the time zone and the recording are every protocol's).
enum class ConnectField { port, idcode, transport, udp_port, multicast_group };

struct LiveProtocol {
  // What ConnectionSettings::protocol holds and the stored last connection keeps; never
  // renamed.
  std::string_view code;
  // Its entry in the dialog's Protocol list.
  std::string_view label;
  // The fields the dialog shows for `settings`.
  std::vector<ConnectField> (*fields)(const ConnectionSettings& settings);
  // A line the dialog shows under the fields, none when empty.
  std::string_view note;
  // The local UDP port the dialog proposes when the protocol is chosen while the port is
  // still the settings' default.
  int proposed_udp_port;
  // Whether the connection only receives what a device pushes: its host is a filter on the
  // sender, and no host means any sender.
  bool (*listens_only)(const ConnectionSettings& settings);
  // Whether the connection holds the local UDP port `udp_port`.
  bool (*uses_udp_port)(const ConnectionSettings& settings);
  // One line naming the endpoint (ConnectionSettings::describe).
  std::string (*describe)(const ConnectionSettings& settings);
  // The connection, not yet started, that hands what it receives to `sink`.
  std::shared_ptr<StreamConnection> (*connect)(const ConnectionSettings& settings,
                                               std::unique_ptr<ConnectionSink> sink);
};

// The protocols in the dialog's order.
const std::vector<LiveProtocol>& live_protocols();
// The entry of `code`; the first entry for a code no entry has (settings stored by hand).
const LiveProtocol& live_protocol(std::string_view code);

}  // namespace trazzo::live
