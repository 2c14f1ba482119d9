#include "formats/excel/zip_archive.hpp"

#include <zip.h>

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/utf8_path.hpp"
#include "formats/excel/workbook.hpp"
#include "platform/thread.hpp"

namespace trazzo::formats::excel {

namespace {

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive ZipArchive::open_file(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(core::utf8_path(path).c_str(), ZIP_RDONLY, &code);
  if (!archive)
    throw ExcelError(
        fmt::format("cannot open {} as a zip archive: {}", path.string(), zip_error_text(code)));
  return ZipArchive(std::unique_ptr<zip, Closer>(archive), nullptr);
}

ZipArchive ZipArchive::open_memory(std::vector<std::uint8_t> bytes) {
  auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(owned->data(), owned->size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ExcelError("cannot read zip archive: " + text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ExcelError("cannot read zip archive: " + text);
  }
  zip_error_fini(&error);
  return ZipArchive(std::unique_ptr<zip, Closer>(archive), std::move(owned));
}

bool ZipArchive::contains(std::string_view name) const {
  return zip_name_locate(archive_.get(), std::string(name).c_str(), 0) >= 0;
}

namespace {

// An entry's bytes as inflated, chunk by chunk, counted against the caller's bound.
class EntryBytes {
 public:
  EntryBytes(zip_file_t* file, std::string entry, std::uint64_t max_bytes)
      : file_(file), entry_(std::move(entry)), max_bytes_(max_bytes) {}

  // Fills `buffer` as far as the entry goes; 0 at its end.
  std::size_t next(std::span<char> buffer) {
    const zip_int64_t count = zip_fread(file_.get(), buffer.data(), buffer.size());
    if (count < 0)
      throw ExcelError(
          fmt::format("part {} is broken: {}", entry_, zip_file_strerror(file_.get())));
    total_ += static_cast<std::uint64_t>(count);
    if (total_ > max_bytes_)
      throw ExcelError(fmt::format("part {} inflates to more than {} bytes", entry_, max_bytes_));
    return static_cast<std::size_t>(count);
  }

 private:
  std::unique_ptr<zip_file_t, FileCloser> file_;
  std::string entry_;
  std::uint64_t max_bytes_;
  std::uint64_t total_ = 0;
};

// Entries from this size on are inflated on a thread of their own, a few chunks ahead of the
// caller: inflating and checking a sheet costs a fifth of its read, which the caller's parse then
// no longer waits for.
constexpr zip_uint64_t kReadAheadBytes = zip_uint64_t{4} << 20;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kAheadChunkBytes = 256 * 1024;
constexpr std::size_t kAheadChunks = 4;

void read_inline(EntryBytes& bytes, const std::function<bool(std::span<const char>)>& sink) {
  std::array<char, kChunkBytes> buffer;
  while (const std::size_t count = bytes.next(buffer))
    if (!sink(std::span<const char>(buffer.data(), count))) return;
}

void read_ahead(EntryBytes& bytes, const std::function<bool(std::span<const char>)>& sink) {
  struct Chunk {
    std::vector<char> bytes = std::vector<char>(kAheadChunkBytes);
    std::size_t size = 0;
  };
  std::array<Chunk, kAheadChunks> chunks;
  std::mutex mutex;
  std::condition_variable_any changed;
  std::size_t filled = 0, taken = 0;  // chunks, counted from the entry's start
  bool ended = false;
  std::exception_ptr error;  // of the inflating thread, thrown here once its chunks are taken
  // Declared last: leaving this scope in any way stops the thread and waits for it first.
  const std::jthread inflating = platform::start_thread("excel-inflate", [&](std::stop_token stop) {
    try {
      for (;;) {
        std::unique_lock lock(mutex);
        if (!changed.wait(lock, stop, [&] { return filled - taken < kAheadChunks; }) ||
            stop.stop_requested())
          return;
        Chunk& chunk = chunks[filled % kAheadChunks];
        lock.unlock();
        chunk.size = bytes.next(chunk.bytes);
        lock.lock();
        if (chunk.size == 0)
          ended = true;
        else
          ++filled;
        changed.notify_all();
        if (ended) return;
      }
    } catch (...) {
      const std::lock_guard lock(mutex);
      error = std::current_exception();
      changed.notify_all();
    }
  });
  for (;;) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return filled > taken || ended || error; });
    if (filled == taken) {
      if (error) std::rethrow_exception(error);
      return;
    }
    const Chunk& chunk = chunks[taken % kAheadChunks];
    lock.unlock();
    const bool more = sink(std::span<const char>(chunk.bytes.data(), chunk.size));
    lock.lock();
    ++taken;
    changed.notify_all();
    if (!more) return;
  }
}

}  // namespace

void ZipArchive::read(std::string_view name, std::uint64_t max_bytes,
                      const std::function<bool(std::span<const char>)>& sink) const {
  const std::string entry(name);
  zip_file_t* file = zip_fopen(archive_.get(), entry.c_str(), 0);
  if (!file) {
    throw ExcelError(fmt::format("cannot read part {}: {}", entry, zip_strerror(archive_.get())));
  }
  EntryBytes bytes(file, entry, max_bytes);
  zip_stat_t stat;
  const bool large = zip_stat(archive_.get(), entry.c_str(), 0, &stat) == 0 &&
                     (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size >= kReadAheadBytes;
  if (large)
    read_ahead(bytes, sink);
  else
    read_inline(bytes, sink);
}

std::string ZipArchive::read_all(std::string_view name, std::uint64_t max_bytes) const {
  std::string bytes;
  read(name, max_bytes, [&bytes](std::span<const char> chunk) {
    bytes.append(chunk.data(), chunk.size());
    return true;
  });
  return bytes;
}

}  // namespace trazzo::formats::excel
