#pragma once
// PNG files of screenshots. The first write is as fast as PNG allows (no row filters, zlib at
// level 1, one IDAT chunk, one write), so that the file exists moments after the capture; the
// same pixels are then re-compressed losslessly on a background worker (the best row filters,
// zopfli's deflate) and the smaller file replaces the first.

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "gui/image.hpp"

namespace trazzo::exporting {

// The encoded file: an image whose alpha is 255 everywhere is stored as RGB (colour type 2),
// any other as RGBA (colour type 6); 8 bits per sample, rows top first as in the image,
// every row with filter 0, one zlib stream at level 1 in a single IDAT chunk, no ancillary
// chunk. Throws std::invalid_argument for an empty image or one whose pixels do not match
// its size.
std::string encode_png_fast(const gui::Image& image);

// The same pixels in as few bytes as this encoder finds: the colour type rule above, each
// filter strategy (one filter for all rows, or the adaptive choice per row) tried with a fast
// compressor, the smallest then deflated with zopfli. All ancillary chunks are left out.
std::string encode_png_optimized(const gui::Image& image);

// Writes `bytes` to `path` as core::write_file_atomically does, but creates no folder. Throws
// std::system_error or std::filesystem::filesystem_error.
void write_png_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the fast PNG to `filename`, shows "Screenshot saved to <absolute path>" (with
// " and copied to clipboard" when `copied`), and queues the re-compression of the same pixels
// on the one "oxipng" worker, which rewrites the file; re-compressions run one at a time in
// the order of their saves. A failed write shows "Failed to save screenshot: <reason>" and
// queues nothing (no result). The result says, when ready, whether the file was rewritten.
std::optional<std::future<bool>> save_png_threaded(std::shared_ptr<const gui::Image> image,
                                                   const std::filesystem::path& filename,
                                                   bool copied = false);

}  // namespace trazzo::exporting
