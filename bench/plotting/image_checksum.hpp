#pragma once
// A short text that changes with any pixel of an image (FNV-1a over its bytes): a bench prints it
// so that a faster build is seen to draw the same pixels.

#include <cstdint>
#include <cstdio>
#include <string>

#include "gui/image.hpp"

namespace trazzo::bench {

inline std::string checksum(const gui::Image& image) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const std::uint8_t b : image.rgba) h = (h ^ b) * 1099511628211ULL;
  char text[32];
  std::snprintf(text, sizeof text, "image %016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace trazzo::bench
