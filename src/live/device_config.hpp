#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "live/c37118/pmu.hpp"
#include "live/cws.hpp"

namespace trazzo::live {

// One device of a live configuration: a PMU of a C37.118 stream or a SEL CWS channel group,
// used alike through its ID code, station name, columns and layout key.
class DeviceConfig {
 public:
  explicit DeviceConfig(std::shared_ptr<const c37118::PmuConfig> pmu) : config_(std::move(pmu)) {}
  explicit DeviceConfig(std::shared_ptr<const cws::CwsConfig> group) : config_(std::move(group)) {}

  using LayoutKey = std::variant<c37118::PmuConfig::LayoutKey, cws::CwsConfig::LayoutKey>;

  std::uint64_t idcode() const {
    return std::visit([](const auto& c) { return idcode_of(*c); }, config_);
  }
  std::string station() const {
    return std::visit([](const auto& c) { return station_of(*c); }, config_);
  }
  const std::vector<std::string>& columns() const {
    return std::visit([](const auto& c) -> const std::vector<std::string>& { return c->columns(); },
                      config_);
  }
  LayoutKey layout_key() const {
    return std::visit([](const auto& c) { return LayoutKey(c->layout_key()); }, config_);
  }

  // When the group was restored from the disk cache; a C37.118 PMU has none.
  std::optional<double> cached_at() const { return cws_ ? cws_->cached_at : std::nullopt; }
  // Same group and scaling; only SEL CWS groups can be compared.
  bool same_as(const DeviceConfig& other) const { return cws_ && cws_->same_as(other.cws_); }

 private:
  static std::uint64_t idcode_of(const c37118::PmuConfig& p) { return p.idcode; }
  static std::uint64_t idcode_of(const cws::CwsConfig& c) { return c.idcode(); }
  static std::string station_of(const c37118::PmuConfig& p) { return p.station; }
  static std::string station_of(const cws::CwsConfig& c) { return c.station(); }

  std::variant<std::shared_ptr<const c37118::PmuConfig>, std::shared_ptr<const cws::CwsConfig>>
      config_;
  const cws::CwsConfig* cws_ =
      std::holds_alternative<std::shared_ptr<const cws::CwsConfig>>(config_)
          ? std::get<std::shared_ptr<const cws::CwsConfig>>(config_).get()
          : nullptr;
};

}  // namespace trazzo::live
