#pragma once

#include <stdexcept>

namespace trazzo::formats::csv {

// A file that cannot be read as CSV, or a strict read that met a cell it cannot convert.
struct CsvError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace trazzo::formats::csv
