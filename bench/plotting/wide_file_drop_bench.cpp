// A template applied to a file of 100 000 channels dropped on its tab, as the window's thread
// runs it: the drop sources of every channel of the open file, and the cells the template's
// patterns (two of 200 000 characters) send those channels to.
//
// On a shared 16-core machine, one run each. Before, each channel's source looked its column up
// with a walk over the record's 100 000 columns; now one set of them per file:
//   benchmark                          before      after
//   sources of every channel           16.4 s      72 ms
//   sources and the template's cells   17.6 s      123 ms

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "data/dataset.hpp"
#include "files/open_files.hpp"
#include "plotting/drops/drop_sources.hpp"
#include "templates/template_apply.hpp"

namespace trazzo::plotting {
namespace {

constexpr int channel_count = 100000;

// An open file of `channel_count` one-row channels "Bus<k>/Voltage".
document::Id wide_file() {
  static const document::Id uid = [] {
    auto time = std::make_shared<data::Column>(std::vector<double>{0.0});
    auto value = std::make_shared<data::Column>(std::vector<float>{1.0f});
    std::vector<data::Field> fields{{"__index__", time}};
    for (int k = 0; k < channel_count; ++k)
      fields.push_back({"Bus" + std::to_string(k) + "/Voltage", value});
    auto model = std::make_shared<files::FileModel>();
    model->df = std::make_shared<data::Dataset>(std::move(fields));
    return files::open_file("wide.csv", std::move(model));
  }();
  return uid;
}

templates::Template long_pattern_template() {
  std::string pattern = "bus";
  while (pattern.size() < 200000) pattern += "*?[0-9]*";
  templates::Template tmpl("wide");
  templates::SubplotConfig cell;
  cell.position = {0, 0};
  // The second selects a tenth of the channels.
  cell.series_names = {pattern + "voltage", std::string(200000, '*') + "1?/voltage"};
  tmpl.subplots = {cell};
  return tmpl;
}

void BM_WideFileSources(benchmark::State& state) {
  const document::Id file = wide_file();
  std::size_t sources = 0;
  for (auto _ : state) sources = series_sources(file_channels(file)).size();
  state.counters["sources"] = static_cast<double>(sources);
}
BENCHMARK(BM_WideFileSources)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole step: the sources, then the template's targets among their columns.
void BM_LongPatternTemplateOnWideFile(benchmark::State& state) {
  const document::Id file = wide_file();
  const templates::Template tmpl = long_pattern_template();
  std::size_t targets = 0;
  for (auto _ : state) {
    const auto sources = series_sources(file_channels(file));
    std::vector<std::string> columns;
    columns.reserve(sources.size());
    for (const auto& source : sources) columns.push_back(source.column_name);
    targets = templates::template_column_targets(tmpl, columns).size();
  }
  state.counters["targets"] = static_cast<double>(targets);
}
BENCHMARK(BM_LongPatternTemplateOnWideFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
