#include "live/protocols.hpp"

#include <fmt/format.h>

#include "core/strings.hpp"
#include "live/pmu_connection.hpp"
#include "live/pmu_listen.hpp"
#include "live/sel_cws_receiver.hpp"

namespace trazzo::live {

namespace {

// "any source" for no host.
std::string source_of(const ConnectionSettings& s) {
  const std::string host(core::trim(s.host));
  return host.empty() ? "any source" : host;
}

// ---- IEEE C37.118: a client over TCP or UDP, or a listener on a local UDP port ----

bool c37118_listens_only(const ConnectionSettings& s) { return s.transport == "udp_listen"; }

std::vector<ConnectField> c37118_fields(const ConnectionSettings& s) {
  using enum ConnectField;
  if (c37118_listens_only(s)) return {idcode, transport, udp_port, multicast_group};
  if (s.transport == "tcp") return {port, idcode, transport};
  return {port, idcode, transport, udp_port};
}

bool c37118_uses_udp_port(const ConnectionSettings& s) {
  return s.transport == "udp" || s.transport == "tcp_udp" || s.transport == "udp_listen";
}

std::string c37118_describe(const ConnectionSettings& s) {
  if (c37118_listens_only(s)) {
    const std::string id = s.idcode == 0 ? "any" : std::to_string(s.idcode);
    return fmt::format("C37.118 on UDP :{} from {}, ID {}", s.udp_port, source_of(s), id);
  }
  std::string text = fmt::format("{}:{} ID {} ({}", s.host, s.port, s.idcode,
                                 label_of(TRANSPORT_LABELS, s.transport));
  if (s.transport != "tcp") text += fmt::format(", UDP data on :{}", s.udp_port);
  return text + ")";
}

std::shared_ptr<StreamConnection> c37118_connect(const ConnectionSettings& s,
                                                 std::unique_ptr<ConnectionSink> sink) {
  if (c37118_listens_only(s)) return std::make_shared<PmuListenConnection>(s, std::move(sink));
  return std::make_shared<PmuConnection>(s, std::move(sink));
}

// ---- SEL CWS: a listener on a local UDP port ----

std::vector<ConnectField> cws_fields(const ConnectionSettings&) {
  return {ConnectField::udp_port, ConnectField::multicast_group};
}

bool always(const ConnectionSettings&) { return true; }

std::string cws_describe(const ConnectionSettings& s) {
  const std::string group =
      core::trim(s.multicast_group).empty() ? "" : ", group " + s.multicast_group;
  return fmt::format("SEL CWS on UDP :{} from {}{}", s.udp_port, source_of(s), group);
}

std::shared_ptr<StreamConnection> cws_connect(const ConnectionSettings& s,
                                              std::unique_ptr<ConnectionSink> sink) {
  return std::make_shared<CwsConnection>(s, std::move(sink));
}

}  // namespace

const std::vector<LiveProtocol>& live_protocols() {
  static const std::vector<LiveProtocol> protocols = {
      {
          .code = "c37118",
          .label = "IEEE C37.118 (PMU / PDC)",
          .fields = c37118_fields,
          .note = "",
          .proposed_udp_port = ConnectionSettings{}.udp_port,
          .listens_only = c37118_listens_only,
          .uses_udp_port = c37118_uses_udp_port,
          .describe = c37118_describe,
          .connect = c37118_connect,
      },
      {
          .code = "sel_cws",
          .label = "SEL CWS waveform stream (UDP)",
          .fields = cws_fields,
          .note = "The relay sends its configuration about once a minute.",
          .proposed_udp_port = 4073,
          .listens_only = always,
          .uses_udp_port = always,
          .describe = cws_describe,
          .connect = cws_connect,
      },
  };
  return protocols;
}

const LiveProtocol& live_protocol(std::string_view code) {
  for (const LiveProtocol& protocol : live_protocols())
    if (protocol.code == code) return protocol;
  return live_protocols().front();
}

}  // namespace trazzo::live
