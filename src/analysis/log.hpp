#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace trazzo::analysis {

// The logger of one log category ("CALCS", "MATRIX_PENCIL"). A logger already
// registered under that name is used as it is, so that the application's logging
// set-up (and a test's capturing sink) decides where the lines go.
std::shared_ptr<spdlog::logger> category_logger(const std::string& category);

}  // namespace trazzo::analysis
