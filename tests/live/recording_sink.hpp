#pragma once

// A connection's sink for the live tests: it keeps what the connection hands on.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "live/connection_sink.hpp"
#include "pmu_support.hpp"

namespace trazzo::live::testing {

// What a connection handed on; read it once the connection has ended, or through the
// counts while it runs.
struct Received {
  std::mutex mutex;
  std::vector<ConfigPtr> configs;
  std::vector<c37118::DataFrameValues> frames;
  std::vector<std::string> headers;
  std::vector<CwsConfigPtr> cws_configs;
  std::vector<std::int64_t> socs;  // of each block
  std::vector<double> values;      // of every block, one after another

  std::size_t config_count() {
    std::lock_guard lock(mutex);
    return configs.size();
  }
  std::size_t frame_count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  std::size_t block_count() {
    std::lock_guard lock(mutex);
    return socs.size();
  }
  std::size_t cws_config_count() {
    std::lock_guard lock(mutex);
    return cws_configs.size();
  }
  // The first value of each data frame.
  std::vector<double> first_values() {
    std::lock_guard lock(mutex);
    std::vector<double> out;
    for (const auto& frame : frames) out.push_back(frame.rows.at(0).at(0));
    return out;
  }
};

class RecordingSink : public ConnectionSink {
 public:
  RecordingSink(Received& received, StatusLog& status) : r_(received), status_(status) {}

  void on_status(std::string_view state, std::string_view message) override {
    status_.add(state, message);
  }
  void on_config(const ConfigPtr& cfg) override {
    std::lock_guard lock(r_.mutex);
    r_.configs.push_back(cfg);
  }
  void on_header(const std::string& text) override {
    std::lock_guard lock(r_.mutex);
    r_.headers.push_back(text);
  }
  void on_data(const ConfigPtr&, const c37118::DataFrameValues& values) override {
    std::lock_guard lock(r_.mutex);
    r_.frames.push_back(values);
  }
  void on_cws_config(const CwsConfigPtr& cfg) override {
    std::lock_guard lock(r_.mutex);
    r_.cws_configs.push_back(cfg);
  }
  void on_block(const CwsConfigPtr&, std::int64_t soc, std::span<const double>,
                std::span<const double> values) override {
    std::lock_guard lock(r_.mutex);
    r_.socs.push_back(soc);
    r_.values.insert(r_.values.end(), values.begin(), values.end());
  }

 private:
  Received& r_;
  StatusLog& status_;
};

inline std::unique_ptr<ConnectionSink> recording(Received& received, StatusLog& status) {
  return std::make_unique<RecordingSink>(received, status);
}

}  // namespace trazzo::live::testing
