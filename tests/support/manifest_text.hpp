#pragma once
// Workspace manifests written as YAML text, for tests that open a file holding values the
// program itself would never write.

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
