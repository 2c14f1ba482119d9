// What a plot tab costs to make, with its 15 cells and their records in the live document, and
// to close again: the whole of a workspace of thousands of tabs passes through this when it is
// opened, saved (every tab's cells are made for the capture) and cleared.

#include <benchmark/benchmark.h>

#include "gui/containers.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {
namespace {

// `tabs` plot tabs in one book, each with its cells made, then the book closed.
void BM_MakeTabsWithCellsAndCloseThem(benchmark::State& state) {
  const auto tabs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto books = std::make_shared<gui::TabBar>("books");
    auto book = add_plot_book(*books, std::nullopt, OtherOverlays::keep);
    auto bar = find_tab_bar(*book);
    for (int i = 1; i < tabs; ++i)
      add_subplot(*bar, std::nullopt, std::nullopt, std::nullopt, OtherOverlays::keep)->plot_list();
    for (const auto& tab : plot_tabs_in_bar(*bar))
      benchmark::DoNotOptimize(subplot_of(*tab)->rows());
    close_tab(*book);
  }
  state.SetItemsProcessed(state.iterations() * tabs);
}
BENCHMARK(BM_MakeTabsWithCellsAndCloseThem)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
