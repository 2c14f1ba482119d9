// The cost of letters the interface font lacks (file and channel names in Korean, Chinese or
// Japanese). The first time such names are shown, the system's font that has them is opened
// and the atlas rebuilt with their letters: that first build is reported as counters (its time
// and what it adds to the resident memory, the process's own and the font's mapped pages). Each
// iteration then shows one more letter, which rebuilds the atlas once more. Run under xvfb-run.

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "core/utf8.hpp"
#include "gui/context.hpp"
#include "gui/fonts.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The process's resident memory of one kind ("RssAnon": its own, "RssFile": pages of mapped
// files), in MiB.
double resident_mib(const std::string& kind) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(kind + ":")) return std::stod(line.substr(kind.size() + 1)) / 1024.0;
  return 0;
}

// Names as a sidebar of such files shows them.
const char* const names[] = {"전류 (A)",       "측정.csv",     "전압 위상", "유효 전력",
                             "电压 (kV)",      "测量数据.csv", "频率偏差",  "電流 (A)",
                             "測定データ.csv", "周波数",       "ひずみ率",  "カタカナ"};

void BM_AtlasWithLettersOfThreeScripts(benchmark::State& state) {
  std::unique_ptr<trazzo::gui::Context> context;
  try {
    context = std::make_unique<trazzo::gui::Context>(
        trazzo::gui::ViewportOptions{.title = "font bench", .width = 400, .height = 300});
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  trazzo::gui::add_default_font(context->viewport());
  const double anon_before = resident_mib("RssAnon"), file_before = resident_mib("RssFile");
  const auto start = Clock::now();
  for (const char* name : names) trazzo::gui::note_text_glyphs(name);
  trazzo::gui::refresh_font_glyphs();
  state.counters["first_build_ms"] =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  state.counters["first_build_own_mib"] = resident_mib("RssAnon") - anon_before;
  state.counters["first_build_mapped_mib"] = resident_mib("RssFile") - file_before;

  // One more Hangul syllable each time: the atlas is rebuilt with every letter noted so far.
  char32_t next = 0xAC00;
  for (auto _ : state) {
    trazzo::gui::note_text_glyphs(trazzo::core::to_utf8(std::u32string(1, next++)));
    trazzo::gui::refresh_font_glyphs();
  }
}
BENCHMARK(BM_AtlasWithLettersOfThreeScripts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
