#include "formats/parquet/compression.hpp"

#include <brotli/decode.h>
#include <lz4.h>
#include <lz4frame.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/parquet/error.hpp"

namespace trazzo::formats::parquet {

namespace {

[[noreturn]] void corrupt(Codec codec) {
  throw ParquetError(std::string("corrupt ") + codec_name(codec) + " data in a page");
}

void inflate_gzip(std::span<const uint8_t> in, std::span<uint8_t> out) {
  z_stream stream{};
  // 15 + 32: accept both gzip and zlib headers.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) throw ParquetError("cannot start zlib");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
  // zlib refuses a null output pointer, which an empty page (an all-null chunk's dictionary) has.
  uint8_t nothing = 0;
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.empty() ? &nothing : out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  for (;;) {
    const int rc = inflate(&stream, Z_FINISH);
    if (rc == Z_STREAM_END) {
      // Some writers concatenate gzip members; continue with the next one.
      if (stream.avail_in > 0 && stream.avail_out > 0) {
        if (inflateReset(&stream) != Z_OK) corrupt(Codec::Gzip);
        continue;
      }
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) corrupt(Codec::Gzip);
    if (rc == Z_BUF_ERROR || stream.avail_out == 0) corrupt(Codec::Gzip);
  }
  if (stream.avail_out != 0) corrupt(Codec::Gzip);
}

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Hadoop's framing: blocks of [uncompressed size][compressed size][raw LZ4 data], sizes
// big-endian. Returns false when the data does not follow that framing exactly.
bool lz4_hadoop(std::span<const uint8_t> in, std::span<uint8_t> out) {
  size_t in_pos = 0;
  size_t out_pos = 0;
  while (in_pos < in.size()) {
    if (in.size() - in_pos < 8) return false;
    const uint32_t block_out = read_be32(in.data() + in_pos);
    const uint32_t block_in = read_be32(in.data() + in_pos + 4);
    in_pos += 8;
    if (block_in > in.size() - in_pos || block_out > out.size() - out_pos) return false;
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in.data() + in_pos),
                                      reinterpret_cast<char*>(out.data() + out_pos),
                                      static_cast<int>(block_in), static_cast<int>(block_out));
    if (n < 0 || static_cast<uint32_t>(n) != block_out) return false;
    in_pos += block_in;
    out_pos += block_out;
  }
  return out_pos == out.size();
}

bool lz4_frame(std::span<const uint8_t> in, std::span<uint8_t> out) {
  LZ4F_dctx* raw = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&raw, LZ4F_VERSION))) return false;
  const std::unique_ptr<LZ4F_dctx, LZ4F_errorCode_t (*)(LZ4F_dctx*)> ctx(
      raw, LZ4F_freeDecompressionContext);
  size_t in_pos = 0;
  size_t out_pos = 0;
  for (;;) {
    size_t in_size = in.size() - in_pos;
    size_t out_size = out.size() - out_pos;
    const size_t rc = LZ4F_decompress(ctx.get(), out.data() + out_pos, &out_size,
                                      in.data() + in_pos, &in_size, nullptr);
    if (LZ4F_isError(rc)) return false;
    in_pos += in_size;
    out_pos += out_size;
    if (rc == 0) return out_pos == out.size();
    if (in_size == 0 && out_size == 0) return false;
  }
}

bool lz4_raw(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()),
                                    reinterpret_cast<char*>(out.data()),
                                    static_cast<int>(in.size()), static_cast<int>(out.size()));
  return n >= 0 && static_cast<size_t>(n) == out.size();
}

// zstd contexts, kept and lent to one page at a time: making one per page costs more than a
// small page's data. A pool and not a thread_local: MinGW runs a thread_local's destructor on
// storage it has already freed when a thread ends, which calls a stray deleter.
template <class Context, Context* (*create)(), size_t (*destroy)(Context*)>
class ContextPool {
  using Owned = std::unique_ptr<Context, size_t (*)(Context*)>;

 public:
  // One context, the caller's alone until the lease ends.
  class Lease {
   public:
    explicit Lease(ContextPool& pool) : pool_(pool), context_(pool.take()) {}
    ~Lease() { pool_.give_back(std::move(context_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Context* get() const { return context_.get(); }

   private:
    ContextPool& pool_;
    Owned context_;
  };

 private:
  Owned take() {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Owned context = std::move(idle_.back());
        idle_.pop_back();
        return context;
      }
    }
    Owned context(create(), destroy);
    if (!context) throw ParquetError("cannot start zstd");
    return context;
  }

  void give_back(Owned context) noexcept {
    const std::lock_guard lock(mutex_);
    try {
      idle_.push_back(std::move(context));
    } catch (...) {
      // No room to keep it: it is freed here.
    }
  }

  std::mutex mutex_;
  std::vector<Owned> idle_;
};

using DecompressionContexts = ContextPool<ZSTD_DCtx, ZSTD_createDCtx, ZSTD_freeDCtx>;
using CompressionContexts = ContextPool<ZSTD_CCtx, ZSTD_createCCtx, ZSTD_freeCCtx>;
DecompressionContexts decompression_contexts;
CompressionContexts compression_contexts;

}  // namespace

const char* codec_name(Codec codec) {
  switch (codec) {
    case Codec::Uncompressed:
      return "uncompressed";
    case Codec::Snappy:
      return "snappy";
    case Codec::Gzip:
      return "gzip";
    case Codec::Lzo:
      return "lzo";
    case Codec::Brotli:
      return "brotli";
    case Codec::Lz4:
      return "lz4";
    case Codec::Zstd:
      return "zstd";
    case Codec::Lz4Raw:
      return "lz4_raw";
  }
  return "unknown codec";
}

