#pragma once
// A plot tab's record in a live document as the template code sees it: its grid, cells and
// series are the record's, and every change a template makes to them is an edit of the model.
// What only the window holds (a cell's axis ends and locks) goes to the plot that shows the cell
// (TemplateViewServices), or to a stand-in plot of the cell where no window shows it. The tab's
// template state follows its record while the object lives. UI thread.

#include <functional>
#include <map>
#include <memory>

#include "core/event_bus.hpp"
#include "core/hooks.hpp"
#include "document/fwd.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates {

// What follows in the records when a template edits them, which the plots' side decides; set by
// the app, and none for a document whose records change alone.
struct TemplateRecordServices {
  // After a template drew the series `series` of `model` as another type: the records that hang
  // on its type follow (the analysis module of its cell, which reads no scatter, takes another).
  std::function<void(document::Model& model, document::Id series)> series_retyped;
};
// Every hook above, for the wiring test; a hook added to TemplateRecordServices goes here too.
constexpr auto hooks_of(std::type_identity<TemplateRecordServices>) {
  return std::tuple{core::hook("series_retyped", &TemplateRecordServices::series_retyped)};
}

class RecordTab final : public TemplateTab {
 public:
  // UnknownRecord when the model holds no tab `tab`.
  RecordTab(document::Model& model, document::Id tab);

  int rows() const override;
  int cols() const override;
  void change_subplot_count(std::optional<int> rows, std::optional<int> cols) override;
  int cell_count() const override;
  plot::Plot& cell(int index) override;
  void set_cell_title(int index, std::string title) override;
  void set_cell_axis_label(int index, plot::AxisSlot axis, std::string text) override;
  std::vector<PlottedSeries> series(int cell) const override;
  void set_series_y2(int cell, std::size_t slot, bool y2) override;
  void set_series_colour(int cell, std::size_t slot,
                         const std::optional<std::string>& colour) override;
  void set_series_factors(int cell, std::size_t slot, const TransformValues& factors) override;
  void set_series_kind(int cell, std::size_t slot, SeriesType kind) override;
  void content_changed(int cell) override;
  void wake() override;
  // A record takes no drop: files are dropped on the window's tab.
  void drop_sidebar_files(const std::shared_ptr<gui::Item>& dragged) override;
  commands::TabUid history_tab() const override { return commands::no_tab; }
  std::optional<Record> record() const override { return Record{model_, uid_}; }

 private:
  const document::Grid& grid() const;
  const document::Cell& cell_record(int index) const;
  document::Id series_uid(int cell, std::size_t slot) const;

  document::Model* model_;
  document::Id uid_;
  // The stand-ins of cells no window shows, by cell uid.
  std::map<document::Id, std::shared_ptr<plot::Plot>> stand_ins_;
  core::Subscription shown_;
};

}  // namespace trazzo::templates
