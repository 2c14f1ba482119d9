#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace trazzo::core {

DecodedCodePoint decode_utf8_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  int length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    length = 1;
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  }
  bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
  for (int k = 1; valid && k < length; ++k) {
    const auto cont = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    valid = (cont & 0xC0) == 0x80;
    cp = (cp << 6) | (cont & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (valid && (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
    valid = false;
  if (!valid) return {0xFFFD, 1};
  return {cp, static_cast<std::size_t>(length)};
}

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [code_point, length] = decode_utf8_at(text, i);
    out.push_back(code_point);
    i += length;
  }
  return out;
}

std::size_t append_valid_utf8_at(std::string& out, std::string_view text, std::size_t pos) {
  const std::size_t length = decode_utf8_at(text, pos).length;
  if (length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80)
    out += replacement_character;
  else
    out.append(text, pos, length);
  return length;
}

std::string valid_utf8(std::string_view text) {
  if (is_utf8_strict(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) i += append_valid_utf8_at(out, text, i);
  return out;
}

std::optional<std::u32string> decode_utf8_strict(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [code_point, length] = decode_utf8_at(text, i);
    // Past ASCII, only a byte that starts no valid sequence decodes alone.
    if (length == 1 && static_cast<unsigned char>(text[i]) >= 0x80) return std::nullopt;
    out += code_point;
    i += length;
  }
  return out;
}

bool is_utf8_strict(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Most text is ASCII: eight bytes of it at a time.
    if (std::uint64_t word; i + 8 <= text.size()) {
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = decode_utf8_at(text, i).length;
    if (length == 1) return false;
    i += length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + decode_utf8_at(text, end).length;
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

std::string utf16le_to_utf8(std::string_view bytes) { return utf16_to_utf8(bytes, false); }

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t low = big_endian ? 1 : 0;
  const auto unit = [&bytes, low](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i + low]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1 - low]) << 8));
  };
  const std::size_t count = bytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t first = unit(i);
    if (first >= 0xD800 && first <= 0xDBFF && i + 1 < count) {
      const char16_t second = unit(i + 1);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        append_utf8(out,
                    0x10000 + ((char32_t{first} - 0xD800) << 10) + (char32_t{second} - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, first);
  }
  return out;
}

std::string utf32_to_utf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    char32_t code_point = 0;
    for (std::size_t b = 0; b < 4; ++b)
      code_point |= char32_t{static_cast<unsigned char>(bytes[i + (big_endian ? 3 - b : b)])}
                    << (8 * b);
    append_utf8(out, code_point);
  }
  return out;
}

std::optional<Utf16> utf32_order(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("\xFF\xFE\0\0"sv)) return Utf16::little_endian;
  if (head.starts_with("\0\0\xFE\xFF"sv)) return Utf16::big_endian;
  return std::nullopt;
}

std::optional<Utf16> utf16_order(std::string_view head) {
  if (head.starts_with("\xFF\xFE")) return Utf16::little_endian;
  if (head.starts_with("\xFE\xFF")) return Utf16::big_endian;
  std::size_t pairs = 0, nul[2] = {0, 0};
  for (std::size_t i = 0; i + 1 < head.size(); i += 2, ++pairs)
    for (std::size_t side = 0; side < 2; ++side) nul[side] += head[i + side] == '\0';
  if (pairs < 2) return std::nullopt;
  for (std::size_t side = 0; side < 2; ++side)
    if (nul[1 - side] == 0 && 3 * nul[side] >= 2 * pairs)
      return side == 1 ? Utf16::little_endian : Utf16::big_endian;
  return std::nullopt;
}

void append_windows_1252_as_utf8(std::string& out, std::string_view bytes) {
  // The code points of 0x80 to 0x9F; 0xA0 to 0xFF are those of Latin-1.
  static constexpr char32_t high[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      out += c;
    else
      append_utf8(out, byte < 0xA0 ? high[byte - 0x80] : char32_t{byte});
  }
}

std::string windows_1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  append_windows_1252_as_utf8(out, bytes);
  return out;
}

}  // namespace trazzo::core
