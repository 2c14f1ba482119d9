// Result-file throughput: appending and reading one long float32 trace, and the
// metadata-only layout scan of a run with many traces.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tracefold/reader/curvo_reader.hpp"

namespace {

namespace fs = std::filesystem;

fs::path temp_file(const std::string& name) {
  return fs::temp_directory_path() / ("tracefold_bench_" + name + ".curvo");
}

// One run with `traces` float32 traces of `values` values each over a shared time trace.
void write_file(const fs::path& path, int traces, int values) {
  RecordFileHandle f{};
  OpenRecordFileHandleA(path.c_str(), RECORD_FILE_CREATE_ALWAYS, nullptr, &f);
  RecordFileCallHandle root{};
  f.getRoot(&f, &root);
  RecordFileRunHandle run{};
  f.addRun(&f, 1, &run);
  std::vector<float> samples(static_cast<std::size_t>(values), 1.5f);
  std::vector<double> times(static_cast<std::size_t>(values));
  for (int i = 0; i < values; ++i) times[static_cast<std::size_t>(i)] = i * 1e-3;
  RecordFileCallHandle time_call{};
  root.addTraceCall(&root, 0, &time_call);
  RecordFileTraceHandle time{};
  run.addTrace(&run, &time_call, 33, nullptr, &time);
  int32_t out = 0;
  time.writeValues(&time, times.data(), 8, 33, values, &out);
  for (int i = 1; i <= traces; ++i) {
    RecordFileCallHandle call{};
    root.addTraceCall(&root, i, &call);
    RecordFileTraceHandle trace{};
    run.addTrace(&run, &call, 32, &time, &trace);
    trace.writeValues(&trace, samples.data(), 4, 32, values, &out);
    RecordFileTraceHandle_close(&trace);
    RecordFileCallHandle_close(&call);
  }
  RecordFileTraceHandle_close(&time);
  RecordFileCallHandle_close(&time_call);
  RecordFileCallHandle_close(&root);
  RecordFileRunHandle_close(&run);
  RecordFileHandle_close(&f);
}

void BM_WriteFloat32Trace(benchmark::State& state) {
  const fs::path path = temp_file("write");
  const int values = static_cast<int>(state.range(0));
  for (auto _ : state) write_file(path, 1, values);
  state.SetBytesProcessed(state.iterations() * values * 12);
  fs::remove(path);
}
BENCHMARK(BM_WriteFloat32Trace)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ReadColumns(benchmark::State& state) {
  const fs::path path = temp_file("read");
  const int values = static_cast<int>(state.range(0));
  write_file(path, 4, values);
  trazzo::tracefold::reader::CURVOLayout layout;
  {
    trazzo::tracefold::reader::CurvoFile file(path);
    layout = trazzo::tracefold::reader::scan_curvo(file);
  }
  std::vector<std::string> names{"Time"};
  for (const auto& [name, column_path] : layout.columns) names.push_back(name);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        trazzo::tracefold::reader::read_curvo_file_columns(path, layout, names));
  state.SetBytesProcessed(state.iterations() * values * (8 + 4 * 4));
  fs::remove(path);
}
BENCHMARK(BM_ReadColumns)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ScanLayout(benchmark::State& state) {
  const fs::path path = temp_file("scan");
  write_file(path, static_cast<int>(state.range(0)), 10);
  for (auto _ : state) {
    trazzo::tracefold::reader::CurvoFile file(path);
    benchmark::DoNotOptimize(trazzo::tracefold::reader::scan_curvo(file));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  fs::remove(path);
}
BENCHMARK(BM_ScanLayout)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
