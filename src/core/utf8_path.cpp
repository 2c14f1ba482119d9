#include "core/utf8_path.hpp"

#include "core/utf8.hpp"

namespace trazzo::core {

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  if (!is_utf8_strict(text)) {
    std::string letters;
    for (std::size_t i = 0; i < text.size();) {
      const auto [code_point, length] = decode_utf8_at(text, i);
      append_utf8(letters, length == 1 ? static_cast<unsigned char>(text[i]) : code_point);
      i += length;
    }
    return path_from_utf8(letters);
  }
#endif
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

namespace {

// What marks a byte that is no UTF-8 in stored text: a character no name holds.
constexpr char byte_mark = '\0';

}  // namespace

std::string stored_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = decode_utf8_at(bytes, i).length;
    if (length == 1 && static_cast<unsigned char>(bytes[i]) >= 0x80) {
      text += byte_mark;
      append_utf8(text, static_cast<unsigned char>(bytes[i]));
    } else {
      text.append(bytes, i, length);
    }
    i += length;
  }
  return text;
}

std::string bytes_from_stored_text(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == byte_mark && i + 1 < text.size()) {
      const auto [code_point, length] = decode_utf8_at(text, i + 1);
      if (code_point >= 0x80 && code_point <= 0xFF) {
        bytes += static_cast<char>(code_point);
        i += 1 + length;
        continue;
      }
    }
    bytes += text[i++];
  }
  return bytes;
}

}  // namespace trazzo::core
