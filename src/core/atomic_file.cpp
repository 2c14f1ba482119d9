#include "core/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace trazzo::core {

void write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  namespace fs = std::filesystem;
  static std::atomic<unsigned> counter{0};
  const fs::path temp = path.parent_path() / (path.filename().string() + ".tmp" +
                                               std::to_string(std::random_device{}()) + "-" +
                                               std::to_string(counter++));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw fs::filesystem_error("cannot create file", temp, std::error_code(errno, std::generic_category()));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw fs::filesystem_error("cannot write file", temp, std::make_error_code(std::errc::io_error));
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw fs::filesystem_error("cannot replace file", path, ec);
  }
}

}  // namespace trazzo::core
