#include "export/png.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <zlib.h>
#include <zopfli/zopfli.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/thread_pool.hpp"
#include "gui/toasts.hpp"

namespace trazzo::exporting {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void check(const gui::Image& image) {
  if (image.empty() ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw std::invalid_argument("image has no pixels or pixels that do not match its size");
  }
}

bool opaque(const gui::Image& image) {
  for (std::size_t i = 3; i < image.rgba.size(); i += 4)
    if (image.rgba[i] != 255) return false;
  return true;
}

// The image's samples row by row without filter bytes, three or four channels.
struct Samples {
  int width = 0;
  int height = 0;
  int channels = 4;
  std::vector<std::uint8_t> bytes;
  std::size_t stride() const { return static_cast<std::size_t>(width) * channels; }
  const std::uint8_t* row(int y) const { return bytes.data() + y * stride(); }
};

Samples samples_of(const gui::Image& image, bool rgb) {
  Samples s{image.width, image.height, rgb ? 3 : 4, {}};
  if (!rgb) {
    s.bytes = image.rgba;
    return s;
  }
  s.bytes.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  const std::uint8_t* in = image.rgba.data();
  std::uint8_t* out = s.bytes.data();
  for (std::size_t i = 0, n = static_cast<std::size_t>(image.width) * image.height; i < n;
       ++i, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
  return s;
}

void put_u32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(b, 4);
}

void put_chunk(std::string& out, const char (&type)[5], const unsigned char* data,
               std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), size);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size) crc = crc32_z(crc, data, size);  // a null buffer would restart the CRC
  put_u32(out, static_cast<std::uint32_t>(crc));
}

// Signature, IHDR, the one IDAT with `zlib_stream`, IEND.
std::string png_file(int width, int height, int channels, const unsigned char* zlib_stream,
                     std::size_t size) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::array<unsigned char, 13> ihdr{};
  const auto be = [&](std::size_t at, std::uint32_t v) {
    ihdr[at] = static_cast<unsigned char>(v >> 24);
    ihdr[at + 1] = static_cast<unsigned char>(v >> 16);
    ihdr[at + 2] = static_cast<unsigned char>(v >> 8);
    ihdr[at + 3] = static_cast<unsigned char>(v);
  };
  be(0, static_cast<std::uint32_t>(width));
  be(4, static_cast<std::uint32_t>(height));
  ihdr[8] = 8;                      // bits per sample
  ihdr[9] = channels == 4 ? 6 : 2;  // truecolour with or without alpha
  out.reserve(size + 64);
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  put_chunk(out, "IDAT", zlib_stream, size);
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

std::vector<unsigned char> zlib_compress(const std::vector<std::uint8_t>& data, int level) {
  uLongf size = compressBound(data.size());
  std::vector<unsigned char> out(size);
  if (compress2(out.data(), &size, data.data(), data.size(), level) != Z_OK) {
    throw std::runtime_error("zlib could not compress the image");
  }
  out.resize(size);
  return out;
}

// --- row filters ---

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Row `cur` (with `prev`, zeros for the first row) filtered by `type` into `out`.
void filter_row(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, int bpp,
                std::uint8_t* out) {
  if (type == 0) {
    std::copy_n(cur, n, out);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= static_cast<std::size_t>(bpp) ? cur[i - bpp] : 0;
    const int b = prev ? prev[i] : 0;
    const int c = prev && i >= static_cast<std::size_t>(bpp) ? prev[i - bpp] : 0;
    int predicted = 0;
    switch (type) {
      case 1:
        predicted = a;
        break;
      case 2:
        predicted = b;
        break;
      case 3:
        predicted = (a + b) / 2;
        break;
      case 4:
        predicted = paeth(a, b, c);
        break;
      default:
        break;
    }
    out[i] = static_cast<std::uint8_t>(cur[i] - predicted);
  }
}

// The data of the IDAT stream before compression: each row's filter byte, then the row.
// `strategy` 0 to 4 filters every row alike; 5 picks, per row, the filter whose output has
// the smallest sum of magnitudes (taken as signed bytes).
std::vector<std::uint8_t> filtered(const Samples& s, int strategy) {
  const std::size_t n = s.stride();
  std::vector<std::uint8_t> out((n + 1) * static_cast<std::size_t>(s.height));
  std::vector<std::uint8_t> trial(n);
  for (int y = 0; y < s.height; ++y) {
    std::uint8_t* line = out.data() + y * (n + 1);
    const std::uint8_t* prev = y > 0 ? s.row(y - 1) : nullptr;
    int type = strategy;
    if (strategy == 5) {
      std::uint64_t best = UINT64_MAX;
      for (int t = 0; t < 5; ++t) {
        filter_row(t, s.row(y), prev, n, s.channels, trial.data());
        std::uint64_t sum = 0;
        for (const std::uint8_t v : trial)
          sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(v)));
        if (sum < best) {
          best = sum;
          type = t;
        }
      }
    }
    line[0] = static_cast<std::uint8_t>(type);
    filter_row(type, s.row(y), prev, n, s.channels, line + 1);
  }
  return out;
}

