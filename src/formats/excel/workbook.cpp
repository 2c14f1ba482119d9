#include "formats/excel/workbook.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include <fmt/format.h>

#include "formats/excel/package.hpp"
#include "formats/excel/readers.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::formats::excel {

namespace {

constexpr std::array<unsigned char, 4> kZipMagic{'P', 'K', 0x03, 0x04};
constexpr std::array<unsigned char, 8> kCompoundFileMagic{0xD0, 0xCF, 0x11, 0xE0,
                                                          0xA1, 0xB1, 0x1A, 0xE1};

template <std::size_t N>
bool starts_with(std::span<const unsigned char> bytes, const std::array<unsigned char, N>& magic) {
  return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

std::unique_ptr<WorkbookReader> zip_workbook(ZipArchive archive, const ReadLimits& limits) {
  std::string part = main_workbook_part(archive, limits);
  if (part.ends_with(".bin")) return make_xlsb_reader(std::move(archive), std::move(part), limits);
  return make_xlsx_reader(std::move(archive), std::move(part), limits);
}

}  // namespace

Workbook Workbook::open(const std::filesystem::path& path, const ReadLimits& limits) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    const std::string why = platform::why_unopenable(path);
    throw ExcelError(
        fmt::format("cannot open {}{}{}", path.string(), why.empty() ? "" : ": ", why));
  }
  std::array<unsigned char, 8> head{};
  file.read(reinterpret_cast<char*>(head.data()), head.size());
  const std::span<const unsigned char> read(head.data(), static_cast<std::size_t>(file.gcount()));
  try {
    if (starts_with(read, kZipMagic))
      return Workbook(zip_workbook(ZipArchive::open_file(path), limits));
    if (starts_with(read, kCompoundFileMagic)) {
      const std::uintmax_t size = std::filesystem::file_size(path);
      if (size > limits.max_part_bytes)
        throw ExcelError(fmt::format("file is larger than {} bytes", limits.max_part_bytes));
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
      file.seekg(0);
      if (!file.read(reinterpret_cast<char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()))) {
        throw ExcelError("cannot read the file");
      }
      return Workbook(make_xls_reader(bytes, limits));
    }
  } catch (const ExcelError& error) {
    throw ExcelError(fmt::format("{}: {}", path.filename().string(), error.what()));
  } catch (const std::filesystem::filesystem_error& error) {
    throw ExcelError(fmt::format("{}: {}", path.filename().string(), error.what()));
  }
  throw ExcelError(fmt::format("{} is not an Excel workbook", path.filename().string()));
}

Workbook Workbook::from_memory(std::vector<std::uint8_t> bytes, const ReadLimits& limits) {
  const std::span<const unsigned char> head(bytes.data(), bytes.size());
  if (starts_with(head, kCompoundFileMagic)) return Workbook(make_xls_reader(bytes, limits));
  if (starts_with(head, kZipMagic))
    return Workbook(zip_workbook(ZipArchive::open_memory(std::move(bytes)), limits));
  throw ExcelError("the data is not an Excel workbook");
}

Sheet Workbook::read_sheet(std::size_t index, std::optional<std::size_t> max_rows) {
  return reader_->read_sheet(index, max_rows);
}

Sheet Workbook::read_sheet(std::string_view name, std::optional<std::size_t> max_rows) {
  const auto& names = sheet_names();
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) throw ExcelError(fmt::format("the workbook has no sheet '{}'", name));
  return read_sheet(static_cast<std::size_t>(found - names.begin()), max_rows);
}

}  // namespace trazzo::formats::excel
