#pragma once

#include <stdexcept>
#include <string>

namespace trazzo::formats::parquet {

// Every failure to read or write a Parquet file: a broken or unsupported file, or bad arguments.
class ParquetError : public std::runtime_error {
 public:
  explicit ParquetError(const std::string& reason)
      : std::runtime_error("Parquet: " + reason), reason_(reason) {}
  // What went wrong, without the "Parquet: " that names the reader in logs.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace trazzo::formats::parquet
