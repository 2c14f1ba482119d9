#include "core/text.hpp"

#include <algorithm>
#include <vector>

namespace trazzo::core {

std::string elide_middle(std::string_view text, int max_chars) {
  // Byte offsets where code points start, plus the end.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  const auto length = static_cast<long long>(starts.size());
  starts.push_back(text.size());
  if (length <= max_chars) return std::string(text);

  const long long keep = std::max<long long>(max_chars - 3LL, 1);
  const long long head = (keep + 1) / 2;
  const long long tail = keep - head;
  std::string out(text.substr(0, starts[static_cast<std::size_t>(std::min(head, length))]));
  out += "...";
  if (tail > 0) out += text.substr(starts[static_cast<std::size_t>(length - tail)]);
  return out;
}

}  // namespace trazzo::core
