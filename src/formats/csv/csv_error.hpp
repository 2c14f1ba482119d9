#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace trazzo::formats::csv {

// A file that cannot be read as CSV, or a strict read that met a cell it cannot convert.
struct CsvError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A strict read that met a cell it cannot convert, naming the cell's column: a read that takes
// that column as another type may get past it, one that only changes other columns cannot.
struct BadCellError : CsvError {
  BadCellError(const std::string& message, std::size_t column, std::string cell)
      : CsvError(message), column(column), cell(std::move(cell)) {}
  std::size_t column;  // position in the file's columns
  std::string cell;    // the cell's text
};

}  // namespace trazzo::formats::csv