void decompress(Codec codec, std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (in.size() > INT32_MAX || out.size() > INT32_MAX) throw ParquetError("page too large");
  switch (codec) {
    case Codec::Uncompressed:
      if (in.size() != out.size()) throw ParquetError("uncompressed page size mismatch");
      if (!in.empty()) std::memcpy(out.data(), in.data(), in.size());
      return;
    case Codec::Snappy: {
      size_t length = 0;
      const auto* src = reinterpret_cast<const char*>(in.data());
      if (snappy_uncompressed_length(src, in.size(), &length) != SNAPPY_OK || length != out.size())
        corrupt(codec);
      if (snappy_uncompress(src, in.size(), reinterpret_cast<char*>(out.data()), &length) !=
              SNAPPY_OK ||
          length != out.size()) {
        corrupt(codec);
      }
      return;
    }
    case Codec::Gzip:
      inflate_gzip(in, out);
      return;
    case Codec::Brotli: {
      size_t length = out.size();
      if (BrotliDecoderDecompress(in.size(), in.data(), &length, out.data()) !=
              BROTLI_DECODER_RESULT_SUCCESS ||
          length != out.size()) {
        corrupt(codec);
      }
      return;
    }
    case Codec::Zstd: {
      const DecompressionContexts::Lease context(decompression_contexts);
      const size_t n =
          ZSTD_decompressDCtx(context.get(), out.data(), out.size(), in.data(), in.size());
      if (ZSTD_isError(n) || n != out.size()) corrupt(codec);
      return;
    }
    case Codec::Lz4Raw:
      if (!lz4_raw(in, out)) corrupt(codec);
      return;
    case Codec::Lz4:
      // The legacy codec was written three ways over the years; try each.
      if (lz4_hadoop(in, out) || lz4_frame(in, out) || lz4_raw(in, out)) return;
      corrupt(codec);
    case Codec::Lzo:
      break;
  }
  throw ParquetError(std::string("unsupported compression codec ") + codec_name(codec));
}

bool decompress_start(Codec codec, std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (codec != Codec::Zstd) return false;
  const DecompressionContexts::Lease lease(decompression_contexts);
  ZSTD_DCtx* const context = lease.get();
  ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  // A body may hold several frames one after the other: decoding goes on into the next.
  while (output.pos < output.size) {
    const size_t before_in = input.pos;
    const size_t before_out = output.pos;
    const size_t rc = ZSTD_decompressStream(context, &output, &input);
    if (ZSTD_isError(rc)) corrupt(codec);
    const bool stuck = input.pos == before_in && output.pos == before_out;
    const bool all_read = rc == 0 && input.pos == input.size;
    if (output.pos < output.size && (stuck || all_read)) corrupt(codec);
  }
  return true;
}

void compress(Codec codec, std::span<const uint8_t> in, std::vector<uint8_t>& out, int level) {
  const size_t start = out.size();
  switch (codec) {
    case Codec::Uncompressed:
      out.insert(out.end(), in.begin(), in.end());
      return;
    case Codec::Zstd: {
      const CompressionContexts::Lease context(compression_contexts);
      out.resize(start + ZSTD_compressBound(in.size()));
      const size_t n =
          ZSTD_compressCCtx(context.get(), out.data() + start, out.size() - start, in.data(),
                            in.size(), level == 0 ? ZSTD_CLEVEL_DEFAULT : level);
      if (ZSTD_isError(n)) throw ParquetError(std::string("zstd: ") + ZSTD_getErrorName(n));
      out.resize(start + n);
      return;
    }
    case Codec::Snappy: {
      size_t length = snappy_max_compressed_length(in.size());
      out.resize(start + length);
      if (snappy_compress(reinterpret_cast<const char*>(in.data()), in.size(),
                          reinterpret_cast<char*>(out.data() + start), &length) != SNAPPY_OK) {
        throw ParquetError("snappy compression failed");
      }
      out.resize(start + length);
      return;
    }
    case Codec::Gzip: {
      z_stream stream{};
      if (deflateInit2(&stream, level == 0 ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED, 15 + 16, 8,
                       Z_DEFAULT_STRATEGY) != Z_OK) {
        throw ParquetError("cannot start zlib");
      }
      const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, deflateEnd);
      out.resize(start + deflateBound(&stream, static_cast<uLong>(in.size())));
      stream.next_in = const_cast<Bytef*>(in.data());
      stream.avail_in = static_cast<uInt>(in.size());
      stream.next_out = out.data() + start;
      stream.avail_out = static_cast<uInt>(out.size() - start);
      if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw ParquetError("gzip compression failed");
      out.resize(start + stream.total_out);
      return;
    }
    case Codec::Lz4Raw: {
      const int bound = LZ4_compressBound(static_cast<int>(in.size()));
      out.resize(start + static_cast<size_t>(bound));
      const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                         reinterpret_cast<char*>(out.data() + start),
                                         static_cast<int>(in.size()), bound);
      if (n <= 0) throw ParquetError("lz4 compression failed");
      out.resize(start + static_cast<size_t>(n));
      return;
    }
    default:
      throw ParquetError(std::string("writing ") + codec_name(codec) + " is not supported");
  }
}

}  // namespace trazzo::formats::parquet