core::ThreadPool& optimizer_executor() {
  static core::ThreadPool pool("oxipng", 1);
  return pool;
}

bool optimize_png_background(const gui::Image& image, const fs::path& filename) {
  try {
    write_png_file(filename, encode_png_optimized(image));
    return true;
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Error in background PNG optimization: {}", e.what());
    return false;
  }
}

}  // namespace

std::string encode_png_fast(const gui::Image& image) {
  check(image);
  const auto log = core::get_logger("DEBUG");
  const auto t0 = Clock::now();
  const bool rgb = opaque(image);
  log.info("[png] alpha check/strip: {:.1f} ms  channels={}", ms_since(t0), rgb ? 3 : 4);

  const auto t1 = Clock::now();
  const Samples samples = samples_of(image, rgb);
  const std::vector<std::uint8_t> data = filtered(samples, 0);
  log.info("[png] row assembly + tobytes ({} KB): {:.1f} ms", data.size() / 1024, ms_since(t1));

  const auto t2 = Clock::now();
  const std::vector<unsigned char> stream = zlib_compress(data, 1);
  log.info("[png] zlib.compress level=1 \u2192 {} KB: {:.1f} ms", stream.size() / 1024,
           ms_since(t2));
  return png_file(image.width, image.height, samples.channels, stream.data(), stream.size());
}

std::string encode_png_optimized(const gui::Image& image) {
  check(image);
  const Samples samples = samples_of(image, opaque(image));
  // Fast evaluation: the strategy that a quick deflate packs best is the one zopfli gets.
  std::vector<std::uint8_t> best;
  std::size_t best_size = SIZE_MAX;
  for (int strategy = 0; strategy <= 5; ++strategy) {
    std::vector<std::uint8_t> data = filtered(samples, strategy);
    const std::size_t size = zlib_compress(data, 1).size();
    if (size < best_size) {
      best_size = size;
      best = std::move(data);
    }
  }
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  // Fewer iterations for large images, where each one costs seconds and gains little.
  options.numiterations = best.size() > 1'000'000 ? 1 : 5;
  unsigned char* out = nullptr;
  std::size_t out_size = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, best.data(), best.size(), &out, &out_size);
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
  return png_file(image.width, image.height, samples.channels, out, out_size);
}

void write_png_file(const fs::path& path, std::string_view bytes) {
  // A missing folder is reported, not made: it is a mistyped path more often than not.
  if (path.has_parent_path() && !fs::is_directory(path.parent_path()))
    throw std::system_error(ENOENT, std::generic_category(), "cannot open " + path.string());
  core::write_file_atomically(path, bytes);
}

std::optional<std::future<bool>> save_png_threaded(std::shared_ptr<const gui::Image> image,
                                                   const fs::path& filename, bool copied) {
  const auto log = core::get_logger("DEBUG");
  try {
    const auto t0 = Clock::now();
    const std::string bytes = encode_png_fast(*image);
    const auto t1 = Clock::now();
    write_png_file(filename, bytes);
    log.info("[png] file write: {:.1f} ms", ms_since(t1));
    log.info("[png] TOTAL fast PNG write: {:.1f} ms", ms_since(t0));
    const fs::path absolute = fs::absolute(filename);
    log.info("PNG saved as '{}', optimizing in background...", filename.string());
    gui::show_success_notification(fmt::format("Screenshot saved to {}{}", absolute.string(),
                                               copied ? " and copied to clipboard" : ""));
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Error saving PNG: {}", e.what());
    gui::show_error_notification(fmt::format("Failed to save screenshot: {}", e.what()));
    return std::nullopt;
  }
  try {
    auto task = std::make_shared<std::packaged_task<bool()>>(
        [image, filename] { return optimize_png_background(*image, filename); });
    std::future<bool> result = task->get_future();
    optimizer_executor().submit([task] { (*task)(); });
    log.debug("Started background optimization thread for {}", filename.string());
    return result;
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Error starting optimization thread: {}", e.what());
    return std::nullopt;
  }
}

}  // namespace trazzo::exporting
