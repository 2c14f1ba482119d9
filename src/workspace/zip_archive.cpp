#include "workspace/zip_archive.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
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

// Little-endian fields of the archive's headers.
std::uint64_t field(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  if (at + static_cast<std::size_t>(size) > bytes.size())
    throw ZipError("the archive just written is cut short");
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Parts of an archive just written, read and patched in place.
class WrittenArchive {
 public:
  explicit WrittenArchive(const std::filesystem::path& path)
      : file_(path, std::ios::binary | std::ios::in | std::ios::out),
        size_(std::filesystem::file_size(path)) {
    if (!file_) throw ZipError("cannot open " + path.string() + " again");
  }
  std::uint64_t size() const { return size_; }
  std::vector<std::uint8_t> read(std::uint64_t at, std::uint64_t length) {
    if (at > size_ || length > size_ - at) throw ZipError("the archive just written is cut short");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    file_.seekg(static_cast<std::streamoff>(at));
    file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    if (!file_) throw ZipError("cannot read back the archive just written");
    return bytes;
  }
  void put_crc(std::uint64_t at, std::uint32_t crc) {
    const char bytes[4] = {static_cast<char>(crc & 0xff), static_cast<char>(crc >> 8 & 0xff),
                           static_cast<char>(crc >> 16 & 0xff), static_cast<char>(crc >> 24)};
    file_.seekp(static_cast<std::streamoff>(at));
    file_.write(bytes, 4);
    if (!file_) throw ZipError("cannot write the archive");
  }
  void flush() {
    if (!file_.flush()) throw ZipError("cannot write the archive");
  }

 private:
  std::fstream file_;
  std::uint64_t size_;
};

// The central directory of an archive: where it starts, its bytes and its number of entries
// (from the ZIP64 end record when the classic one cannot say).
struct CentralDirectory {
  std::uint64_t start = 0;
  std::vector<std::uint8_t> bytes;
  std::uint64_t count = 0;
};
CentralDirectory central_directory(WrittenArchive& archive) {
  constexpr std::uint64_t end_size = 22, locator_size = 20;
  const std::uint64_t tail_size = std::min<std::uint64_t>(archive.size(), end_size + 0xffff);
  const auto tail = archive.read(archive.size() - tail_size, tail_size);
  for (std::size_t at = tail.size() < end_size ? 0 : tail.size() - end_size + 1; at-- > 0;) {
    if (field(tail, at, 4) != 0x06054b50) continue;
    std::uint64_t count = field(tail, at + 10, 2), size = field(tail, at + 12, 4),
                  start = field(tail, at + 16, 4);
    if ((count == 0xffff || size == 0xffffffff || start == 0xffffffff) && at >= locator_size &&
        field(tail, at - locator_size, 4) == 0x07064b50) {
      const auto record = archive.read(field(tail, at - locator_size + 8, 8), 56);
      count = field(record, 32, 8);
      size = field(record, 40, 8);
      start = field(record, 48, 8);
    }
    return {start, archive.read(start, size), count};
  }
  throw ZipError("the archive just written has no directory");
}

// Gives the named entries of the archive at `path` the checksums of `crcs`, in its directory
// and their local headers: the library writes the checksum of a stored entry's data itself.
void set_checksums(const std::filesystem::path& path,
                   const std::vector<std::pair<std::string, std::uint32_t>>& crcs) {
  WrittenArchive archive(path);
  const CentralDirectory directory = central_directory(archive);
  const auto& bytes = directory.bytes;
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < directory.count; ++n) {
    if (field(bytes, at, 4) != 0x02014b50) throw ZipError("the archive just written is damaged");
    const auto name_size = static_cast<std::size_t>(field(bytes, at + 28, 2));
    const auto extra_size = static_cast<std::size_t>(field(bytes, at + 30, 2));
    const auto comment_size = static_cast<std::size_t>(field(bytes, at + 32, 2));
    const std::size_t name_at = at + 46, extra_at = name_at + name_size;
    if (extra_at + extra_size > bytes.size()) throw ZipError("the archive just written is damaged");
    const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(name_at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(extra_at));
    const auto wanted = std::find_if(crcs.begin(), crcs.end(),
                                     [&name](const auto& crc) { return crc.first == name; });
    if (wanted != crcs.end()) {
      std::uint64_t local = field(bytes, at + 42, 4);
      if (local == 0xffffffff) {
        // In the ZIP64 extra field, after the sizes that the record leaves to it.
        for (std::size_t e = extra_at; e + 4 <= extra_at + extra_size;) {
          const auto size = static_cast<std::size_t>(field(bytes, e + 2, 2));
          if (field(bytes, e, 2) == 0x0001) {
            std::size_t skip = 0;
            if (field(bytes, at + 24, 4) == 0xffffffff) skip += 8;
            if (field(bytes, at + 20, 4) == 0xffffffff) skip += 8;
            local = field(bytes, e + 4 + skip, 8);
            break;
          }
          e += 4 + size;
        }
      }
      if (field(archive.read(local, 4), 0, 4) != 0x04034b50)
        throw ZipError("the archive just written is damaged");
      archive.put_crc(local + 14, wanted->second);
      archive.put_crc(directory.start + at + 16, wanted->second);
    }
    at = extra_at + extra_size + comment_size;
  }
  archive.flush();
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
  return EntryInfo{stat.index,
                   stat.size,
                   stat.comp_size,
                   stat.crc,
                   stat.comp_method == ZIP_CM_STORE,
                   (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : std::time_t{0}};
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

ZipWriter::ZipWriter(const std::filesystem::path& path) : path_(path) {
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

void ZipWriter::add_stored(const std::string& name, std::vector<std::uint8_t> bytes,
                           std::optional<std::time_t> modified) {
  const auto& kept = buffers_.emplace_back(std::move(bytes));
  const auto index = add_source(name, zip_source_buffer(zip_, kept.data(), kept.size(), 0));
  if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
    throw ZipError("cannot store " + name + ": " + error_text(zip_));
  date_entry(index, name, modified);
}

void ZipWriter::add_deflated(const std::string& name, std::string text,
                             std::optional<std::time_t> modified) {
  const auto& kept = texts_.emplace_back(std::move(text));
  const auto index = add_source(name, zip_source_buffer(zip_, kept.data(), kept.size(), 0));
  if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    throw ZipError("cannot compress " + name + ": " + error_text(zip_));
  date_entry(index, name, modified);
}

void ZipWriter::date_entry(std::int64_t index, const std::string& name,
                           std::optional<std::time_t> modified) {
  if (modified && zip_file_set_mtime(zip_, static_cast<zip_uint64_t>(index), *modified, 0) != 0)
    throw ZipError("cannot date " + name + ": " + error_text(zip_));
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
  // Dated as the source dates it, as a copy is.
  add_stored(name, source.read_stored_unchecked(entry),
             entry.modified ? std::optional(entry.modified) : std::nullopt);
  checksums_.emplace_back(name, entry.crc);
}

void ZipWriter::close() {
  if (zip_close(zip_) != 0) throw ZipError("cannot write the archive: " + error_text(zip_));
  zip_ = nullptr;
  if (!checksums_.empty()) set_checksums(path_, checksums_);
  buffers_.clear();
  texts_.clear();
}

}  // namespace trazzo::workspace
