#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "live/socket.hpp"
#include "live/stream_connection.hpp"

namespace trazzo::live {

// A connection that receives what devices push to a local UDP port. Its thread opens the
// port (or tells why it cannot, until stopped), leaves out senders other than the host
// setting when one is set, tells of silence, and hands every other datagram to the
// protocol's take().
class UdpListenConnection : public StreamConnection {
 public:
  static constexpr double SILENCE_TIMEOUT_S = 5.0;
  static constexpr double RECEIVE_WAIT_S = 0.5;

  std::atomic<std::uint64_t> packets{0};
  ReasonCounts ignored;

  // The (state, message) that describes the receiver now.
  virtual std::pair<std::string, std::string> state_now() const = 0;

 protected:
  UdpListenConnection(ConnectionSettings settings, std::unique_ptr<ConnectionSink> sink,
                      std::string thread_name, std::string_view status_failure_prefix,
                      int receive_buffer);

  // What a datagram from an accepted sender came to: nothing of the stream (counted in
  // `ignored` or `bad_frames` by take()), the stream's, or the stream's with a state that
  // differs from the one last reported.
  enum class Taken { nothing, received, state_changed };
  virtual Taken take(const Datagram& datagram) = 0;

  // Reports state_now().
  void report_now();
  const Socket& socket() const { return socket_; }

 private:
  void run() final;

  const int receive_buffer_;
  Socket socket_;
};

}  // namespace trazzo::live
