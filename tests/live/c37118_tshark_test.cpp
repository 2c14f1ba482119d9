// Frames built by the codec, written into a capture and decoded by Wireshark's own
// C37.118 dissector: an independent reader agrees with what we meant to send.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame_builder.hpp"
#include "live/c37118/stream.hpp"

extern char** environ;

namespace trazzo::live::c37118 {
namespace {

using testing::Writer;

// A classic pcap file of Ethernet/IPv4 packets carrying UDP or TCP payloads.
class PcapWriter {
 public:
  PcapWriter() {
    w_.bytes = {0xD4, 0xC3, 0xB2, 0xA1, 2,    0,    4, 0, 0, 0, 0, 0,
                0,    0,    0,    0,    0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
  }
  void udp(const Bytes& payload, unsigned dst_port) {
    Writer l4;
    l4.u16(50000);
    l4.u16(dst_port);
    l4.u16(static_cast<unsigned>(8 + payload.size()));
    l4.u16(0);
    packet(17, l4.bytes, payload);
  }
  void tcp(const Bytes& payload, unsigned dst_port) {
    Writer l4;
    l4.u16(50001);
    l4.u16(dst_port);
    l4.u32(tcp_seq_);
    l4.u32(1);
    l4.u8(5 << 4);
    l4.u8(0x18);  // PSH, ACK
    l4.u16(65535);
    l4.u16(0);
    l4.u16(0);
    tcp_seq_ += static_cast<std::uint32_t>(payload.size());
    packet(6, l4.bytes, payload);
  }
  void save(const std::filesystem::path& path) const {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(w_.bytes.data()),
               static_cast<std::streamsize>(w_.bytes.size()));
  }

