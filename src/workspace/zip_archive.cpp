#include "workspace/zip_archive.hpp"

#include <zip.h>
#include <zlib.h>

#include <limits>

#include "core/utf8_path.hpp"

namespace trazzo::workspace {

namespace {

std::string error_text(zip_t* archive) { return zip_strerror(archive); }

// How far deflate can inflate, with room for tiny entries.
constexpr std::uint64_t max_inflation = 1032;
constexpr std::uint64_t inflation_slack = 1 << 20;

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
    if (n < 0) throw ZipError("cannot read entry " + name + ": " + zip_file_strerror(file.get()));
    if (n == 0) throw ZipError("entry " + name + " is shorter than the archive says");
    done += static_cast<std::uint64_t>(n);
  }
  std::uint8_t extra = 0;
  if (zip_fread(file.get(), &extra, 1) != 0)
    throw ZipError("entry " + name + " is longer than the archive says");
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

void ZipWriter::close() {
  if (zip_close(zip_) != 0) throw ZipError("cannot write the archive: " + error_text(zip_));
  zip_ = nullptr;
  buffers_.clear();
  texts_.clear();
}

}  // namespace trazzo::workspace
