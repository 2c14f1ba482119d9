#pragma once
// A cell's markup and band records as a workspace file writes them, and such lists read the way
// the workspace reader reads them: for tests that compare records with, or write them as, JSON.

#include <vector>

#include "document/codec.hpp"

namespace trazzo::test {

template <class Records>
document::Json as_json(const Records& records) {
  document::Json out = document::Json::array();
  for (const auto& record : records) out.push_back(document::to_json(record));
  return out;
}

inline std::vector<document::Markup> read_markup_list(const document::Json& list) {
  std::vector<document::Markup> out;
  for (const auto& entry : list) out.push_back(document::read_markup(entry));
  return out;
}

inline std::vector<document::Band> read_band_list(const document::Json& list) {
  std::vector<document::Band> out;
  for (const auto& entry : list) out.push_back(document::read_band(entry));
  return out;
}

}  // namespace trazzo::test
