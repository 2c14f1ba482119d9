#include "loaders/registry.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "formats/blackbox/recording.hpp"
#include "formats/csv/epw_file.hpp"
#include "formats/csv/table_start.hpp"
#include "formats/sma/sma_export.hpp"
#include "formats/ventrix/output_set.hpp"
#include "loaders/blackbox_loader.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/curvo_loader.hpp"
#include "loaders/excel_loader.hpp"
#include "loaders/parquet_loader.hpp"
#include "loaders/psse_loader.hpp"
#include "loaders/sma_loader.hpp"
#include "loaders/ventrix_loader.hpp"

namespace trazzo::loaders {
namespace {

// The refusal of a file no loader takes, with the step that opens it where it is a text table.
std::invalid_argument refusal(const std::filesystem::path& file_path, const std::string& reason) {
  return std::invalid_argument(reason + text_table_step(file_path));
}

}  // namespace

std::string text_table_step(const std::filesystem::path& file_path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file_path, error)) return {};
  const std::string head = formats::csv::file_head(file_path);
  if (formats::csv::is_epw_text(head))
    return ": it looks like an EnergyPlus weather file; rename it as .epw to open it";
  const auto separator = formats::csv::text_table_separator(head);
  if (!separator) return {};
  if (*separator == ' ')
    return ": it looks like a text table of columns lined up with spaces, which are read as no "
           "separator; save it as .csv with a comma between the fields to open it";
  // Every step at once: where the table starts too, so that the file then opens.
  const auto start = formats::csv::head_layout(head, *separator, '"', false).table_start;
  const std::string starts = start ? fmt::format(" that starts at line {}", *start) : "";
  const std::string rename =
      start ? "rename it as .csv, remove the lines above the table" : "rename it as .csv";
  switch (*separator) {
    case ',':
      if (start)
        return fmt::format(
            ": it looks like a text table{}; rename it as .csv and remove the lines above the "
            "table to open it",
            starts);
      return ": it looks like a text table; save or rename it as .csv to open it";
    case '\t':
      return fmt::format(
          ": it looks like a text table separated by tabs{}; {} and add a first line sep= "
          "followed by a tab to open it",
          starts, rename);
    default:
      return fmt::format(
          ": it looks like a text table separated by '{0}'{1}; {2} and add a first line sep={0} "
          "to open it",
          *separator, starts, rename);
  }
}

UnsupportedFileType::UnsupportedFileType(const std::string& reason, std::string step)
    : std::invalid_argument(reason + step), text_table_step(std::move(step)) {}

const std::vector<LoaderRegistration>& registered_loaders() {
  static const std::vector<LoaderRegistration> loaders = {
      {"CSV", {".csv"}, {}, make_loader<CSVLoader>, {"csv_reader", "csv_loader"}},
      {"EnergyPlus weather",
       {".epw"},
       formats::csv::is_epw_file,
       make_loader<CSVLoader>,
       {"csv_loader"}},
      {"CURVO", {".curvo"}, {}, make_loader<CURVOLoader>, {"tracefold"}},
      {"Excel", {".xlsx", ".xlsm", ".xlsb", ".xls"}, {}, make_loader<ExcelLoader>, {"excel"}},
      {"Parquet", {".parquet", ".pqt"}, {}, make_loader<ParquetLoader>, {"parquet_reader"}},
      {"Ventrix",
       {".inf", ".out"},
       formats::ventrix::is_ventrix_file,
       make_loader<VentrixLoader>,
       {"ventrix"}},
      {"PSS/E", {".out"}, {}, make_loader<PSSELoader>, {"psse"}},
      {"Blackbox RTS",
       {".dat", ".bin"},
       formats::blackbox::is_blackbox_rts_file,
       make_loader<BlackboxRTSLoader>,
       {"blackbox"}},
      {"SMA",
       {".csv"},
       formats::sma::is_sma_csv_file,
       make_loader<SMALoader>,
       {"sma", "sma_large"}},
  };
  return loaders;
}

std::unique_ptr<BaseFileLoader> get_loader(const std::filesystem::path& file_path) {
  return get_loader(file_path, registered_loaders());
}

std::unique_ptr<BaseFileLoader> get_loader(const std::filesystem::path& file_path,
                                           const std::vector<LoaderRegistration>& loaders) {
  return find_loader(file_path, loaders).make(file_path);
}

const LoaderRegistration& find_loader(const std::filesystem::path& file_path,
                                      const std::vector<LoaderRegistration>& loaders) {
  const std::string extension = core::to_lower(file_path.filename().extension().string());
  std::vector<const LoaderRegistration*> candidates;
  for (const auto& loader : loaders)
    if (std::find(loader.extensions.begin(), loader.extensions.end(), extension) !=
        loader.extensions.end())
      candidates.push_back(&loader);
  if (candidates.empty())
    throw UnsupportedFileType("Unsupported file type: " + extension, text_table_step(file_path));
  // A pipe or a device named like a data file would block the read that sniffs or loads it.
  std::error_code error;
  const auto status = std::filesystem::status(file_path, error);
  if (!error &&
      (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status) ||
       std::filesystem::is_character_file(status) || std::filesystem::is_block_file(status)))
    throw std::invalid_argument(
        file_path.string() + " is not a regular file (a pipe or a device cannot be read as data)");
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const auto* l) { return bool(l->accepts); });
  for (const auto* loader : candidates)
    if (!loader->accepts || loader->accepts(file_path)) return *loader;
  throw refusal(file_path, "Unsupported " + extension + " file format: " + file_path.string());
}

LoadOutcome load_file(const std::filesystem::path& file_path) {
  return get_loader(file_path)->load();
}

}  // namespace trazzo::loaders
