#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace trazzo::analysis::testing {

// Collects the lines written to one log category while it lives, as "<level> <text>".
class LogCapture {
 public:
  explicit LogCapture(std::string category) : category_(std::move(category)) {
    spdlog::drop(category_);
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(stream_);
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>(category_, sink);
    logger->set_level(spdlog::level::debug);
    spdlog::register_logger(logger);
  }
  ~LogCapture() { spdlog::drop(category_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::string category_;
  std::ostringstream stream_;
};

}  // namespace trazzo::analysis::testing
