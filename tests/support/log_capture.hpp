#pragma once

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.hpp"

namespace trazzo::test {

// Collects the records of one log category while it lives, each as "<level> <message>"
// with the level in lower case ("debug", "info", "warning", "error").
class LogCapture {
 public:
  explicit LogCapture(std::string category)
      : category_(std::move(category)), observer_([this](const core::LogRecord& record) {
          if (record.category != category_) return;
          std::string level(core::level_name(record.level));
          std::transform(level.begin(), level.end(), level.begin(),
                         [](unsigned char c) { return std::tolower(c); });
          std::lock_guard lock(mutex_);
          lines_.push_back(level + " " + std::string(record.message));
        }) {}

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::string category_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  core::ScopedLogObserver observer_;  // last: it may call back as soon as it exists
};

}  // namespace trazzo::test
