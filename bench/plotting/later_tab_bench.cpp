// A plot tab of a workspace, shown for the first time after the load: its cells are made and
// what its record holds is rebuilt on the UI thread, as when the user first selects the tab.
// - ManySeriesInOneCell: one cell of N series of one file (2 500, 10 000, 40 000), each of
//   60 samples, with the program's legend popups (transform controls) and series colours.
// - HorizontalLines: one cell of 5 000 horizontal lines that label their crossings of one
//   series, then one move of the view (the lines label the crossings of the new X range).
// Counters: series or lines rebuilt per second.

#include <benchmark/benchmark.h>

#include "document/model.hpp"
#include "gui/containers.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_document.hpp"
#include "support/saved_series.hpp"

namespace trazzo::plotting {
namespace {

// A saved series of 60 samples, with its data as a load reads it.
document::Series saved_series(const std::string& column) {
  static const SeriesDrawDataPtr base = test::sixty_sample_draw_data();
  document::Series series;
  series.label = column;
  series.column = column;
  series.file_id = "file_0";
  series.cached = base->shallow_copy();
  return series;
}

struct LaterTab {
  std::shared_ptr<gui::TabBar> books = std::make_shared<gui::TabBar>("books");
  std::shared_ptr<gui::Tab> book = add_plot_book(*books, std::nullopt, OtherOverlays::keep);
  std::shared_ptr<gui::TabBar> plots = find_tab_bar(*book);
  const document::Id file = live_document().add_file({.filename = "channels.csv"});

  LaterTab() {
    install_series_edit();
    core::app().services<SeriesServices>().series_colors = [] {
      return std::vector<plot::Rgba>{{31, 119, 180, 255}, {255, 127, 14, 255}, {44, 160, 44, 255}};
    };
  }
  ~LaterTab() {
    core::app().services<SeriesServices>().series_colors = {};
    close_tab(*book);
    live_document().remove_file(file);
  }

  // Adds a tab restored from `record`; its cells wait until they are asked for.
  std::shared_ptr<PlotTab> add(const document::Tab& record) {
    return add_rebuilt_tab(*book, *plots, record,
                           std::make_shared<const FileUids>(FileUids{{"file_0", file}}));
  }
};

document::Tab tab_record(std::vector<document::Series> series,
                         std::vector<document::Markup> markup) {
  document::Tab record = new_tab_record("Later");
  auto& cell = record.grid->plots[0];
  cell.index = 0;
  cell.series = std::move(series);
  cell.markup = std::move(markup);
  return record;
}

void BM_LaterTabOfManySeriesInOneCell(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<document::Series> series;
  for (std::size_t i = 0; i < count; ++i) series.push_back(saved_series("C" + std::to_string(i)));
  const document::Tab record = tab_record(std::move(series), {});
  for (auto _ : state) {
    state.PauseTiming();
    {
      LaterTab scene;
      const auto tab = scene.add(record);
      state.ResumeTiming();
      benchmark::DoNotOptimize(tab->plot_list());  // the first time the tab is shown
      state.PauseTiming();
      if (plot_lines(*tab->plot_list()[0]).size() != count) state.SkipWithError("series missing");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_LaterTabOfManySeriesInOneCell)
    ->Arg(2500)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_LaterTabOfHorizontalLines(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<document::Markup> lines;
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back({std::string(hline_kind),
                     hline_fields(6.0 * static_cast<double>(i) / static_cast<double>(count),
                                  {200, 0, 0, 255}, true, "Y1")});
  const document::Tab record = tab_record({saved_series("V")}, std::move(lines));
  for (auto _ : state) {
    state.PauseTiming();
    {
      LaterTab scene;
      const auto tab = scene.add(record);
      state.ResumeTiming();
      auto& cell = *tab->plot_list()[0];  // the first time the tab is shown
      cell.plot_state().axis(plot::AxisSlot::X1).set_range(2.0, 20.0);
      update_horizontal_line_annotations(cell);  // what a pan or zoom of the cell runs
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_LaterTabOfHorizontalLines)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
