#pragma once
// Where a new live connection is stuck, in plain words, from what its source and receiver
// expose: a status line and a hint ("" when there is nothing to advise).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "live/connection_settings.hpp"

namespace trazzo::live {

class LivePmuSource;

inline constexpr double NOTHING_RECEIVED_HINT_S = 5.0;
inline constexpr double NO_CONFIG_REPLY_HINT_S = 6.0;

// One consistent reading of a source, taken once per diagnosis.
struct ConnectionReading {
  ConnectionSettings settings;
  std::string state;
  std::string message;
  std::uint64_t packets = 0;
  std::map<std::string, std::uint64_t> ignored;
  std::string last_error;
  // Of a client connection: data frames decoded, those that did not match the configuration,
  // frames that failed their checksum and bytes that were no frame.
  std::uint64_t frames_received = 0, bad_frames = 0, rejected_frames = 0, stray_bytes = 0;
  // Of a client connection: the last thing its peer sent that was no readable frame.
  std::string peer_fault;
  // Stream labels of the other running sources on the same local UDP port, one list each.
  std::vector<std::vector<std::string>> others_on_port;
};

ConnectionReading read_connection(const LivePmuSource& source);
std::pair<std::string, std::string> diagnose(const ConnectionReading& reading, double elapsed);
std::pair<std::string, std::string> diagnose(const LivePmuSource& source, double elapsed);

}  // namespace trazzo::live
