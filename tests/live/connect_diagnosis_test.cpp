// Where a new connection is stuck, and where its recording goes by default.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "core/utf8_path.hpp"
#include "live/connect_diagnosis.hpp"
#include "live/record_path.hpp"

namespace trazzo::live {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ConnectionReading listening(std::string state = std::string(CONNECTING), std::string message = {}) {
  ConnectionReading r;
  r.settings.transport = "udp_listen";
  r.settings.host = " 10.0.0.9 ";
  r.settings.idcode = 7;
  r.state = std::move(state);
  r.message = std::move(message);
  return r;
}

ConnectionReading client(std::string state, std::string message = {}) {
  ConnectionReading r;
  r.state = std::move(state);
  r.message = std::move(message);
  return r;
}

TEST(Diagnose, StreamingWinsOverEverything) {
  auto r = listening(std::string(STREAMING));
  r.packets = 5;
  r.ignored = {{"from 1.2.3.4", 5}};
  EXPECT_EQ(diagnose(r, 100), (std::pair<std::string, std::string>{"Receiving data...", ""}));
  auto c = client(std::string(STREAMING));
  c.last_error = "refused";
  EXPECT_EQ(diagnose(c, 100).first, "Receiving data...");
}

TEST(Diagnose, AFailedConnectionSaysWhyAndThatItStopped) {
  for (auto r : {client(std::string(FAILED), "Connection failed: out of memory"),
                 listening(std::string(FAILED), "Connection failed: out of memory")}) {
    const auto said = diagnose(r, 100);
    EXPECT_EQ(said.first, "Connection failed: out of memory");
    EXPECT_THAT(said.second, HasSubstr("stopped"));
  }
}

TEST(Diagnose, ListeningWithNothingReceivedWaitsFiveSeconds) {
  const auto r = listening();
  EXPECT_EQ(diagnose(r, 4.9),
            (std::pair<std::string, std::string>{"Listening on UDP port 4713...", ""}));
  const auto [line, hint] = diagnose(r, 5.0);
  EXPECT_EQ(line, "Nothing received on UDP port 4713 after 5 s.");
  EXPECT_THAT(hint, StartsWith("Check that the port matches"));
}

TEST(Diagnose, APortInUseNamesWhoHoldsIt) {
  auto r = listening(std::string(RECONNECTING), "can't listen on UDP 4713: Address already in use");
  EXPECT_EQ(diagnose(r, 1).first, "UDP port 4713 is already in use.");
  EXPECT_EQ(diagnose(r, 1).second,
            "Another program is using it (close that program), or pick a different port.");
  r.others_on_port = {{}};
  EXPECT_THAT(diagnose(r, 1).second,
              StartsWith("Trazzo is already receiving on it (another connection)"));
  r.others_on_port = {{"Bay 1", "Bay 2"}, {"Feeder"}};
  EXPECT_EQ(diagnose(r, 1).second,
            "Trazzo is already receiving on it (Bay 1, Bay 2, Feeder): disconnect that first, or "
            "pick a different port.");
  r.message = "socket closed";
  EXPECT_THAT(diagnose(r, 1).first, StartsWith("Listening")) << "judged by its counters";
}

TEST(Diagnose, AllPacketsIgnoredSaysWhyAndWhatToFix) {
  auto r = listening();
  r.packets = 10;
  r.ignored = {
      {"from 1.1.1.1", 4}, {"from 2.2.2.2", 3}, {"ID code 9", 2}, {"not C37.118 frames", 1}};
  const auto [line, hint] = diagnose(r, 1);
  EXPECT_EQ(
      line,
      "Packets are arriving but all were ignored (4 from 1.1.1.1, 3 from 2.2.2.2, 2 ID code 9).");
  EXPECT_EQ(hint,
            "Source IP is set to 10.0.0.9; ID code is set to 7; check the Protocol choice. Correct "
            "it (or clear the "
            "filter) and connect again.");
  r.packets = 11;
  EXPECT_EQ(diagnose(r, 1), (std::pair<std::string, std::string>{"Starting...", ""}))
      << "some were accepted";
  r.state = CONFIGURING;
  EXPECT_THAT(diagnose(r, 1).second, StartsWith("Data is arriving."));
}

TEST(Diagnose, AClientExplainsRetriesAndAMissingConfiguration) {
  auto r = client(std::string(RECONNECTING), "timed out - retrying in 2s");
  EXPECT_EQ(diagnose(r, 1).first, "Can't connect to 127.0.0.1:4712: timed out - retrying in 2s");
  r.last_error = "Connection refused";
  EXPECT_EQ(diagnose(r, 1).first, "Can't connect to 127.0.0.1:4712: Connection refused");
  const auto configuring = client(std::string(CONFIGURING), "waiting");
  EXPECT_EQ(diagnose(configuring, 6.0), (std::pair<std::string, std::string>{"waiting", ""}));
  EXPECT_EQ(diagnose(configuring, 6.01).second,
            "Check that the ID code (1) matches the PMU's. Still asking.");
}

// A peer that sends something other than C37.118 frames is told apart from a silent one, in
// every state the retries pass through, streaming included, until a valid data frame came.
TEST(Diagnose, AClientSaysWhatArrivedWhenItWasNoValidData) {
  struct Case {
    std::uint64_t received, bad, rejected, stray;
    const char* fault;
    const char* line;  // while reconnecting
  };
  const Case cases[] = {
      {0, 0, 1, 0, "",
       "What arrives from 127.0.0.1:4712 is no valid C37.118 data (1 frame with a bad "
       "checksum)."},
      {0, 0, 3, 2048, "",
       "What arrives from 127.0.0.1:4712 is no valid C37.118 data (3 frames with a "
       "bad checksum, 2,048 bytes that were no frame)."},
      {0, 0, 0, 0, "the connection closed in the middle of a frame",
       "What arrives from 127.0.0.1:4712 is no valid C37.118 data (the connection closed in the "
       "middle of a frame)."},
      {0, 0, 2, 0, "truncated configuration frame: FORMAT needs 2 bytes",
       "What arrives from 127.0.0.1:4712 is no valid C37.118 data (2 frames with a bad "
       "checksum, truncated configuration frame: FORMAT needs 2 bytes)."},
      {0, 12, 0, 0, "", "12 data frames did not match the configuration the device sent."},
      // It had data once.
      {5, 2, 4, 9, "the connection closed in the middle of a frame",
       "Can't connect to 127.0.0.1:4712: no data for 5s"},
  };
  for (const auto& c : cases) {
    auto r = client(std::string(RECONNECTING), "no data for 5s");
    r.frames_received = c.received;
    r.bad_frames = c.bad;
    r.rejected_frames = c.rejected;
    r.stray_bytes = c.stray;
    r.peer_fault = c.fault;
    EXPECT_EQ(diagnose(r, 10).first, c.line);
    for (const auto state : {CONNECTING, CONFIGURING, STREAMING}) {
      r.state = std::string(state);
      // Once data came, the counters say nothing more.
      auto plain = client(r.state, r.message);
      plain.frames_received = c.received;
      EXPECT_EQ(diagnose(r, 10).first, c.received ? diagnose(plain, 10).first : c.line) << state;
    }
  }
}

TEST(RecordPath, ProposedInTheHomeFolderWithASafeNameAndATimeStamp) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  const std::time_t when = std::mktime(&t);
  const auto name_of = [&](std::string_view name) {
    const std::filesystem::path p = core::path_from_utf8(default_record_path(name, when));
    EXPECT_EQ(p.parent_path(), core::home_folder());
    return p.filename().string();
  };
  EXPECT_EQ(name_of("Bay 3"), "Bay 3_20240305_070809.csv");
  EXPECT_EQ(name_of("a/b:c.d"), "a_b_c_d_20240305_070809.csv");
  EXPECT_EQ(name_of("Подстанция"), "Подстанция_20240305_070809.csv");
  EXPECT_EQ(name_of(""), "pmu_20240305_070809.csv");
}

TEST(RecordPath, ChosenPathsEndInCsv) {
  EXPECT_EQ(with_csv_extension("/x/rec"), "/x/rec.csv");
  EXPECT_EQ(with_csv_extension("/x/rec.CSV"), "/x/rec.CSV");
  EXPECT_EQ(with_csv_extension("/x/rec.txt"), "/x/rec.txt.csv");
}

}  // namespace
}  // namespace trazzo::live
