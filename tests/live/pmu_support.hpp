#pragma once

// Loopback peers for the live tests: a fake PMU that speaks C37.118 over TCP or UDP, a
// plain UDP sender, and small helpers to wait for what a thread reports.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame_builder.hpp"
#include "live/c37118/stream.hpp"
#include "live/socket.hpp"
#include "support/loopback_socket.hpp"

namespace trazzo::live::testing {

using c37118::Bytes;

// Waits (without asserting on time) until `done` holds; false after a generous limit.
inline bool wait_until(const std::function<bool()>& done, double limit_s = 20.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One PMU with a voltage phasor VA (16-bit rectangular), as the tests use it.
inline c37118::testing::PmuSpec pmu_spec(unsigned idcode, const std::string& station = "BUS 7",
                                         bool with_analog = false) {
  c37118::testing::PmuSpec pmu;
  pmu.station = station;
  pmu.idcode = idcode;
  pmu.phasors = {{"VA", 100000}};  // 1 V per count
  if (with_analog) pmu.analogs = {{"AN", 1}};
  return pmu;
}

// A data frame for PMUs of pmu_spec (phasors and analogs in integer formats): real part
// `value` for the first phasor, `phasor_step` more for each further one.
inline Bytes data_frame(unsigned idcode, const std::vector<c37118::testing::PmuSpec>& pmus,
                        std::uint32_t soc, std::uint32_t fracsec, int value, unsigned stat = 0,
                        int phasor_step = 0) {
  c37118::testing::Writer body;
  for (const auto& p : pmus) {
    body.u16(stat);
    for (std::size_t i = 0; i < p.phasors.size(); ++i) {
      body.u16(static_cast<unsigned>(value + static_cast<int>(i) * phasor_step) & 0xFFFF);
      body.u16(0);
    }
    body.u16(0);  // FREQ deviation
    body.u16(0);  // DFREQ
    for (std::size_t i = 0; i < p.analogs.size(); ++i)
      body.u16(static_cast<unsigned>(value) & 0xFFFF);
  }
  return c37118::testing::finish_frame(c37118::FRAME_DATA, 1, idcode, soc, fracsec, body.bytes);
}

// Records (state, message) reports of a connection thread.
class StatusLog {
 public:
  void add(std::string_view state, std::string_view msg) {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(std::string(state), std::string(msg));
  }
  std::vector<std::pair<std::string, std::string>> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& e : entries()) out.push_back(e.first);
    return out;
  }
  bool saw(const std::string& state) const {
    for (const auto& e : entries())
      if (e.first == state) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A fake PMU on 127.0.0.1. Over TCP it accepts connections one after another; it answers
// CFG-2 (or only CFG-1) requests with its configuration frame and streams data frames every
// `period_ms` while the data is on. With `udp_data` it sends data frames to that local port.
class FakePmu {
 public:
  // A hostile device: what it sends in place of its configuration, or of its data frames.
  enum class ConfigFault { none, truncated, all_pmus, closes_mid_frame };
  enum class DataFault { none, garbage, bad_checksums, lying_sizes };
  struct Options {
    unsigned idcode = 7;
    std::vector<c37118::testing::PmuSpec> pmus{pmu_spec(7)};
    int data_rate = 50;
    bool answer_cfg2 = true;
    int period_ms = 5;
    int udp_data_port = 0;  // send data frames to this local UDP port instead of TCP
    bool close_after_config = false;
    std::vector<c37118::testing::PmuSpec> data_pmus;  // data frames of another layout when set
    bool corrupt_checksums = false;                   // every frame sent fails its check word
    // An outage: after `outage_after` data frames the time stamps skip `outage_frames` frames,
    // as if those were lost on the way.
    int outage_after = 0;
    int outage_frames = 0;
    // Data frames at data_rate per second of the wall clock (period_ms unused), the real part
    // of each phasor `phasor_step` above the one before.
    bool real_time = false;
    int phasor_step = 0;
    // The rate the configuration claims, when not data_rate (0).
    int claimed_rate = 0;
    // Each time stamp late by a pseudo-random part, up to this fraction, of a frame period: a
    // peer that stamps its frames as it gets to them.
    double stamp_jitter = 0;
    // Seconds added to the time stamp of frame k (the frames' own count, from 0): a peer whose
    // stamps wander both ways, lie or step.
    std::function<double(std::uint32_t)> stamp_shift_s;
    // After every `resend_every` data frames, the last `resend_frames` of them sent once more,
    // byte for byte: a gateway re-sending its buffer.
    int resend_every = 0;
    int resend_frames = 0;
    // The frames sent once more carry other values and the trigger bit in their status words
    // (a concentrator re-sending its buffer once late data came in).
    bool resend_changed = false;
    // The real part of the first phasor follows a sine of this many frames between 0 and 1000
    // (0: it counts the frames up), so that a plot of it keeps changing shape.
    int wave_frames = 0;
    // A configuration cut short after its first PMU's ID code, one that claims 65,535 PMUs,
    // or half a configuration frame and then the connection closed.
    ConfigFault config_fault = ConfigFault::none;
    // In place of each data frame: as many bytes of noise, the frame with its check word
    // broken, or with a size field 40 bytes larger than the frame (its check word right).
    DataFault data_fault = DataFault::none;
  };

  explicit FakePmu(Options options) : options_(std::move(options)) {
    const test::loopback::Listener listener = test::loopback::listen_tcp(4);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~FakePmu() {
    stop_ = true;
    thread_.join();
    test::loopback::close_socket(listener_);
  }

  int port() const { return port_; }
  std::vector<int> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  int count(int cmd) const {
    int n = 0;
    for (int c : commands()) n += c == cmd;
    return n;
  }
  int connections() const { return connections_.load(); }
  // Connections that have ended, each closed by the client or by a fault of this PMU.
  int connections_ended() const { return connections_ended_.load(); }
  int frames_sent() const { return frames_sent_.load(); }
  int resends() const { return resends_.load(); }
  // From now on the PMU has the layout of `pmus`, in its configuration and its data frames,
  // whose status words say that the configuration changed: a client asks for the new one.
  void change_layout(std::vector<c37118::testing::PmuSpec> pmus) {
    std::lock_guard lock(mutex_);
    options_.pmus = std::move(pmus);
    options_.data_pmus.clear();
    layout_changed_ = true;
  }
  Bytes config_bytes(int type = 3) const {
    const Bytes full = c37118::testing::config_frame(
        options_.idcode, layout().pmus,
        options_.claimed_rate ? options_.claimed_rate : options_.data_rate, 1'000'000, type);
    if (options_.config_fault != ConfigFault::truncated &&
        options_.config_fault != ConfigFault::all_pmus)
      return full;
    Bytes body(full.begin() + 14, full.end() - 2);
    if (options_.config_fault == ConfigFault::truncated) body.resize(24);  // up to the ID code
    if (options_.config_fault == ConfigFault::all_pmus) body[4] = body[5] = 0xFF;  // NUM_PMU
    return c37118::testing::finish_frame(type, 1, options_.idcode, 1'700'000'000, 0, body);
  }

 private:
  struct Layout {
    std::vector<c37118::testing::PmuSpec> pmus;       // of the configuration
    std::vector<c37118::testing::PmuSpec> data_pmus;  // of the data frames
    unsigned stat = 0;                                // of each PMU in a data frame
  };
  Layout layout() const {
    std::lock_guard lock(mutex_);
    return {options_.pmus, options_.data_pmus.empty() ? options_.pmus : options_.data_pmus,
            layout_changed_ ? c37118::STAT_CONFIG_CHANGE : 0u};
  }
  void serve() {
    while (!stop_) {
      if (!test::loopback::readable(listener_, 20)) continue;
      const int fd = test::loopback::accept_client(listener_);
      if (fd < 0) continue;
      ++connections_;
      session(fd);
      test::loopback::close_socket(fd);
      if (!stop_) ++connections_ended_;
    }
  }

  void session(int fd) {
    c37118::FrameReader reader;
    bool data_on = false;
    std::uint32_t frame = 0;
    std::vector<std::uint8_t> buf(4096);
    Socket udp;
    if (options_.udp_data_port) udp = open_udp({});
    std::chrono::steady_clock::time_point data_since;
    std::deque<Bytes> sent;  // the last frames, for a peer that sends them again
    while (!stop_) {
      const int wait_ms = !data_on ? 20 : options_.real_time ? 1 : options_.period_ms;
      if (test::loopback::readable(fd, wait_ms)) {
        const long n = test::loopback::receive(fd, buf.data(), buf.size());
        if (n <= 0) return;
        for (const Bytes& f :
             reader.feed(c37118::ByteView(buf.data(), static_cast<std::size_t>(n)))) {
          const int cmd = (f[14] << 8) | f[15];
          {
            std::lock_guard lock(mutex_);
            commands_.push_back(cmd);
          }
          if (options_.config_fault == ConfigFault::closes_mid_frame &&
              (cmd == c37118::CMD_SEND_CFG2 || cmd == c37118::CMD_SEND_CFG1)) {
            Bytes half = config_bytes(3);
            half.resize(half.size() / 2);
            send(fd, half);
            return;
          }
          if (cmd == c37118::CMD_SEND_CFG2 && options_.answer_cfg2) send(fd, config_bytes(3));
          if (cmd == c37118::CMD_SEND_CFG1) send(fd, config_bytes(2));
          if (cmd == c37118::CMD_SEND_HEADER)
            send(fd, c37118::testing::finish_frame(c37118::FRAME_HEADER, 1, options_.idcode, 0, 0,
                                                   {'h', 'i', 0}));
          if (cmd == c37118::CMD_DATA_ON) {
            data_on = true;
            data_since = std::chrono::steady_clock::now();
            if (options_.close_after_config) return;
          }
          if (cmd == c37118::CMD_DATA_OFF) data_on = false;
        }
      }
      const auto rate = static_cast<std::uint32_t>(options_.data_rate);
      const auto due = [&] {
        if (!options_.real_time) return frame + 1;
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - data_since).count();
        return static_cast<std::uint32_t>(s * rate);
      };
      for (const std::uint32_t until = data_on ? due() : frame; frame < until;) {
        const bool after_outage = frame >= static_cast<std::uint32_t>(options_.outage_after);
        const std::uint32_t stamp =
            frame + (after_outage ? static_cast<std::uint32_t>(options_.outage_frames) : 0);
        const Layout now = layout();
        // Microseconds since the epoch; a shift back wraps round to a subtraction.
        const std::uint64_t micros = 1'700'000'000'000'000 +
                                     std::uint64_t{stamp} * 1'000'000 / rate + late_micros(rate) +
                                     shift_micros(frame);
        Bytes d = data_frame(options_.idcode, now.data_pmus,
                             static_cast<std::uint32_t>(micros / 1'000'000),
                             static_cast<std::uint32_t>(micros % 1'000'000), value_of(stamp),
                             now.stat, options_.phasor_step);
        ++frame;
        spoil(d, frame);
        std::vector<Bytes> out{d};
        if (options_.resend_every > 0) {
          sent.push_back(!options_.resend_changed
                             ? d
                             : data_frame(options_.idcode, now.data_pmus,
                                          static_cast<std::uint32_t>(micros / 1'000'000),
                                          static_cast<std::uint32_t>(micros % 1'000'000),
                                          value_of(stamp) + 5000, now.stat | c37118::STAT_TRIGGER,
                                          options_.phasor_step));
          if (sent.size() > static_cast<std::size_t>(options_.resend_frames)) sent.pop_front();
          if (frame % static_cast<std::uint32_t>(options_.resend_every) == 0) {
            out.insert(out.end(), sent.begin(), sent.end());
            ++resends_;
          }
        }
        for (const Bytes& bytes : out) {
          if (options_.udp_data_port) {
            send_datagram(udp, "127.0.0.1", options_.udp_data_port, bytes);
          } else if (!send(fd, bytes)) {
            return;
          }
          ++frames_sent_;
        }
      }
    }
  }

  std::uint64_t late_micros(std::uint32_t rate) {
    if (options_.stamp_jitter <= 0) return 0;
    const double part = std::uniform_real_distribution<double>(0, options_.stamp_jitter)(jitter_);
    return static_cast<std::uint64_t>(part * 1e6 / rate);
  }

  // As an unsigned amount that wraps: added to the stamp it moves it either way.
  std::uint64_t shift_micros(std::uint32_t frame) const {
    if (!options_.stamp_shift_s) return 0;
    return static_cast<std::uint64_t>(std::llround(options_.stamp_shift_s(frame) * 1e6));
  }

  int value_of(std::uint32_t stamp) const {
    if (options_.wave_frames <= 0) return static_cast<int>(stamp);
    const double turn = 2.0 * 3.14159265358979 * stamp / options_.wave_frames;
    return static_cast<int>(std::lround(500.0 + 500.0 * std::sin(turn)));
  }

  void spoil(Bytes& frame, std::uint32_t seed) const {
    switch (options_.data_fault) {
      case DataFault::none:
        return;
      case DataFault::garbage: {
        std::minstd_rand noise(seed);
        for (auto& byte : frame) byte = static_cast<std::uint8_t>(noise());
        return;
      }
      case DataFault::bad_checksums:
        frame.back() ^= 0xFF;
        return;
      case DataFault::lying_sizes: {
        const std::size_t told = frame.size() + 40;
        frame[2] = static_cast<std::uint8_t>(told >> 8);
        frame[3] = static_cast<std::uint8_t>(told);
        const std::uint16_t check =
            c37118::crc_ccitt(c37118::ByteView(frame.data(), frame.size() - 2));
        frame[frame.size() - 2] = static_cast<std::uint8_t>(check >> 8);
        frame[frame.size() - 1] = static_cast<std::uint8_t>(check);
        return;
      }
    }
  }

  bool send(int fd, Bytes bytes) const {
    if (options_.corrupt_checksums && !bytes.empty()) bytes.back() ^= 0xFF;
    return test::loopback::send_all(fd, bytes.data(), bytes.size());
  }

  Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<int> commands_;
  std::atomic<int> connections_{0};
  std::atomic<int> connections_ended_{0};
  std::atomic<int> frames_sent_{0};
  std::atomic<int> resends_{0};
  bool layout_changed_ = false;  // guarded by mutex_
  std::minstd_rand jitter_{81};  // the serving thread's
};

// A fake PMU that takes its commands as UDP datagrams and answers to their sender: the
// configuration for CFG-2 and a burst of `burst` data frames for data-on.
class FakeUdpPmu {
 public:
  explicit FakeUdpPmu(int burst = 50) : socket_(open_udp({})), burst_(burst) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeUdpPmu() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return local_port(socket_); }
  std::vector<int> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  void serve() {
    const std::vector<c37118::testing::PmuSpec> pmus{pmu_spec(7)};
    std::vector<std::uint8_t> scratch;
    while (!stop_) {
      if (!wait_readable({&socket_}, 0.02)[0]) continue;
      auto d = receive_datagram(socket_, scratch);
      if (!d || d->bytes.size() != 18) continue;
      const int cmd = (d->bytes[14] << 8) | d->bytes[15];
      {
        std::lock_guard lock(mutex_);
        commands_.push_back(cmd);
      }
      if (cmd == c37118::CMD_SEND_CFG2)
        send_datagram(socket_, d->sender, d->port, c37118::testing::config_frame(7, pmus, 50));
      if (cmd == c37118::CMD_DATA_ON)
        for (int i = 0; i < burst_; ++i)
          send_datagram(
              socket_, d->sender, d->port,
              data_frame(7, pmus, 1'700'000'000, static_cast<std::uint32_t>(i) * 20000, i));
    }
  }

  Socket socket_;
  int burst_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<int> commands_;
};

// A UDP socket that sends datagrams to a local port and can receive what comes back.
class UdpPeer {
 public:
  UdpPeer() : socket_(open_udp({})) {}
  void send_to(int port, const std::vector<std::uint8_t>& bytes) {
    send_datagram(socket_, "127.0.0.1", port, bytes);
  }
  int port() const { return local_port(socket_); }
  // Datagrams that arrived so far (commands sent back by a receiver).
  std::vector<std::vector<std::uint8_t>> received() {
    std::vector<std::uint8_t> scratch;
    while (auto d = receive_datagram(socket_, scratch)) received_.push_back(d->bytes);
    return received_;
  }

 private:
  Socket socket_;
  std::vector<std::vector<std::uint8_t>> received_;
};

// A free local UDP port (bound and released at once).
inline int free_udp_port() {
  Socket s = open_udp({});
  return local_port(s);
}

}  // namespace trazzo::live::testing
