#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

#include "live/connect_diagnosis.hpp"
#include "live/pmu_connection.hpp"
#include "pmu_support.hpp"
#include "recording_sink.hpp"
#include "support/log_capture.hpp"

namespace trazzo::live {
namespace {

using testing::FakePmu;
using testing::Received;
using testing::recording;
using testing::RecordingSink;
using testing::StatusLog;
using testing::wait_until;
namespace c = c37118;

ConnectionSettings tcp_to(int port, const std::string& transport = "tcp") {
  ConnectionSettings s;
  s.port = port;
  s.idcode = 7;
  s.transport = transport;
  return s;
}

TEST(PmuConnection, StreamsFromATcpDeviceAndTurnsItsDataOffWhenStopped) {
  FakePmu pmu({});
  Received r;
  StatusLog status;
  PmuConnection conn(tcp_to(pmu.port()), recording(r, status));
  EXPECT_EQ(conn.thread_name(), "pmu_127.0.0.1_" + std::to_string(pmu.port()));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return r.frame_count() >= 10; }));
  conn.stop();
  EXPECT_TRUE(conn.stopped());
  ASSERT_TRUE(conn.join(10.0));

  const auto entries = status.entries();
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0], std::make_pair(std::string("connecting"), tcp_to(pmu.port()).describe()));
  EXPECT_EQ(entries[1],
            std::make_pair(std::string("configuring"), std::string("requesting configuration")));
  EXPECT_EQ(entries[2], std::make_pair(std::string("streaming"), std::string("50 frames/s")));
  EXPECT_EQ(entries.back(), std::make_pair(std::string("stopped"), std::string()));
  EXPECT_EQ(conn.state(), "stopped");
  ASSERT_EQ(r.configs.size(), 1u);
  EXPECT_EQ(conn.config(), r.configs[0]);
  EXPECT_EQ(conn.header(), "hi");
  EXPECT_EQ(conn.frames_received, r.frames.size());
  EXPECT_EQ(r.frames[1].rows[0][0], 1.0);  // VA magnitude of the second frame

  ASSERT_TRUE(wait_until([&] { return pmu.count(c::CMD_DATA_OFF) == 2; }));
  const auto cmds = pmu.commands();
  EXPECT_EQ(
      std::vector<int>(cmds.begin(), cmds.begin() + 4),
      (std::vector<int>{c::CMD_DATA_OFF, c::CMD_SEND_CFG2, c::CMD_SEND_HEADER, c::CMD_DATA_ON}));
  EXPECT_EQ(cmds.back(), c::CMD_DATA_OFF);
}

// An error the thread cannot retry (memory running out while the configuration is taken in,
// a fault of ours) ends the thread with a state the dialog and the file row can show.
TEST(PmuConnection, AnErrorThatEndsTheThreadBecomesTheFailedState) {
  const struct {
    const char* name;
    std::function<void()> fault;
    const char* message;
  } cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "out of memory"},
      {"a fault of ours", [] { throw std::logic_error("no such stream"); }, "no such stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePmu pmu({});
    Received r;
    StatusLog status;
    // A sink that fails at the configuration.
    struct FaultySink : RecordingSink {
      using RecordingSink::RecordingSink;
      std::function<void()> fault;
      void on_config(const ConfigPtr&) override { fault(); }
    };
    auto faulty = std::make_unique<FaultySink>(r, status);
    faulty->fault = c.fault;
    PmuConnection conn(tcp_to(pmu.port()), std::move(faulty));
    conn.start();
    ASSERT_TRUE(wait_until([&] { return conn.state() == FAILED; }));
    ASSERT_TRUE(conn.join(10.0)) << "the thread has ended";
    EXPECT_EQ(status.entries().back(),
              std::make_pair(std::string(FAILED), "Connection failed: " + std::string(c.message)));
    EXPECT_EQ(conn.last_error(), c.message);
  }
}

TEST(PmuConnection, TakesTheConfigurationFromCfg1WhenCfg2GoesUnanswered) {
  FakePmu::Options options;
  options.answer_cfg2 = false;
  FakePmu pmu(options);
  Received r;
  StatusLog status;
  PmuConnection conn(tcp_to(pmu.port()), recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return r.frame_count() >= 1; }));
  conn.stop();
  conn.join(10.0);
  const auto cmds = pmu.commands();
  EXPECT_EQ(
      std::vector<int>(cmds.begin(), cmds.begin() + 4),
      (std::vector<int>{c::CMD_DATA_OFF, c::CMD_SEND_CFG2, c::CMD_SEND_CFG2, c::CMD_SEND_CFG1}));
  EXPECT_EQ(r.configs.at(0)->frame_type, c::FRAME_CFG1);
}

TEST(PmuConnection, DataOverUdpWithCommandsOverTcp) {
  const int udp_port = testing::free_udp_port();
  FakePmu::Options options;
  options.udp_data_port = udp_port;
  FakePmu pmu(options);
  Received r;
  StatusLog status;
  ConnectionSettings s = tcp_to(pmu.port(), "tcp_udp");
  s.udp_port = udp_port;
  PmuConnection conn(s, recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return r.frame_count() >= 5; }));
  conn.stop();
  conn.join(10.0);
  EXPECT_EQ(status.entries().at(2).second, "50 frames/s");
}

