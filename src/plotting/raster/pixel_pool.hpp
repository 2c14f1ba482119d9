#pragma once
// Pixel buffers of bakes, kept for the next bake: a buffer faulted in once is written again, so
// that the main thread, reading a plot's backdrop as a frame renders, does not wait for the
// kernel to hand out and clear megabytes of fresh pages every bake. Any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trazzo::plotting::raster {

// `bytes` bytes, of no particular content: a kept buffer large enough where there is one.
std::vector<std::uint8_t> take_pixels(std::size_t bytes);
// Keeps `pixels` for a later take; beyond the few kept, the smallest are freed.
void give_back_pixels(std::vector<std::uint8_t> pixels);

}  // namespace trazzo::plotting::raster
