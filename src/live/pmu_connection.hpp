#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "live/c37118/stream.hpp"
#include "live/link.hpp"
#include "live/stream_connection.hpp"

namespace trazzo::live {

inline constexpr double COMMAND_GAP_S = 0.1;
inline constexpr std::array<std::pair<int, double>, 4> CONFIG_REQUESTS = {{
    {c37118::CMD_SEND_CFG2, 2.0},
    {c37118::CMD_SEND_CFG2, 3.0},
    {c37118::CMD_SEND_CFG1, 3.0},
    {c37118::CMD_SEND_CFG2, 5.0},
}};
inline constexpr double SILENCE_TIMEOUT_S = 5.0;
inline constexpr double CONFIG_REREAD_MIN_S = 2.0;
inline constexpr std::array<int, 4> BACKOFF_S = {1, 2, 5, 10};

// One live IEEE C37.118 connection over "tcp", "udp" or "tcp_udp": asks for the
// configuration and the header, turns the data on, hands every decoded frame on, and
// reconnects after a growing delay until it is stopped.
class PmuConnection : public StreamConnection {
 public:
  PmuConnection(ConnectionSettings settings, std::unique_ptr<ConnectionSink> sink);
  ~PmuConnection() override;

  ConfigPtr config() const { return config_.get(); }
  std::string header() const { return header_.get(); }

 private:
  void run() override;
  void session();
  ConfigPtr request_config();
  void apply_config(ConfigPtr cfg);
  void handle_header(const c37118::Bytes& frame);
  void send_command(int cmd);
  void handle_data_frame(const c37118::Bytes& frame, double now, double& last_data,
                         double& last_cfg_request);
  // The link's frames, its count of what it rejected added to the earlier attempts'.
  std::vector<c37118::Bytes> receive();

  SharedValue<ConfigPtr> config_;
  SharedValue<std::string> header_;
  std::optional<Link> link_;
  std::uint64_t rejected_before_ = 0, stray_before_ = 0;  // by the links of earlier attempts
  double last_cmd_ = 0.0;
};

// The layout keys of a configuration's PMUs, in order: equal lists decode into equal columns.
std::vector<c37118::PmuConfig::LayoutKey> layout_keys(const c37118::StreamConfig& cfg);

// The %g form of a number: at most six significant digits, no trailing zeros.
std::string general_number(double value);

}  // namespace trazzo::live