TEST(PmuConnection, CommandsAsDatagramsFromTheDataPortAreAnsweredThere) {
  testing::FakeUdpPmu pmu;
  Received r;
  StatusLog status;
  ConnectionSettings s = tcp_to(pmu.port(), "udp");
  s.udp_port = 0;  // the system picks; the device answers to where the commands came from
  PmuConnection conn(s, recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return r.frame_count() >= 50; }));
  conn.stop();
  conn.join(10.0);
  const auto cmds = pmu.commands();
  EXPECT_EQ(
      std::vector<int>(cmds.begin(), cmds.begin() + 4),
      (std::vector<int>{c::CMD_DATA_OFF, c::CMD_SEND_CFG2, c::CMD_SEND_HEADER, c::CMD_DATA_ON}));
}

TEST(PmuConnection, DataFramesThatDoNotFitTheConfigurationAreCountedAndTheConfigurationReRead) {
  FakePmu::Options options;
  options.data_pmus = {testing::pmu_spec(7, "BUS 7", true)};
  FakePmu pmu(options);
  test::LogCapture log("PMU");
  Received r;
  StatusLog status;
  PmuConnection conn(tcp_to(pmu.port()), recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return conn.bad_frames >= 5 && pmu.count(c::CMD_SEND_CFG2) >= 2; }));
  conn.stop();
  conn.join(10.0);
  EXPECT_EQ(r.frame_count(), 0u);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "info PMU data frame mismatch (data frame is 28 bytes, configuration expects "
                      "26); re-reading config"),
            lines.end());
}

TEST(PmuConnection, FramesThatFailTheirChecksumAreCountedAndNamedInTheDiagnosis) {
  FakePmu::Options options;
  options.corrupt_checksums = true;
  FakePmu pmu(options);
  Received r;
  StatusLog status;
  PmuConnection conn(tcp_to(pmu.port()), recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return conn.rejected_frames >= 1; }));
  ConnectionReading reading;
  reading.settings = conn.settings();
  reading.state = conn.state();
  reading.frames_received = conn.frames_received;
  reading.rejected_frames = conn.rejected_frames;
  reading.stray_bytes = conn.stray_bytes;
  conn.stop();
  conn.join(10.0);
  EXPECT_EQ(r.frame_count(), 0u);
  EXPECT_EQ(diagnose(reading, 10)
                .first.rfind("What arrives from 127.0.0.1:" + std::to_string(pmu.port()) +
                                 " is no valid C37.118 data (",
                             0),
            0u)
      << diagnose(reading, 10).first;
}

TEST(PmuConnection, ARefusedDeviceIsRetriedAfterABackOffUntilStopped) {
  int closed_port;
  {
    FakePmu gone({});
    closed_port = gone.port();
  }
  test::LogCapture log("PMU");
  Received r;
  StatusLog status;
  PmuConnection conn(tcp_to(closed_port), recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] { return status.entries().size() >= 2; }));
  conn.stop();
  conn.join(10.0);
  const auto entries = status.entries();
  EXPECT_EQ(entries[0].first, "connecting");
  EXPECT_EQ(entries[1].first, "reconnecting");
  EXPECT_EQ(entries[1].second, conn.last_error() + " - retrying in 1s");
  EXPECT_FALSE(conn.last_error().empty());
  EXPECT_EQ(entries.back(), std::make_pair(std::string("stopped"), std::string()));
  EXPECT_EQ(entries.size(), 3u);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning PMU " + tcp_to(closed_port).describe() + ": " + conn.last_error()),
            lines.end());
}

TEST(PmuConnection, ALostLinkReconnectsAndIsReportedAsReconnecting) {
  FakePmu::Options options;
  options.close_after_config = true;
  FakePmu pmu(options);
  Received r;
  StatusLog status;
  PmuConnection conn(tcp_to(pmu.port()), recording(r, status));
  conn.start();
  ASSERT_TRUE(wait_until([&] {
    for (const auto& e : status.entries())
      if (e.second == "connection closed by remote - retrying in 1s") return true;
    return false;
  }));
  ASSERT_TRUE(wait_until([&] { return pmu.connections() >= 2; }));
  conn.stop();
  conn.join(10.0);
  EXPECT_TRUE(status.saw("reconnecting"));
  EXPECT_EQ(conn.last_error(), "connection closed by remote");
}

TEST(PmuConnection, StopBeforeStartReportsOnlyStoppedAndAFailingStatusCallbackIsLogged) {
  test::LogCapture log("PMU");
  struct FailingSink : ConnectionSink {
    void on_status(std::string_view, std::string_view) override {
      throw std::runtime_error("boom");
    }
  };
  PmuConnection conn(tcp_to(1), std::make_unique<FailingSink>());
  conn.stop();
  conn.start();
  ASSERT_TRUE(conn.join(10.0));
  EXPECT_EQ(conn.state(), "stopped");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"error PMU status callback failed: boom"});
}

TEST(PmuConnection, GeneralNumberFormat) {
  EXPECT_EQ(general_number(30.0), "30");
  EXPECT_EQ(general_number(0.2), "0.2");
  EXPECT_EQ(general_number(0.0), "0");
  EXPECT_EQ(general_number(5.0), "5");
  EXPECT_EQ(general_number(1000000.0), "1e+06");
}

}  // namespace
}  // namespace trazzo::live
