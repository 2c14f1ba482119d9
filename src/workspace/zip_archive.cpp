#include "workspace/zip_archive.hpp"

#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <limits>

#include "core/utf8_path.hpp"

namespace trazzo::workspace {

namespace {

std::string error_text(zip_t* archive) { return zip_strerror(archive); }

// How far deflate can inflate, with room for tiny entries.
constexpr std::uint64_t max_inflation = 1032;
constexpr std::uint64_t inflation_slack = 1 << 20;

ZipError read_error(zip_file_t* file, const std::string& name) {
  if (zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC)
    return ZipError("entry " + name + " fails its checksum");
  return ZipError("cannot read entry " + name + ": " + zip_file_strerror(file));
}

// Data that is already deflated, with the sizes and checksum the archive is to record.
struct DeflatedSource {
  std::vector<std::uint8_t> data;
  std::size_t at = 0;
  zip_stat_t stat;
  zip_error_t error;
};

zip_int64_t deflated_source(void* state, void* out, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<DeflatedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::size_t n = std::min<std::size_t>(length, source->data.size() - source->at);
      std::memcpy(out, source->data.data() + source->at, n);
      source->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, out, length, &source->error);
      if (!stat) return -1;
      *stat = source->stat;
      return sizeof(*stat);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, out, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Raw deflate, as a ZIP entry holds it.
std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ZipError("cannot start compressing");
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw ZipError("cannot compress");
  return out;
}

}  // namespace

ZipReader::ZipReader(const std::filesystem::path& path) {
  std::error_code size_error;
  archive_size_ = std::filesystem::file_size(path, size_error);
  int error = 0;
  zip_ = zip_open(core::utf8_path(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip_) return;
  zip_error_t detail;
  zip_error_init_with_code(&detail, error);
  const std::string text = zip_error_strerror(&detail);
  zip_error_fini(&detail);
  if (error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS) throw NotAnArchive(text);
  throw ZipError(text);
}

ZipReader::~ZipReader() {
  if (zip_) zip_discard(zip_);
}

std::optional<EntryInfo> ZipReader::entry(const std::string& name) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(zip_, name.c_str(), 0, &stat) != 0) return std::nullopt;
  constexpr auto needed =
      ZIP_STAT_INDEX | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  if ((stat.valid & needed) != needed) return std::nullopt;
  return EntryInfo{stat.index, stat.size, stat.comp_size, stat.crc,
                   stat.comp_method == ZIP_CM_STORE};
}

std::vector<std::uint8_t> ZipReader::read(const std::string& name, std::uint64_t max_size) const {
  const auto info = entry(name);
  if (!info) throw ZipError("no entry " + name + " in the archive");
  if (info->size > max_size || info->compressed_size > archive_size_)
    throw ZipError("entry " + name + " is too large");
  if (!info->stored && info->size > info->compressed_size * max_inflation + inflation_slack)
    throw ZipError("entry " + name + " claims a size its compressed data cannot hold");
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip_, info->index, 0),
                                                          &zip_fclose);
  if (!file) throw ZipError("cannot open entry " + name + ": " + error_text(zip_));
  std::vector<std::uint8_t> bytes(info->size);
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    const zip_int64_t n = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) throw read_error(file.get(), name);
    if (n == 0) throw ZipError("entry " + name + " is shorter than the archive says");
    done += static_cast<std::uint64_t>(n);
  }
  // The library checks the entry's checksum when its end is read.
  std::uint8_t extra = 0;
  const zip_int64_t beyond = zip_fread(file.get(), &extra, 1);
  if (beyond < 0) throw read_error(file.get(), name);
  if (beyond > 0) throw ZipError("entry " + name + " is longer than the archive says");
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::uint64_t at = 0; at < bytes.size();) {
    const auto chunk = static_cast<uInt>(
        std::min<std::uint64_t>(bytes.size() - at, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, bytes.data() + at, chunk);
    at += chunk;
  }
  if (static_cast<std::uint32_t>(crc) != info->crc)
    throw ZipError("entry " + name + " fails its checksum");
  return bytes;
}