 private:
  void packet(unsigned protocol, const Bytes& l4_header, const Bytes& payload) {
    Writer ip;
    const auto total = static_cast<unsigned>(20 + l4_header.size() + payload.size());
    ip.u8(0x45);
    ip.u8(0);
    ip.u16(total);
    ip.u16(++ip_id_);
    ip.u16(0x4000);
    ip.u8(64);
    ip.u8(protocol);
    ip.u16(0);
    ip.u32(0x7F000001);
    ip.u32(0x7F000002);
    unsigned sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum += (ip.bytes[i] << 8) | ip.bytes[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip.bytes[10] = static_cast<std::uint8_t>(~sum >> 8);
    ip.bytes[11] = static_cast<std::uint8_t>(~sum);

    Bytes frame = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 6, 0x08, 0x00};
    frame.insert(frame.end(), ip.bytes.begin(), ip.bytes.end());
    frame.insert(frame.end(), l4_header.begin(), l4_header.end());
    frame.insert(frame.end(), payload.begin(), payload.end());
    ++packets_;  // one microsecond apart
    // Record header fields are little-endian like the file header.
    const auto put_le = [&](std::uint32_t v) {
      for (int k = 0; k < 4; ++k) w_.bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    put_le(1'700'000'000);
    put_le(packets_);
    put_le(static_cast<std::uint32_t>(frame.size()));
    put_le(static_cast<std::uint32_t>(frame.size()));
    w_.bytes.insert(w_.bytes.end(), frame.begin(), frame.end());
  }

  Writer w_;
  std::uint32_t tcp_seq_ = 1;
  std::uint16_t ip_id_ = 0;
  std::uint32_t packets_ = 0;
};

// Runs a program with an argument vector (no shell) and returns what it printed.
std::string run(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

bool have_tshark() { return run({"tshark", "--version"}).find("TShark") != std::string::npos; }

Bytes sample_config() {
  testing::PmuSpec integer_polar;
  integer_polar.station = "STATION A";
  integer_polar.idcode = 11;
  integer_polar.format = 0x01;
  integer_polar.phasors = {{"VA", 0x00000064}, {"IA", 0x01000032}};
  integer_polar.fnom = 1;
  testing::PmuSpec float_rect;
  float_rect.station = "STATION B";
  float_rect.idcode = 12;
  float_rect.format = 0x02 | 0x04 | 0x08;
  float_rect.phasors = {{"V1", 0}};
  float_rect.analogs = {{"TEMP", 0x00000001}};
  float_rect.digital_words = {{"BRK1", "BRK2"}};
  float_rect.fnom = 0;
  return testing::config_frame(7, {integer_polar, float_rect}, 30);
}

Bytes sample_data() {
  Writer body;
  body.u16(0);
  body.u16(2300);  // VA magnitude counts
  body.u16(5236);  // angle, 0.0001 rad
  body.u16(100);
  body.u16(0);
  body.u16(static_cast<unsigned>(-20) & 0xFFFF);  // FREQ deviation, mHz
  body.u16(5);                                    // DFREQ
  body.u16(0x2000);
  for (float f : {1000.0f, -500.0f, 60.02f, 0.25f, 21.5f}) body.f32(f);
  body.u16(0x0003);
  return testing::finish_frame(FRAME_DATA, 1, 7, 1'700'000'000, 500'000, body.bytes);
}

TEST(C37118Wireshark, DecodesOurFramesWithoutErrors) {
  if (!have_tshark())
    GTEST_SKIP() << "tshark is not installed; the Wireshark cross-check did not run";
  const StreamConfig cfg = parse_config(sample_config());
  ASSERT_EQ(sample_data().size(), cfg.data_size());

  PcapWriter pcap;
  for (auto send : {&PcapWriter::udp, &PcapWriter::tcp}) {
    const unsigned port = send == &PcapWriter::udp ? 4713 : 4712;
    (pcap.*send)(build_command(7, CMD_SEND_CFG2, 1, 1'700'000'000.0), port);
    (pcap.*send)(sample_config(), port);
    (pcap.*send)(build_command(7, CMD_DATA_ON, 1, 1'700'000'000.25), port);
    (pcap.*send)(sample_data(), port);
  }
  const auto path = std::filesystem::temp_directory_path() /
                    ("trazzo-c37118-" + std::to_string(getpid()) + ".pcap");
  pcap.save(path);

  const std::vector<std::string> read = {"tshark",
                                         "-r",
                                         path.string(),
                                         "-d",
                                         "udp.port==4713,synphasor",
                                         "-d",
                                         "tcp.port==4712,synphasor"};
  auto with = [&](std::vector<std::string> extra) {
    auto args = read;
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  };
  const std::string problems = with({"-Y", "_ws.malformed || _ws.expert.severity >= 6291456"});
  const std::string verbose = with({"-V"});
  std::filesystem::remove(path);

  EXPECT_EQ(problems, "") << problems;
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = verbose.find(text); at != std::string::npos; at = verbose.find(text, at + 1))
      ++n;
    return n;
  };
  // Each text below must appear once per transport, UDP and TCP.
  const std::vector<std::string> expected = {
      "= Command: send CFG-2 frame (0x0005)",
      "= Command: data transmission on (0x0002)",
      "Configuration Frame 2 [correct]",
      "Station #1: \"STATION A",
      "Phasor name #2: \"IA",
      "#2 factor: 50 * 10^-5, unit: Ampere",
      "Factor for analog value #1: single point-on-wave, value: 1",
      "Digital status label #2: \"BRK2",
      "Rate of transmission: 30 frame(s) per second",
      "Data Frame [correct]",
      "2.300V \u2220 30.000\u00b0",
      "actual frequency: 49.980Hz",
      "Rate of change of frequency: 0.050Hz/s",
      "1118.034V \u2220-26.565\u00b0",
      "Actual frequency value: 60.02",
      "\"TEMP            \", 21.500",
      "Digital status word #1: 0x0003",
  };
  for (const auto& line : expected) EXPECT_EQ(count(line), 2u) << line << "\n" << verbose;
  EXPECT_EQ(count("Command Frame [correct]"), 4u);

  // Our own decoder reads the same values from the frame.
  const DataFrameValues values = parse_data(sample_data(), cfg);
  EXPECT_NEAR(values.rows[0][0], 2.300, 5e-4);
  EXPECT_NEAR(values.rows[0][1], 30.000, 5e-4);
  EXPECT_NEAR(values.rows[0][4], 49.980, 5e-4);
  EXPECT_NEAR(values.rows[1][0], 1118.034, 5e-4);
  EXPECT_NEAR(values.rows[1][1], -26.565, 5e-4);
  EXPECT_NEAR(values.rows[1][2], 60.02, 5e-5);
  EXPECT_EQ(values.rows[1][4], 21.5);
}

}  // namespace
}  // namespace trazzo::live::c37118
