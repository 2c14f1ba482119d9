#pragma once
// A plot tab for template tests: 15 headless plots as cells, series as plain records, and a
// journal of the engine operations the template code asked for.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "plot/plot_item.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates::test {

class FakeTab : public TemplateTab,
                public commands::HistoryHost,
                public std::enable_shared_from_this<FakeTab> {
 public:
  FakeTab() {
    for (int i = 0; i < 15; ++i) {
      cells.push_back(std::make_shared<plot::Plot>());
      cell_series.emplace_back();
    }
  }

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void change_subplot_count(std::optional<int> r, std::optional<int> c) override {
    grid_calls.push_back({r.value_or(0), c.value_or(0)});
    if (r) rows_ = *r;
    if (c) cols_ = *c;
  }
  int cell_count() const override { return 15; }
  plot::Plot& cell(int index) override { return *cells.at(static_cast<std::size_t>(index)); }
  void set_cell_title(int index, std::string title) override {
    cell(index).set_label(std::move(title));
  }
  void set_cell_axis_label(int index, plot::AxisSlot axis, std::string text) override {
    cell(index).axis(axis).label = std::move(text);
  }
  std::vector<PlottedSeries> series(int cell) const override {
    return cell_series.at(static_cast<std::size_t>(cell));
  }
  void set_series_y2(int cell, std::size_t slot, bool y2) override {
    if (failing_key == at(cell, slot).key) throw std::runtime_error("axis refused");
    at(cell, slot).y2 = y2;
    journal.push_back("y2 " + at(cell, slot).key);
  }
  void set_series_factors(int cell, std::size_t slot, const Factors& factors) override {
    at(cell, slot).factors = factors;
    journal.push_back("factors " + at(cell, slot).key);
  }
  void set_series_kind(int cell, std::size_t slot, SeriesKind kind) override {
    at(cell, slot).kind = kind;
    journal.push_back("kind " + at(cell, slot).key);
  }
  void content_changed(int) override { ++content_notifications; }
  void wake() override {}
  void drop_sidebar_files(const std::shared_ptr<gui::Item>&) override { ++file_drops; }
  std::shared_ptr<commands::HistoryHost> history_host() const override {
    return std::const_pointer_cast<FakeTab>(shared_from_this());
  }
  std::optional<Record> record() const override { return bound; }

  PlottedSeries& add_series(int cell, std::string key, SeriesKind kind = SeriesKind::line,
                            bool y2 = false, Factors factors = {}) {
    auto& list = cell_series.at(static_cast<std::size_t>(cell));
    list.push_back({std::move(key), kind, y2, factors});
    return list.back();
  }
  PlottedSeries& at(int cell, std::size_t slot) {
    return cell_series.at(static_cast<std::size_t>(cell)).at(slot);
  }
  void set_grid(int r, int c) {
    rows_ = r;
    cols_ = c;
  }

  std::vector<std::shared_ptr<plot::Plot>> cells;
  std::vector<std::vector<PlottedSeries>> cell_series;
  std::vector<std::pair<int, int>> grid_calls;  // (rows or 0, cols or 0)
  std::vector<std::string> journal;
  std::string failing_key;
  int content_notifications = 0;
  int file_drops = 0;
  std::optional<Record> bound;  // the tab's record in a live document; none: it keeps its own

 private:
  int rows_ = 1;
  int cols_ = 1;
};

}  // namespace trazzo::templates::test
