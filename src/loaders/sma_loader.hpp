#pragma once
// SMA inverter CSV exports (.csv files whose first line begins "Version CSV2|" or
// "Version CSV3|"): always read whole. Clock times are the export's wall-clock times read as
// UTC; the header's zone goes into the dataset's `time_zone`.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "loaders/base.hpp"

namespace trazzo::loaders {

class SMALoader : public BaseFileLoader {
 public:
  using BaseFileLoader::BaseFileLoader;

  bool supports_lazy_loading() const override { return false; }
  LoadOutcome load_normal() override;
  LoadOutcome load_lazy() override { return load_normal(); }
  nlohmann::ordered_json get_format_info() const;

 private:
  std::optional<std::string> csv_version_;
  bool has_timestamp_ = false;
};

}  // namespace trazzo::loaders
