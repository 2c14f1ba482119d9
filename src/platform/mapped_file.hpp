#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace trazzo::platform {

// The bytes of a whole file, mapped read-only where the system allows it (read into
// memory otherwise). Throws std::runtime_error naming the file when it cannot be read.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // Lets the system drop the mapped pages lying wholly inside [begin, end) from this
  // process's memory; they are read back from the file when touched again. Keeps the
  // resident size of a long sequential read near the size of what it produces.
  void release(std::size_t begin, std::size_t end) const;

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  std::string owned_;  // the bytes, where the file could not be mapped
};

}  // namespace trazzo::platform
