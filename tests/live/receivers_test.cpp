#include <gtest/gtest.h>

#include "cws_support.hpp"
#include "live/config_cache.hpp"
#include "live/pmu_listen.hpp"
#include "live/sel_cws_receiver.hpp"
#include "pmu_support.hpp"
#include "recording_sink.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::live {
namespace {

using testing::Received;
using testing::recording;
using testing::StatusLog;
using testing::UdpPeer;
using testing::wait_until;
namespace c = c37118;

ConnectionSettings listen_on(int port, int idcode = 7) {
  ConnectionSettings s;
  s.transport = "udp_listen";
  s.udp_port = port;
  s.idcode = idcode;
  s.host = "";
  return s;
}

const std::vector<c::testing::PmuSpec> PMUS{testing::pmu_spec(7)};

TEST(PmuListen, HoldsDataUntilAConfigurationFrameArrivesAndAsksTheSenderForIt) {
  test::TempHome home;
  const int port = testing::free_udp_port();
  Received r;
  StatusLog status;
  PmuListenConnection conn(listen_on(port), recording(r, status));
  EXPECT_EQ(conn.thread_name(), "pmu_listen_" + std::to_string(port));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return status.entries().size() == 1; }));
  EXPECT_EQ(status.entries()[0], std::make_pair(std::string("configuring"),
                                                "listening on UDP :" + std::to_string(port)));

  UdpPeer pmu;
  for (int i = 0; i < 3; ++i)
    pmu.send_to(port, testing::data_frame(7, PMUS, 1'700'000'000,
                                          static_cast<std::uint32_t>(i) * 20000, i));
  ASSERT_TRUE(wait_until([&] { return conn.frames_received == 3; }));
  // A frame is counted as it arrives and held a moment later.
  const std::string holding_three =
      "data arriving, waiting for a configuration frame; holding 3 frames";
  EXPECT_TRUE(wait_until([&] { return conn.state_now().second == holding_three; }))
      << conn.state_now().second;
  ASSERT_TRUE(wait_until([&] { return !pmu.received().empty(); }));
  const auto request = pmu.received().at(0);
  EXPECT_EQ(c::frame_type(request), c::FRAME_CMD);
  EXPECT_EQ(c::frame_idcode(request), 7);
  EXPECT_EQ(request[15], c::CMD_SEND_CFG2);

  pmu.send_to(port, c::testing::config_frame(7, PMUS, 50));
  ASSERT_TRUE(wait_until([&] { return r.frame_count() == 3; }));
  pmu.send_to(port, testing::data_frame(7, PMUS, 1'700'000'001, 0, 9));
  ASSERT_TRUE(wait_until([&] { return r.frame_count() == 4; }));
  ASSERT_TRUE(wait_until([&] { return status.saw("streaming"); }));
  conn.stop();
  ASSERT_TRUE(conn.join(10.0));

  EXPECT_EQ(r.first_values(), (std::vector<double>{0, 1, 2, 9}));
  EXPECT_EQ(r.configs.size(), 1u);
  EXPECT_EQ(pmu.received().size(), 1u);  // one request per 10 s at most
  EXPECT_EQ(status.entries().back(), std::make_pair(std::string("stopped"), std::string()));
  bool streaming_reported = false;
  for (const auto& e : status.entries())
    streaming_reported |=
        e == std::make_pair(std::string("streaming"), std::string("50 frames/s (UDP listen)"));
  EXPECT_TRUE(streaming_reported);
  EXPECT_TRUE(config_cache::load("c37118", "127.0.0.1/7"));
}

TEST(PmuListen, UsesACachedConfigurationOfTheRightSizeAtOnce) {
  test::TempHome home;
  config_cache::save_c37118("127.0.0.1", c::testing::config_frame(7, PMUS, 50));
  const int port = testing::free_udp_port();
  Received r;
  StatusLog status;
  PmuListenConnection conn(listen_on(port), recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return status.entries().size() == 1; }));
  UdpPeer pmu;
  pmu.send_to(port, testing::data_frame(7, PMUS, 1'700'000'000, 0, 5));
  ASSERT_TRUE(wait_until([&] { return r.frame_count() == 1; }));
  ASSERT_TRUE(wait_until([&] { return status.saw("streaming"); }));
  conn.stop();
  conn.join(10.0);
  EXPECT_TRUE(r.configs.at(0)->cached_at);
  EXPECT_EQ(status.entries().at(1).second, "50 frames/s (UDP listen) (cached config)");
  EXPECT_TRUE(pmu.received().empty());
}

TEST(PmuListen, FiltersSendersIdCodesAndDatagramsThatAreNoFrames) {
  test::TempHome home;
  const int port = testing::free_udp_port();
  Received r;
  StatusLog status;
  ConnectionSettings s = listen_on(port);
  s.host = " 127.0.0.1 ";
  PmuListenConnection conn(s, recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return status.entries().size() == 1; }));
  UdpPeer pmu;
  pmu.send_to(port, {1, 2, 3});
  auto bad_crc = c::testing::config_frame(7, PMUS, 50);
  bad_crc.back() ^= 1;
  pmu.send_to(port, bad_crc);
  pmu.send_to(port, c::testing::config_frame(3, {testing::pmu_spec(3)}, 50));
  ASSERT_TRUE(wait_until([&] { return conn.packets == 3; }));
  conn.stop();
  conn.join(10.0);
  const auto ignored = conn.ignored.get();
  EXPECT_EQ(ignored.at("not C37.118 frames"), 2u);
  EXPECT_EQ(ignored.at("ID code 3"), 1u);
  EXPECT_EQ(conn.bad_frames, 2u);
  EXPECT_TRUE(r.configs.empty());

  ConnectionSettings other = listen_on(testing::free_udp_port());
  other.host = "10.0.0.5";
  PmuListenConnection filtered(other, recording(r, status));
  filtered.start();
  ASSERT_TRUE(wait_until([&] { return filtered.state() == "configuring"; }));
  pmu.send_to(other.udp_port, c::testing::config_frame(7, PMUS, 50));
  ASSERT_TRUE(wait_until([&] { return filtered.packets == 1; }));
  filtered.stop();
  filtered.join(10.0);
  EXPECT_EQ(filtered.ignored.get().at("from 127.0.0.1"), 1u);
}

