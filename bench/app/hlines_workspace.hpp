#pragma once
// A workspace of two plot tabs, the second a cell of one series of 2,000 samples and 5,000
// horizontal lines that label their crossings with it: written once by the workspace's own
// writer into a benchmark's folder and reused, opened by the program's main window, and its
// second tab shown by a click as the user would.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window_session.hpp"
#include "app/workspace_commands.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "workspace/serializer.hpp"

namespace trazzo::bench {

inline constexpr int hlines_count = 5000;

inline std::filesystem::path hlines_workspace(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "hlines_5000_in_later_tab.trazzo";
  if (std::filesystem::exists(file)) return file;
  const std::filesystem::path csv = folder / "wave.csv";
  {
    std::ofstream out(csv);
    out << "time,V\n";
    for (int row = 0; row < 2000; ++row)
      out << row * 0.01 << ',' << std::sin(row * 0.01 * 3.0) << '\n';
  }
  auto loaded = loaders::load_single_file(csv);
  if (loaded.empty()) std::abort();
  workspace::WorkspaceSnapshot snapshot;
  snapshot.files.push_back({0, loaded.front().name, loaded.front().model, {}});
  const std::string column = "V";
  const auto cell_of = [&](std::vector<document::Markup> markup) {
    document::Cell cell;
    cell.index = 0;
    document::Series series;
    series.column = column;
    series.label = column;
    series.file_id = "file_0";
    cell.series.push_back(series);
    cell.markup = std::move(markup);
    return document::Grid{1, 1, {cell}, {1.0}, {1.0}, false, {}};
  };
  std::vector<document::Markup> lines;
  for (int i = 0; i < hlines_count; ++i)
    lines.push_back({std::string(plotting::hline_kind),
                     plotting::hline_fields(-1.0 + 2.0 * (i + 0.5) / hlines_count, {200, 0, 0, 255},
                                            true, "Y1")});
  std::vector<document::Tab> tabs;
  tabs.push_back({"First", cell_of({}), {}});
  tabs.push_back({"Lines", cell_of(std::move(lines)), {}});
  snapshot.plot_books.push_back({"Book 1", std::move(tabs), {}});
  workspace::write_workspace(snapshot, file);
  return file;
}

inline std::vector<std::shared_ptr<gui::Tab>> tabs_of(const gui::Item& bar) {
  std::vector<std::shared_ptr<gui::Tab>> out;
  for (const auto& child : bar.children())
    if (auto tab = std::dynamic_pointer_cast<gui::Tab>(child)) out.push_back(std::move(tab));
  return out;
}

// Opens the workspace and clicks its second tab; returns the seconds from the click until every
// line of that tab shows.
inline double show_hlines_tab(Session& session, const std::filesystem::path& file) {
  app::load_workspace_file(file);
  session.passes_until([] { return !app::operation_running(); }, 120, "the load");
  app::join_worker();
  session.passes(10);
  const auto lines_tab =
      tabs_of(*plotting::find_tab_bar(*tabs_of(*app::main_window().plot_book_tab_bar.lock()).at(0)))
          .at(1);
  const auto start = Session::Clock::now();
  const ImVec2 at = lines_tab->state().rect.center();
  session.move(at);
  session.press(true);
  session.press(false);
  session.passes_until(
      [&] {
        const auto tab = session.grid();
        return tab && tab->cells_built() &&
               plotting::markup_items<plotting::HorizontalLineAnnotation>(*tab->plot_list().at(0))
                       .size() == hlines_count;
      },
      600, "every line of the tab");
  return std::chrono::duration<double>(Session::Clock::now() - start).count();
}

}  // namespace trazzo::bench
