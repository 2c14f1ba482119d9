#include "analysis/log.hpp"

#include <mutex>

#include <spdlog/spdlog.h>

namespace trazzo::analysis {

std::shared_ptr<spdlog::logger> category_logger(const std::string& category) {
  if (auto logger = spdlog::get(category)) return logger;
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto logger = spdlog::get(category)) return logger;
  auto logger = spdlog::default_logger()->clone(category);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace trazzo::analysis