TEST(PmuListen, APortThatCannotBeBoundIsReportedOnceAndWaitsForStop) {
  // Without SO_REUSEADDR on the holder the port cannot be shared.
  Socket exclusive(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(exclusive.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int port = local_port(exclusive);
  Received r;
  StatusLog status;
  PmuListenConnection conn(listen_on(port), recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return !status.entries().empty(); }));
  const auto first = status.entries().at(0);
  EXPECT_EQ(first.first, "reconnecting");
  EXPECT_EQ(first.second, "can't listen on UDP " + std::to_string(port) + ": " + conn.last_error());
  conn.stop();
  ASSERT_TRUE(conn.join(10.0));
  EXPECT_EQ(status.entries().size(), 2u);
  EXPECT_EQ(status.entries().back().first, "stopped");
  EXPECT_EQ(conn.packets, 0u);
}

TEST(ReasonCounts, ReasonsBeyondTheLimitAreCountedTogether) {
  ReasonCounts counts;
  for (int i = 0; i < 300; ++i) counts.add("from 10.0.0." + std::to_string(i));
  counts.add("from 10.0.0.1");
  const auto got = counts.get();
  EXPECT_EQ(got.size(), ReasonCounts::MAX_REASONS + 1);
  EXPECT_EQ(got.at("other reasons"), 300 - ReasonCounts::MAX_REASONS);
  EXPECT_EQ(got.at("from 10.0.0.1"), 2u);
}

// ---------------------------------------------------------------------------------------

ConnectionSettings cws_on(int port) {
  ConnectionSettings s;
  s.protocol = "sel_cws";
  s.udp_port = port;
  s.host = "";
  return s;
}