std::vector<std::uint8_t> ZipReader::read_stored_unchecked(const EntryInfo& entry) const {
  if (!entry.stored || entry.size > archive_size_)
    throw ZipError("entry " + std::to_string(entry.index) + " cannot be copied unchecked");
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip_, entry.index, 0),
                                                          &zip_fclose);
  if (!file) throw ZipError(std::string("cannot open entry: ") + error_text(zip_));
  std::vector<std::uint8_t> bytes(entry.size);
  for (std::uint64_t done = 0; done < bytes.size();) {
    const zip_int64_t n = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw ZipError(std::string("cannot read entry: ") + zip_file_strerror(file.get()));
    done += static_cast<std::uint64_t>(n);
  }
  return bytes;  // the checksum is compared only at the end, which is not read
}

ZipWriter::ZipWriter(const std::filesystem::path& path) {
  int error = 0;
  zip_ = zip_open(core::utf8_path(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip_) return;
  zip_error_t detail;
  zip_error_init_with_code(&detail, error);
  const std::string text = zip_error_strerror(&detail);
  zip_error_fini(&detail);
  throw ZipError("cannot create " + path.string() + ": " + text);
}

ZipWriter::~ZipWriter() {
  if (zip_) zip_discard(zip_);
}

std::int64_t ZipWriter::add_source(const std::string& name, zip_source_t* source) {
  if (!source) throw ZipError("cannot add " + name + ": " + error_text(zip_));
  const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw ZipError("cannot add " + name + ": " + error_text(zip_));
  }
  return index;
}

void ZipWriter::add_stored(const std::string& name, std::vector<std::uint8_t> bytes) {
  const auto& kept = buffers_.emplace_back(std::move(bytes));
  const auto index = add_source(name, zip_source_buffer(zip_, kept.data(), kept.size(), 0));
  if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
    throw ZipError("cannot store " + name + ": " + error_text(zip_));
}

void ZipWriter::add_deflated(const std::string& name, std::string text) {
  const auto& kept = texts_.emplace_back(std::move(text));
  const auto index = add_source(name, zip_source_buffer(zip_, kept.data(), kept.size(), 0));
  if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    throw ZipError("cannot compress " + name + ": " + error_text(zip_));
}

void ZipWriter::add_copy(const ZipReader& source, const EntryInfo& entry, const std::string& name) {
  const auto index = add_source(
      name, zip_source_zip(zip_, source.handle(), entry.index, ZIP_FL_COMPRESSED, 0, -1));
  // The same method as the source: the library then copies the bytes instead of recoding them.
  const zip_int32_t method = entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), method, 0) != 0)
    throw ZipError("cannot copy " + name + ": " + error_text(zip_));
}

void ZipWriter::add_unchecked_copy(const ZipReader& source, const EntryInfo& entry,
                                   const std::string& name) {
  if (!entry.stored) {
    add_copy(source, entry, name);
    return;
  }
  if (entry.size > std::numeric_limits<uInt>::max())
    throw ZipError("entry " + name + " is too large to keep unchecked");
  auto state = std::make_unique<DeflatedSource>();
  state->data = deflated(source.read_stored_unchecked(entry));
  zip_stat_init(&state->stat);
  state->stat.valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  state->stat.size = entry.size;
  state->stat.comp_size = state->data.size();
  state->stat.comp_method = ZIP_CM_DEFLATE;
  state->stat.crc = entry.crc;
  zip_error_init(&state->error);
  zip_source_t* data = zip_source_function(zip_, deflated_source, state.get());
  if (data) state.release();  // the source frees it
  const auto index = add_source(name, data);
  if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    throw ZipError("cannot copy " + name + ": " + error_text(zip_));
}

void ZipWriter::close() {
  if (zip_close(zip_) != 0) throw ZipError("cannot write the archive: " + error_text(zip_));
  zip_ = nullptr;
  buffers_.clear();
  texts_.clear();
}

}  // namespace trazzo::workspace
