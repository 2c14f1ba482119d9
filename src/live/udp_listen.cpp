#include "live/udp_listen.hpp"

#include "core/strings.hpp"
#include "live/pmu_connection.hpp"

namespace trazzo::live {

UdpListenConnection::UdpListenConnection(ConnectionSettings settings,
                                         std::unique_ptr<ConnectionSink> sink,
                                         std::string thread_name,
                                         std::string_view status_failure_prefix, int receive_buffer)
    : StreamConnection(std::move(settings), std::move(sink), std::move(thread_name),
                       status_failure_prefix),
      receive_buffer_(receive_buffer) {}

void UdpListenConnection::report_now() {
  const auto [state, message] = state_now();
  report_status(state, message);
}

void UdpListenConnection::run() {
  const std::string port = std::to_string(settings().udp_port);
  try {
    UdpOptions options;
    options.port = settings().udp_port;
    options.receive_buffer = receive_buffer_;
    options.multicast_group = core::trim(settings().multicast_group);
    socket_ = open_udp(options);
  } catch (const SystemFailure& e) {
    set_last_error(e.what());
    report_status(RECONNECTING, "can't listen on UDP " + port + ": " + e.what());
    while (!wait_for_stop(3600.0)) {
    }
    report_status(STOPPED, "");
    return;
  }
  const std::string source(core::trim(settings().host));
  report_status(CONFIGURING, "listening on UDP :" + port);
  double last_rx = monotonic_seconds();
  bool silent = false;
  std::vector<std::uint8_t> scratch;
  auto finish = [this] {
    socket_.close();
    report_status(STOPPED, "");
  };
  try {
    while (!stopped()) {
      std::optional<Datagram> datagram;
      if (wait_readable({&socket_}, RECEIVE_WAIT_S)[0])
        datagram = receive_datagram(socket_, scratch);
      if (!datagram) {
        if (!silent && monotonic_seconds() - last_rx > SILENCE_TIMEOUT_S) {
          silent = true;
          report_status(RECONNECTING, "no data for " + general_number(SILENCE_TIMEOUT_S) + "s");
        }
        continue;
      }
      ++packets;
      if (!source.empty() && datagram->sender != source) {
        ignored.add("from " + datagram->sender);
        continue;
      }
      const Taken taken = take(*datagram);
      if (taken == Taken::nothing) continue;
      last_rx = monotonic_seconds();
      if (silent || taken == Taken::state_changed) {
        silent = false;
        report_now();
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace trazzo::live
