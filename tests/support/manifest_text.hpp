#pragma once
// Workspace manifests written as YAML text, for tests that open a file holding values the
// program itself would never write.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace trazzo::test {

// A book of one tab with one grid of `rows` rows and one column; `grid` holds the grid's own keys
// (after rows and cols), `cell` cell 0's keys (after its index), each line indented as the
// manifest nests it.
inline std::string one_tab_book(const std::string& name, int rows, const std::string& grid,
                                const std::string& cell) {
  return fmt::format(
      "  - name: {}\n"
      "    plots:\n"
      "    - name: Plot\n"
      "      subplots:\n"
      "      - rows: {}\n"
      "        cols: 1\n"
      "{}"
      "        plots:\n"
      "        - index: 0\n"
      "{}",
      name, rows, grid, cell);
}

// `manifest` with each band record's place of its series (`base_series_index`) after the
// record's label, `places` in the order of the records: what a save writes of a file from before
// bands named their series' place.
inline std::string with_band_places(const std::string& manifest, const std::vector<int>& places) {
  std::string out;
  std::size_t next = 0, from = 0;
  while (from < manifest.size()) {
    const std::size_t end = std::min(manifest.find('\n', from), manifest.size());
    const std::string line = manifest.substr(from, end - from);
    out += line + '\n';
    const std::size_t dash = line.find("- base_series_label:");
    if (dash != std::string::npos && line.find_first_not_of(' ') == dash && next < places.size())
      out += std::string(dash + 2, ' ') + "base_series_index: " + std::to_string(places[next++]) +
             '\n';
    from = end + 1;
  }
  if (!manifest.empty() && manifest.back() != '\n') out.pop_back();
  return out;
}

// A manifest of no files and the given books (from `one_tab_book`), in this order.
inline std::string manifest_of_books(const std::vector<std::string>& books) {
  std::string out =
      "version: '1.0'\n"
      "workspace:\n"
      "  files: []\n"
      "  plot_books:\n";
  for (const std::string& book : books) out += book;
  return out + "  ui_state: {}\n";
}

// A cell's markup of one red text point of the given radius (as YAML writes the number).
inline std::string text_point(const std::string& radius) {
  return "          annotations:\n"
         "          - type: DragPoint\n"
         "            x: 1.0\n"
         "            y: 0.5\n"
         "            text: big\n"
         "            color: [255, 0, 0, 255]\n"
         "            radius: " +
         radius + "\n";
}

}  // namespace trazzo::test