TEST(CwsReceiver, HoldsPacketsUntilTheGroupConfigurationAndDecodesThemInOrder) {
  test::TempHome home;
  const int port = testing::free_udp_port();
  Received r;
  StatusLog status;
  CwsConnection conn(cws_on(port), recording(r, status));
  EXPECT_EQ(conn.thread_name(), "sel_cws_" + std::to_string(port));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return status.entries().size() == 1; }));
  EXPECT_EQ(status.entries()[0].second, "listening on UDP :" + std::to_string(port));

  UdpPeer relay;
  for (int i = 0; i < 3; ++i)
    relay.send_to(
        port, cws::testing::data_packet(0xAB, (1'700'000'000LL + i) * 1'000'000'000, {i, 10 * i}));
  relay.send_to(port, {0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // unknown FrameID
  ASSERT_TRUE(wait_until([&] { return conn.frames_received == 3 && conn.bad_frames == 1; }));
  // A packet is counted as it arrives and held a moment later.
  const std::string holding_three =
      "waiting for configuration (sent ~every 60 s); holding 3 frames";
  EXPECT_TRUE(wait_until([&] { return conn.state_now().second == holding_three; }))
      << conn.state_now().second;

  relay.send_to(port, cws::testing::config_packet(0xAB, 4000, {1.0f, 0.5f},
                                                  std::string("Relay\0VA\0VB\0", 12)));
  ASSERT_TRUE(wait_until([&] { return r.block_count() == 3; }));
  relay.send_to(port, cws::testing::config_packet(0xAB, 4000, {1.0f, 0.5f},
                                                  std::string("Relay\0VA\0VB\0", 12)));
  relay.send_to(port, cws::testing::data_packet(0xAB, 1'700'000'010LL * 1'000'000'000, {7, 8}));
  ASSERT_TRUE(wait_until([&] { return r.block_count() == 4; }));
  conn.stop();
  ASSERT_TRUE(conn.join(10.0));

  EXPECT_EQ(r.cws_configs.size(), 1u);  // the repeated configuration changes nothing
  EXPECT_EQ(r.socs, (std::vector<std::int64_t>{1'700'000'000, 1'700'000'001, 1'700'000'002,
                                               1'700'000'010}));
  EXPECT_EQ(r.values, (std::vector<double>{0, 0, 1, 5, 2, 10, 7, 4}));
  EXPECT_EQ(conn.ignored.get().at("not SEL CWS packets"), 1u);
  EXPECT_TRUE(status.saw("streaming"));
  EXPECT_EQ(conn.state_now().second, "4000 samples/s");
  EXPECT_TRUE(config_cache::load_cws(0xAB));
}

TEST(CwsReceiver, UsesTheCachedGroupAtOnceAndTheLiveOneReplacesIt) {
  test::TempHome home;
  config_cache::save_cws(cws::CwsConfig(0xAB, "Relay", 4000, {2.0}, {"VA"}));
  const int port = testing::free_udp_port();
  Received r;
  StatusLog status;
  CwsConnection conn(cws_on(port), recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return status.entries().size() == 1; }));
  UdpPeer relay;
  relay.send_to(port, cws::testing::data_packet(0xAB, 0, {3}));
  relay.send_to(port, cws::testing::data_packet(0xAB, 0, {3, 4}));  // two sample sets
  relay.send_to(port,
                cws::testing::config_packet(0xAB, 4000, {2.0f}, std::string("Relay\0VA\0", 9)));
  ASSERT_TRUE(wait_until([&] { return r.cws_config_count() == 2; }));
  conn.stop();
  conn.join(10.0);
  EXPECT_TRUE(r.cws_configs[0]->cached_at);
  EXPECT_FALSE(r.cws_configs[1]->cached_at);
  EXPECT_EQ(r.values, (std::vector<double>{6, 6, 8}));
  bool cached_reported = false;
  for (const auto& e : status.entries())
    cached_reported |= e.second == "4000 samples/s (cached config)";
  EXPECT_TRUE(cached_reported);
}

}  // namespace
}  // namespace trazzo::live
