// What a plot tab costs to make, with its 15 cells and their records in the live document, and
// to close again: the whole of a workspace of thousands of tabs passes through this when it is
// opened, saved (every tab's cells are made for the capture) and cleared. And what books
// without tabs cost, added as a workspace load adds them, one book after the other.

#include <benchmark/benchmark.h>

#include "gui/containers.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_document.hpp"

namespace trazzo::plotting {
namespace {

// `tabs` plot tabs in one book, their cells made when `with_cells`, then the book closed.
void make_tabs_and_close_them(benchmark::State& state, bool with_cells) {
  const auto tabs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto books = std::make_shared<gui::TabBar>("books");
    auto book = add_plot_book(*books, std::nullopt, OtherOverlays::keep);
    auto bar = find_tab_bar(*book);
    for (int i = 1; i < tabs; ++i) {
      auto tab = add_subplot(*bar, std::nullopt, std::nullopt, std::nullopt, OtherOverlays::keep);
      if (with_cells) tab->plot_list();
    }
    if (with_cells)
      for (const auto& tab : plot_tabs_in_bar(*bar))
        benchmark::DoNotOptimize(subplot_of(*tab)->rows());
    close_tab(*book);
  }
  state.SetItemsProcessed(state.iterations() * tabs);
}

void BM_MakeTabsWithCellsAndCloseThem(benchmark::State& state) {
  make_tabs_and_close_them(state, true);
}
BENCHMARK(BM_MakeTabsWithCellsAndCloseThem)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// With their cells never made, as the tabs of an opened workspace wait until they are first
// shown: what is left is the tab items and their records, each with its 15 cell records.
void BM_MakeTabsLeftUnbuiltAndCloseThem(benchmark::State& state) {
  make_tabs_and_close_them(state, false);
}
BENCHMARK(BM_MakeTabsLeftUnbuiltAndCloseThem)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// `books` books added to one bar as a workspace load adds a book whose record lists no tab
// (its default tab taken off again), then the books closed, as a new workspace clears them.
void BM_AddBooksWithoutTabs(benchmark::State& state) {
  const auto books = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto bar = std::make_shared<gui::TabBar>("books");
    for (int i = 0; i < books; ++i) {
      auto book = add_plot_book(*bar, "B" + std::to_string(i), OtherOverlays::keep);
      remove_plot_tabs(*find_tab_bar(*book));
    }
    drop_books(*bar);
  }
  state.SetItemsProcessed(state.iterations() * books);
}
BENCHMARK(BM_AddBooksWithoutTabs)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
