#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cws_support.hpp"
#include "live/pmu_listen.hpp"
#include "live/sel_cws_receiver.hpp"
#include "pmu_support.hpp"
#include "support/temp_home.hpp"

namespace trazzo::live {
namespace {

namespace c = c37118;

// Datagrams sent between two waits for the receiver: few enough that the receive buffer of
// the listening socket holds them all, so that none is dropped.
constexpr int BATCH = 100;

// Waits until `done` holds; false when it still does not after a long time.
template <class Done>
bool wait_for(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// Counts the data frames and blocks a receiver hands on, as a source takes them.
class Counting : public ConnectionSink {
 public:
  explicit Counting(std::atomic<std::uint64_t>& count) : count_(count) {}
  void on_data(const ConfigPtr&, const c::DataFrameValues&) override { ++count_; }
  void on_block(const CwsConfigPtr&, std::int64_t, std::span<const double>,
                std::span<const double>) override {
    ++count_;
  }

 private:
  std::atomic<std::uint64_t>& count_;
};

// Sends BATCH datagrams per iteration and waits until the receiver has handed all of them
// on: the receive loop, the decoding and the hand-over, over loopback.
template <class Send>
void run_batches(benchmark::State& state, const std::atomic<std::uint64_t>& handed_on, Send send) {
  std::uint64_t expected = handed_on.load();
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i) send(i);
    expected += BATCH;
    if (!wait_for([&] { return handed_on.load() >= expected; })) {
      state.SkipWithError("datagrams were lost");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
}

// C37.118 data frames of one three-phase PMU pushed to a listening port.
void ListenToC37118Frames(benchmark::State& state) {
  test::TempHome home;  // the configuration cache writes under it
  c::testing::PmuSpec pmu = testing::pmu_spec(7);
  const int port = testing::free_udp_port();
  ConnectionSettings settings;
  settings.transport = "udp_listen";
  settings.udp_port = port;
  settings.idcode = 7;
  settings.host = "";
  std::atomic<std::uint64_t> frames{0};
  PmuListenConnection connection(settings, std::make_unique<Counting>(frames));
  connection.start();
  testing::UdpPeer peer;
  if (!wait_for([&] { return connection.state() == CONFIGURING; }))
    return state.SkipWithError("the receiver does not listen");
  peer.send_to(port, c::testing::config_frame(7, {pmu}, 50));
  if (!wait_for([&] { return connection.config() != nullptr; }))
    return state.SkipWithError("the configuration was lost");
  std::vector<c::Bytes> data;
  for (int i = 0; i < BATCH; ++i)
    data.push_back(testing::data_frame(7, {pmu}, 1'700'000'000, static_cast<std::uint32_t>(i), i));
  run_batches(state, frames, [&](int i) { peer.send_to(port, data[i]); });
  connection.stop();
  connection.join(10.0);
}
BENCHMARK(ListenToC37118Frames);

// SEL CWS data packets of 8 channels and 100 sets each.
void ListenToCwsPackets(benchmark::State& state) {
  test::TempHome home;
  const int port = testing::free_udp_port();
  ConnectionSettings settings;
  settings.protocol = "sel_cws";
  settings.udp_port = port;
  settings.host = "";
  std::atomic<std::uint64_t> blocks{0};
  CwsConnection connection(settings, std::make_unique<Counting>(blocks));
  connection.start();
  testing::UdpPeer peer;
  if (!wait_for([&] { return connection.state() == CONFIGURING; }))
    return state.SkipWithError("the receiver does not listen");
  peer.send_to(port, cws::testing::config_packet(1, 4000, std::vector<float>(8, 0.01f), ""));
  if (!wait_for([&] { return !connection.configs().empty(); }))
    return state.SkipWithError("the configuration was lost");
  const std::vector<std::int32_t> raw(100 * 8, 5);
  std::vector<std::vector<std::uint8_t>> data;
  for (int i = 0; i < BATCH; ++i)
    data.push_back(cws::testing::data_packet(1, 1'700'000'000'000'000'000 + i * 25'000'000LL, raw));
  run_batches(state, blocks, [&](int i) { peer.send_to(port, data[i]); });
  connection.stop();
  connection.join(10.0);
}
BENCHMARK(ListenToCwsPackets);

}  // namespace
}  // namespace trazzo::live
