#pragma once
// A plot tab for template tests: 15 headless plots as cells, series as plain records, and a
// journal of the engine operations the template code asked for.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/app_context.hpp"
#include "document/model.hpp"
#include "plot/plot_item.hpp"
#include "templates/record_tab.hpp"
#include "templates/template_binding.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates::test {

class FakeTab : public TemplateTab, public std::enable_shared_from_this<FakeTab> {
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
  void set_series_colour(int cell, std::size_t slot,
                         const std::optional<std::string>& colour) override {
    at(cell, slot).colour = colour;
    journal.push_back("colour " + at(cell, slot).key);
  }
  void set_series_y2(int cell, std::size_t slot, bool y2) override {
    if (failing_key == at(cell, slot).key) throw std::runtime_error("axis refused");
    at(cell, slot).y2 = y2;
    journal.push_back("y2 " + at(cell, slot).key);
  }
  void set_series_factors(int cell, std::size_t slot, const TransformValues& factors) override {
    at(cell, slot).factors = factors;
    journal.push_back("factors " + at(cell, slot).key);
  }
  void set_series_kind(int cell, std::size_t slot, SeriesType kind) override {
    at(cell, slot).kind = kind;
    journal.push_back("kind " + at(cell, slot).key);
  }
  void content_changed(int) override { ++content_notifications; }
  void wake() override {}
  void drop_sidebar_files(const std::shared_ptr<gui::Item>&) override { ++file_drops; }
  commands::TabUid history_tab() const override { return bound ? bound->uid : commands::no_tab; }
  std::optional<Record> record() const override { return bound; }

  PlottedSeries& add_series(int cell, std::string key, SeriesType kind = SeriesType::Line,
                            bool y2 = false, TransformValues factors = {}) {
    auto& list = cell_series.at(static_cast<std::size_t>(cell));
    list.push_back({std::move(key), kind, y2, factors, {}});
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

// A FakeTab shown from a tab record of a live document while the object lives, as the binder
// shows a window's tab: the record is made from what the fake holds (its grid, its cells' titles
// and labels, its series by key as their column, its template), and then the fake's grid,
// titles, labels, series shapes and template follow the record. Its cells are the plots that
// show the cell records, on which the template commands set axis ends and locks.
class ShownFromRecord {
 public:
  ShownFromRecord(FakeTab& tab, document::Model& model)
      : tab_(tab), model_(model), view_before_(view()) {
    document::Tab record;
    record.grid.emplace().rows = tab.rows();
    record.grid->cols = tab.cols();
    uid_ = model.add_tab(model.add_book({}), std::move(record));
    for (int index = 0; index < tab.cell_count(); ++index) {
      document::Cell cell;
      cell.index = index;
      cell.title = tab.cell(index).label();
      cell.x_axis_label = tab.cell(index).axis(plot::AxisSlot::X1).label;
      cell.y_axis_label = tab.cell(index).axis(plot::AxisSlot::Y1).label;
      cell.y_axis2_label = tab.cell(index).axis(plot::AxisSlot::Y2).label;
      for (const PlottedSeries& plotted : tab.series(index)) {
        document::Series series;
        series.label = plotted.key;
        series.column = plotted.key;
        series.series_type = plotted.kind;
        series.y_axis2 = plotted.y2;
        series.transforms = plotted.factors;
        cell.series.push_back(std::move(series));
      }
      cells_.push_back(model.add_cell(uid_, std::move(cell)));
    }
    write_template(model, uid_, tab.current_template, tab.state);
    tab.bound = TemplateTab::Record{&model, uid_};
    shown_ = model.subscribe([this](const document::Change& change) { show(change); });
    view().shown_cell = [this](document::Id cell) -> plot::Plot* {
      const auto at = std::find(cells_.begin(), cells_.end(), cell);
      return at == cells_.end() ? nullptr : &tab_.cell(static_cast<int>(at - cells_.begin()));
    };
  }
  ~ShownFromRecord() {
    view() = view_before_;
    tab_.bound.reset();
    // The tab's record goes with the model, and its history with it.
    commands::bus().drop_histories([this](commands::TabUid tab) { return tab == uid_; });
  }
  ShownFromRecord(const ShownFromRecord&) = delete;
  ShownFromRecord& operator=(const ShownFromRecord&) = delete;

 private:
  static TemplateViewServices& view() { return core::app().services<TemplateViewServices>(); }

  int index_of(document::Id cell) const {
    return static_cast<int>(std::find(cells_.begin(), cells_.end(), cell) - cells_.begin());
  }
  void show_series(document::Id cell, document::Id uid) {
    const auto& list = model_.cell(cell).series;
    const auto at =
        std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.uid == uid; });
    PlottedSeries& shown = tab_.at(index_of(cell), static_cast<std::size_t>(at - list.begin()));
    shown.kind = at->series_type;
    shown.y2 = at->y_axis2;
    shown.factors = at->transforms.value_or(TransformValues{});
  }
  void show(const document::Change& change) {
    if (std::holds_alternative<document::GridResized>(change)) {
      const document::Grid& grid = *model_.tab(uid_).grid;
      tab_.set_grid(grid.rows, grid.cols);
    } else if (const auto* titled = std::get_if<document::TitleChanged>(&change)) {
      tab_.cell(index_of(titled->cell)).set_label(document::title_of(model_.cell(titled->cell)));
    } else if (const auto* labelled = std::get_if<document::AxisLabelChanged>(&change)) {
      const auto slot = labelled->axis == document::Axis::x    ? plot::AxisSlot::X1
                        : labelled->axis == document::Axis::y1 ? plot::AxisSlot::Y1
                                                               : plot::AxisSlot::Y2;
      tab_.cell(index_of(labelled->cell)).axis(slot).label =
          document::axis_label(model_.cell(labelled->cell), labelled->axis);
    } else if (const auto* axis = std::get_if<document::SeriesAxisChanged>(&change)) {
      show_series(axis->cell, axis->series);
    } else if (const auto* type = std::get_if<document::SeriesTypeChanged>(&change)) {
      show_series(type->cell, type->series);
    } else if (const auto* factors = std::get_if<document::SeriesTransformed>(&change)) {
      show_series(factors->cell, factors->series);
    } else if (std::holds_alternative<document::TemplateChanged>(change)) {
      show_template(tab_, model_.tab(uid_));
    } else if (std::holds_alternative<document::TemplateModifiedChanged>(change)) {
      show_template_modified(tab_, model_.tab(uid_));
    }
  }

  FakeTab& tab_;
  document::Model& model_;
  TemplateViewServices view_before_;
  document::Id uid_ = 0;
  std::vector<document::Id> cells_;
  core::Subscription shown_;
};

}  // namespace trazzo::templates::test
