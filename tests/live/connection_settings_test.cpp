#include <gtest/gtest.h>

#include "live/connection_settings.hpp"

namespace trazzo::live {
namespace {

TEST(ConnectionSettings, DescribeNamesTheEndpointOfEachKindOfConnection) {
  struct Case {
    ConnectionSettings settings;
    std::string text;
  };
  auto with = [](auto change) {
    ConnectionSettings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {{}, "127.0.0.1:4712 ID 1 (TCP)"},
      {with([](auto& s) { s.transport = "udp"; }), "127.0.0.1:4712 ID 1 (UDP, UDP data on :4713)"},
      {with([](auto& s) { s.transport = "tcp_udp"; }),
       "127.0.0.1:4712 ID 1 (TCP commands + UDP data, UDP data on :4713)"},
      {with([](auto& s) {
         s.transport = "udp_listen";
         s.host = "   ";
         s.idcode = 0;
         s.multicast_group = "239.1.2.3";
       }),
       "C37.118 on UDP :4713 from any source, ID any"},
      {with([](auto& s) {
         s.transport = "udp_listen";
         s.host = " 10.0.0.5 ";
         s.idcode = 7;
       }),
       "C37.118 on UDP :4713 from 10.0.0.5, ID 7"},
      {with([](auto& s) {
         s.protocol = "sel_cws";
         s.host = "";
         s.udp_port = 4073;
       }),
       "SEL CWS on UDP :4073 from any source"},
      {with([](auto& s) {
         s.protocol = "sel_cws";
         s.host = "";
         s.udp_port = 4073;
         s.multicast_group = " 239.1.1.1 ";
       }),
       "SEL CWS on UDP :4073 from any source, group  239.1.1.1 "},
      {with([](auto& s) {
         s.protocol = "sel_cws";
         s.udp_port = 4073;
         s.multicast_group = "   ";
       }),
       "SEL CWS on UDP :4073 from 127.0.0.1"},
      {with([](auto& s) { s.transport = "carrier_pigeon"; }),
       "127.0.0.1:4712 ID 1 (carrier_pigeon, UDP data on :4713)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.settings.describe(), c.text);
}

TEST(ConnectionSettings, AsDictHoldsTheNineFieldsInOrderAndRebuildsTheRecord) {
  ConnectionSettings s;
  s.host = "pmu.local";
  s.port = 4000;
  s.idcode = 9;
  s.transport = "tcp_udp";
  s.udp_port = 0;
  s.name = "North";
  s.multicast_group = "239.0.0.1";
  s.local_time = false;
  const auto d = s.as_dict();
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"host", "port", "idcode", "transport", "udp_port",
                                            "name", "protocol", "multicast_group", "local_time"}));
  EXPECT_EQ(ConnectionSettings::from_dict(d), s);
  // Unknown keys and values of the wrong kind leave the defaults.
  EXPECT_EQ(ConnectionSettings::from_dict({{"port", "x"}, {"colour", "red"}}),
            ConnectionSettings{});
}

TEST(ConnectionSettings, ListeningConnectionsHoldTheLocalUdpPort) {
  ConnectionSettings s;
  EXPECT_FALSE(s.listens());
  for (const char* t : {"udp", "tcp_udp", "udp_listen"}) {
    s.transport = t;
    EXPECT_TRUE(s.listens()) << t;
  }
  s.transport = "tcp";
  s.protocol = "sel_cws";
  EXPECT_TRUE(s.listens());
}

}  // namespace
}  // namespace trazzo::live
