#include "formats/excel/zip_archive.hpp"

#include <zip.h>

#include <array>

#include <fmt/format.h>

#include "core/utf8_path.hpp"
#include "formats/excel/workbook.hpp"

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

void ZipArchive::read(std::string_view name, std::uint64_t max_bytes,
                      const std::function<bool(std::span<const char>)>& sink) const {
  const std::string entry(name);
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen(archive_.get(), entry.c_str(), 0));
  if (!file) {
    throw ExcelError(fmt::format("cannot read part {}: {}", entry, zip_strerror(archive_.get())));
  }
  std::array<char, 64 * 1024> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
    if (count < 0)
      throw ExcelError(fmt::format("part {} is broken: {}", entry, zip_file_strerror(file.get())));
    if (count == 0) return;
    total += static_cast<std::uint64_t>(count);
    if (total > max_bytes) {
      throw ExcelError(fmt::format("part {} inflates to more than {} bytes", entry, max_bytes));
    }
    if (!sink(std::span<const char>(buffer.data(), static_cast<std::size_t>(count)))) return;
  }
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
