#pragma once

#include <cstdint>
#include <vector>

#include "data/column.hpp"

namespace trazzo::data {

// Text values as the distinct texts (each once, or a few times) and each row's index into them
// (a Parquet column's dictionary codes); `validity` as a column's, a null row holding any code.
struct CodedTexts {
  StringValues texts;
  std::vector<std::uint32_t> codes;
  Validity validity;
};

}  // namespace trazzo::data
