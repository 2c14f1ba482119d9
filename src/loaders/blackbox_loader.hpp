#pragma once
// Blackbox RTS recordings (.dat, .bin): PQV records of either byte order, else 6-channel
// records; always read whole. Clock times stay the recorder's local time (UTC+10) stored as if
// UTC, and the dataset's `time_zone` says so.

#include "loaders/base.hpp"

namespace trazzo::loaders {

class BlackboxRTSLoader : public BaseFileLoader {
 public:
  using BaseFileLoader::BaseFileLoader;

  bool supports_lazy_loading() const override { return false; }
  // Throws std::invalid_argument "Failed to load Blackbox RTS file <path>: <reason>".
  LoadOutcome load_normal() override;
  LoadOutcome load_lazy() override { return load_normal(); }
};

}  // namespace trazzo::loaders
