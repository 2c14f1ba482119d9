#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "live/c37118/stream.hpp"
#include "live/cws.hpp"

namespace trazzo::live {

using ConfigPtr = std::shared_ptr<const c37118::StreamConfig>;
using CwsConfigPtr = std::shared_ptr<const cws::CwsConfig>;

// Where a connection hands on what it receives, every call on the connection's thread. A
// protocol calls what it carries; the others do nothing unless a sink takes them.
class ConnectionSink {
 public:
  virtual ~ConnectionSink() = default;

  // The connection's state (one of connection_settings.hpp's names) and what it says of it.
  virtual void on_status(std::string_view /*state*/, std::string_view /*message*/) {}

  // C37.118: a stream's configuration, the text of its header, a data frame decoded with the
  // configuration it was read by.
  virtual void on_config(const ConfigPtr& /*cfg*/) {}
  virtual void on_header(const std::string& /*text*/) {}
  virtual void on_data(const ConfigPtr& /*cfg*/, const c37118::DataFrameValues& /*values*/) {}

  // SEL CWS: the configuration of one channel group, and a block of its samples (whole
  // seconds, the fraction of each sample set, the values channel by channel).
  virtual void on_cws_config(const CwsConfigPtr& /*cfg*/) {}
  virtual void on_block(const CwsConfigPtr& /*cfg*/, std::int64_t /*soc*/,
                        std::span<const double> /*frac*/, std::span<const double> /*values*/) {}
};

}  // namespace trazzo::live
