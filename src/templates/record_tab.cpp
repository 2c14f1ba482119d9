#include "templates/record_tab.hpp"

#include <algorithm>

#include "commands/command.hpp"
#include "core/app_context.hpp"
#include "document/model.hpp"
#include "plot/record_axes.hpp"
#include "templates/template_binding.hpp"

namespace trazzo::templates {
namespace {

const TemplateViewServices& view() { return core::app().services<TemplateViewServices>(); }

}  // namespace

RecordTab::RecordTab(document::Model& model, document::Id tab) : model_(&model), uid_(tab) {
  show_template(*this, model.tab(tab));
  shown_ = model.subscribe([this](const document::Change& change) {
    if (const auto* e = std::get_if<document::TemplateChanged>(&change); e && e->tab == uid_)
      show_template(*this, model_->tab(uid_));
    else if (const auto* m = std::get_if<document::TemplateModifiedChanged>(&change);
             m && m->tab == uid_)
      show_template_modified(*this, model_->tab(uid_));
  });
}

const document::Grid& RecordTab::grid() const { return *model_->tab(uid_).grid; }

const document::Cell& RecordTab::cell_record(int index) const {
  const auto& cells = grid().plots;
  if (index < 0 || index >= static_cast<int>(cells.size()))
    throw commands::CommandError("The plot tab has no cell " + std::to_string(index));
  return cells[static_cast<std::size_t>(index)];
}

document::Id RecordTab::series_uid(int cell, std::size_t slot) const {
  return cell_record(cell).series.at(slot).uid;
}

int RecordTab::rows() const { return grid().rows; }
int RecordTab::cols() const { return grid().cols; }

void RecordTab::change_subplot_count(std::optional<int> rows, std::optional<int> cols) {
  model_->set_grid(uid_, std::clamp(rows.value_or(this->rows()), 1, document::max_grid_rows),
                   std::clamp(cols.value_or(this->cols()), 1, document::max_grid_cols));
}

int RecordTab::cell_count() const { return static_cast<int>(grid().plots.size()); }

plot::Plot& RecordTab::cell(int index) {
  const document::Id uid = cell_record(index).uid;
  if (view().shown_cell)
    if (plot::Plot* shown = view().shown_cell(uid)) return *shown;
  auto& stand_in = stand_ins_[uid];
  if (!stand_in) stand_in = std::make_shared<plot::Plot>();
  return *stand_in;
}

void RecordTab::set_cell_title(int index, std::string title) {
  model_->set_title(cell_record(index).uid, std::move(title));
}

void RecordTab::set_cell_axis_label(int index, plot::AxisSlot axis, std::string text) {
  model_->set_axis_label(cell_record(index).uid, plot::labelled_axis(axis), std::move(text));
}

std::vector<PlottedSeries> RecordTab::series(int cell) const {
  std::vector<PlottedSeries> list;
  for (const document::Series& record : cell_record(cell).series)
    list.push_back(
        {series_key(record.column.value_or(std::string()), document::display_name_of(record)),
         record.series_type, record.y_axis2, record.transforms.value_or(TransformValues{}),
         record.color});
  return list;
}

void RecordTab::set_series_y2(int cell, std::size_t slot, bool y2) {
  model_->set_series_y_axis(series_uid(cell, slot), y2);
}

void RecordTab::set_series_colour(int cell, std::size_t slot,
                                  const std::optional<std::string>& colour) {
  model_->set_series_color(series_uid(cell, slot), colour);
}

void RecordTab::set_series_factors(int cell, std::size_t slot, const TransformValues& factors) {
  model_->set_series_transform(series_uid(cell, slot), factors);
}

void RecordTab::set_series_kind(int cell, std::size_t slot, SeriesType kind) {
  const document::Id series = series_uid(cell, slot);
  model_->set_series_type(series, kind);
  if (const auto& retyped = core::app().services<TemplateRecordServices>().series_retyped)
    retyped(*model_, series);
}

void RecordTab::content_changed(int cell) {
  if (view().content_changed) view().content_changed(cell_record(cell).uid);
}

void RecordTab::wake() {
  if (view().redraw) view().redraw(uid_);
}

void RecordTab::drop_sidebar_files(const std::shared_ptr<gui::Item>&) {
  throw commands::CommandError("Files are dropped on a plot tab in the window");
}

}  // namespace trazzo::templates
