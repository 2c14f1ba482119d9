// libFuzzer target: any bytes as a .csv file through the CSV loader, eager and lazy, with the
// time-column questions answered as an unattended load answers them (which reaches the date-time
// detection and its time-zone offsets). Loaders report bad input as toasts; an exception that
// leaves a load, a crash or a sanitizer report is a finding. The first byte picks the path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include <tbb/global_control.h>

#include "core/log_muting.hpp"
#include "core/preferences.hpp"
#include "formats/csv/separator_line.hpp"
#include "input_file.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/notifications.hpp"

using namespace trazzo;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  core::mute_log_output();
  core::app().services<loaders::LoaderServices>().notify = [](loaders::NotificationKind,
                                                              const std::string&) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  if (size < 1) return 0;
  const bool lazy = data[0] & 1;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  if (const auto separator = formats::csv::apparent_separator(bytes)) {
    check(bytes.find(',') == std::string::npos && bytes.find(*separator) != std::string::npos);
  }
  loaders::parse_datetime(bytes, "%Y-%m-%d %H:%M:%S%.f%z");

  static const InputFile input("csv_loader_fuzz", ".csv");
  if (!input.hold(data + 1, size - 1)) return 0;
  core::preferences().set("lazy_load_threshold_mb", lazy ? -1 : 1024);
  loaders::CSVLoader loader(input.path());
  const data::LoadResult result = loaders::load_with_time_column(loader);
  check(result.df_list.size() == result.filename_list.size() && result.df_list.size() <= 1);
  for (const auto& entry : result.df_list) {
    if (const auto* item = std::get_if<data::LazyDatasetItem>(&entry)) {
      // Reading the whole lazy table must hold to the schema it announced.
      const data::Dataset whole = item->lazy_df->collect();
      check(whole.column_count() == item->lazy_df->collect_schema().fields.size());
    }
  }
  return 0;
}
