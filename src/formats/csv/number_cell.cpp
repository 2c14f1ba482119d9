#include "formats/csv/number_cell.hpp"

namespace trazzo::formats::csv {
namespace {

template <class T>
const char* read_with_fast_float(const char* first, const char* last, T& value) {
  const auto result = fast_float::from_chars(first, last, value);
  return result.ec == std::errc() ? result.ptr : nullptr;
}

}  // namespace

const char* read_number_with_fast_float(const char* first, const char* last, float& value) {
  return read_with_fast_float(first, last, value);
}

const char* read_number_with_fast_float(const char* first, const char* last, double& value) {
  return read_with_fast_float(first, last, value);
}

}  // namespace trazzo::formats::csv
