// Every live protocol, walked as one table: its names, its dialog fields, its settings as
// stored, and its connection, fed a device's sample over loopback. A new protocol gets a
// sample here.

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "cws_support.hpp"
#include "live/protocols.hpp"
#include "live/stream_connection.hpp"
#include "pmu_support.hpp"
#include "recording_sink.hpp"
#include "support/temp_home.hpp"

namespace trazzo::live {
namespace {

using testing::Received;
using testing::recording;
using testing::StatusLog;
using testing::wait_until;

// Settings that listen on a local UDP port, and what a device sends there: a configuration,
// then data.
struct Sample {
  ConnectionSettings settings;
  std::vector<std::vector<std::uint8_t>> datagrams;
};

const std::map<std::string_view, std::function<Sample(int port)>>& samples() {
  static const std::map<std::string_view, std::function<Sample(int)>> by_code = {
      {"c37118",
       [](int port) {
         Sample sample;
         sample.settings.transport = "udp_listen";
         sample.settings.udp_port = port;
         sample.settings.idcode = 7;
         const std::vector<c37118::testing::PmuSpec> pmus{testing::pmu_spec(7)};
         sample.datagrams = {c37118::testing::config_frame(7, pmus, 50),
                             testing::data_frame(7, pmus, 1'700'000'000, 0, 1)};
         return sample;
       }},
      {"sel_cws",
       [](int port) {
         Sample sample;
         sample.settings.protocol = "sel_cws";
         sample.settings.udp_port = port;
         sample.datagrams = {cws::testing::config_packet(1, 4000, {0.5f}, ""),
                             cws::testing::data_packet(1, 1'700'000'000'000'000'000, {2, 4})};
         return sample;
       }},
  };
  return by_code;
}

TEST(LiveProtocols, EachIsNamedOnceFoundByItsCodeAndKeptByTheStoredSettings) {
  std::set<std::string_view> codes, labels;
  for (const LiveProtocol& protocol : live_protocols()) {
    SCOPED_TRACE(protocol.code);
    EXPECT_TRUE(codes.insert(protocol.code).second);
    EXPECT_TRUE(labels.insert(protocol.label).second);
    EXPECT_FALSE(protocol.label.empty());
    EXPECT_EQ(&live_protocol(protocol.code), &protocol);
    ConnectionSettings settings;
    settings.protocol = protocol.code;
    EXPECT_EQ(ConnectionSettings::from_dict(settings.as_dict()).protocol, protocol.code);
    EXPECT_TRUE(samples().contains(protocol.code)) << "give the protocol a sample";
  }
  // Settings stored by hand with a protocol no entry has are read as the first one's.
  EXPECT_EQ(&live_protocol("carrier_pigeon"), &live_protocols().front());
}

TEST(LiveProtocols, TheDialogFieldsOfEachComeInTheDialogsOrderAndAListenerShowsItsPort) {
  for (const LiveProtocol& protocol : live_protocols()) {
    ASSERT_TRUE(samples().contains(protocol.code)) << protocol.code;
    ConnectionSettings stored;
    stored.protocol = protocol.code;
    for (const ConnectionSettings& settings :
         {stored, samples().at(protocol.code)(4100).settings}) {
      SCOPED_TRACE(settings.describe());
      const std::vector<ConnectField> fields = protocol.fields(settings);
      EXPECT_TRUE(std::ranges::adjacent_find(fields, std::greater_equal{}) == fields.end())
          << "each field once, in the dialog's order";
      EXPECT_FALSE(protocol.describe(settings).empty());
      EXPECT_EQ(settings.describe(), protocol.describe(settings));
      EXPECT_EQ(settings.listens(), protocol.uses_udp_port(settings));
      if (protocol.listens_only(settings)) {
        EXPECT_TRUE(protocol.uses_udp_port(settings)) << "a listener holds its port";
        EXPECT_EQ(std::ranges::count(fields, ConnectField::udp_port), 1);
      }
    }
  }
}

TEST(LiveProtocols, TheConnectionOfEachReceivesItsSampleAndHandsItOn) {
  test::TempHome home;  // the configurations seen are cached under it
  for (const LiveProtocol& protocol : live_protocols()) {
    SCOPED_TRACE(protocol.code);
    ASSERT_TRUE(samples().contains(protocol.code));
    const int port = testing::free_udp_port();
    const Sample sample = samples().at(protocol.code)(port);
    Received r;
    StatusLog status;
    const auto connection = protocol.connect(sample.settings, recording(r, status));
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->settings(), sample.settings);
    connection->start();
    ASSERT_TRUE(wait_until([&] { return connection->state() == CONFIGURING; }));
    testing::UdpPeer device;
    for (const auto& datagram : sample.datagrams) device.send_to(port, datagram);
    // Each protocol hands on its own kind of configuration and data.
    const auto configs = [&] { return r.config_count() + r.cws_config_count(); };
    const auto data = [&] { return r.frame_count() + r.block_count(); };
    EXPECT_TRUE(wait_until([&] { return configs() == 1 && data() == 1; }))
        << configs() << " configurations, " << data() << " data";
    EXPECT_TRUE(wait_until([&] { return connection->state() == STREAMING; }));
    connection->stop();
    ASSERT_TRUE(connection->join(10.0));
    EXPECT_EQ(status.states().back(), STOPPED);
  }
}

// The settings choose the receiver, which names its thread.
TEST(LiveProtocols, TheSettingsChooseTheReceiver) {
  struct Case {
    const char* protocol;
    const char* transport;
    const char* thread;
  };
  const Case cases[] = {
      {"c37118", "tcp", "pmu_127.0.0.1_4712"},
      {"c37118", "udp", "pmu_127.0.0.1_4712"},
      {"c37118", "tcp_udp", "pmu_127.0.0.1_4712"},
      {"c37118", "udp_listen", "pmu_listen_4713"},
      {"sel_cws", "tcp", "sel_cws_4713"},
      {"carrier_pigeon", "udp_listen", "pmu_listen_4713"},
  };
  for (const Case& c : cases) {
    ConnectionSettings settings;
    settings.protocol = c.protocol;
    settings.transport = c.transport;
    Received r;
    StatusLog status;
    const auto connection =
        live_protocol(settings.protocol).connect(settings, recording(r, status));
    EXPECT_EQ(connection->thread_name(), c.thread) << c.protocol << " " << c.transport;
    EXPECT_TRUE(status.entries().empty()) << "made, not started";
  }
}

}  // namespace
}  // namespace trazzo::live
