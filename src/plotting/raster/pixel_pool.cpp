#include "plotting/raster/pixel_pool.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace trazzo::plotting::raster {
namespace {

// A bake holds two images (its backdrop and its drawing) and one more canvas may wait for the
// next bake.
constexpr std::size_t kKept = 3;

struct Pool {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> kept;
};

Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

std::vector<std::uint8_t> take_pixels(std::size_t bytes) {
  std::vector<std::uint8_t> pixels;
  {
    Pool& p = pool();
    const std::scoped_lock lock(p.mutex);
    // The smallest that holds them, so that a large one stays for a large image.
    auto best = p.kept.end();
    for (auto it = p.kept.begin(); it != p.kept.end(); ++it) {
      if (it->capacity() >= bytes && (best == p.kept.end() || it->capacity() < best->capacity()))
        best = it;
    }
    if (best != p.kept.end()) {
      pixels = std::move(*best);
      p.kept.erase(best);
    }
  }
  pixels.resize(bytes);
  return pixels;
}

void give_back_pixels(std::vector<std::uint8_t> pixels) {
  if (pixels.capacity() == 0) return;
  std::vector<std::uint8_t> freed;  // outside the lock
  Pool& p = pool();
  const std::scoped_lock lock(p.mutex);
  p.kept.push_back(std::move(pixels));
  if (p.kept.size() > kKept) {
    const auto smallest =
        std::min_element(p.kept.begin(), p.kept.end(),
                         [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    freed = std::move(*smallest);
    p.kept.erase(smallest);
  }
}

}  // namespace trazzo::plotting::raster
