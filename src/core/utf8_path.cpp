#include "core/utf8_path.hpp"

namespace trazzo::core {

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace trazzo::core
