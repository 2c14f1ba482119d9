// PNG of a 1920 x 1080 screenshot: the fast first write and the background re-compression,
// each beside libpng doing the same job (level 1 without filters; level 9 with its adaptive
// filters). Counters give the file sizes.

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <png.h>

#include "export/png.hpp"
#include "png_check.hpp"

namespace {

using namespace trazzo;

const gui::Image& screenshot() {
  static const gui::Image image = exporting::testing::plot_like_image(1920, 1080);
  return image;
}

void append(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

// libpng's encoding of the opaque screenshot as RGB.
std::string libpng_encode(const gui::Image& image, int level, int filters) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, nullptr);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // the image's alpha byte is dropped
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_FastPng(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) size = exporting::encode_png_fast(screenshot()).size();
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_FastPng)->Unit(benchmark::kMillisecond);

void BM_LibpngLevel1NoFilter(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) size = libpng_encode(screenshot(), 1, PNG_FILTER_NONE).size();
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LibpngLevel1NoFilter)->Unit(benchmark::kMillisecond);

void BM_OptimizedPng(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) size = exporting::encode_png_optimized(screenshot()).size();
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_OptimizedPng)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibpngLevel9AllFilters(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) size = libpng_encode(screenshot(), 9, PNG_ALL_FILTERS).size();
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LibpngLevel9AllFilters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
