#pragma once

#include <stdexcept>
#include <string>

namespace trazzo::formats::parquet {

// Every failure to read or write a Parquet file: a broken or unsupported file, or bad arguments.
class ParquetError : public std::runtime_error {
 public:
  explicit ParquetError(const std::string& message) : std::runtime_error("Parquet: " + message) {}
};

}  // namespace trazzo::formats::parquet
