#include "plotting/commands/annotations.hpp"

#include "commands/bus.hpp"
#include "core/strings.hpp"
#include "document/model.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/annotations/markup_records.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series_engine.hpp"

namespace trazzo::plotting {

using document::live_document;

namespace {

using commands::CommandError;
using commands::ItemId;

plot::Rgba to_plot_rgba(const gui::Rgba& c) { return {c[0], c[1], c[2], c[3]}; }

// The theme role of a window line by its settings key.
std::string analysis_role(std::string_view key) {
  const auto* line = find_window_line(key);
  return std::string(line ? line->color_role : "markup_default");
}

}  // namespace

// ---- common ----

namespace {

// The cells of the tab that holds `cell`, in its order.
std::vector<document::Id> cells_of_tab(const document::Model& model, document::Id cell) {
  std::vector<document::Id> out;
  for (const auto& c : model.tab(model.tab_of_cell(cell)).grid->plots) out.push_back(c.uid);
  return out;
}

std::string group_of(const document::Json& fields) {
  return fields.value("shared_line_id", std::string());
}

double number_at(const document::Json& fields, const char* key) {
  const auto it = fields.find(key);
  return it != fields.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

AnnotationCommand::AnnotationCommand(document::Model& model, document::Id cell, document::Id markup)
    : model_(&model), cell_(cell), markup_(markup) {}

template <class Edit>
auto AnnotationCommand::on_record(const char* gone, Edit&& edit) const -> decltype(edit()) {
  try {
    return edit();
  } catch (const document::UnknownRecord& e) {
    throw CommandError(
        e.kind() == document::UnknownRecord::Kind::markup ? gone : "The plot no longer exists");
  }
}

const document::Json* AnnotationCommand::fields() const {
  if (!markup_ || !model().holds_markup(markup_)) return nullptr;
  return &model().markup(markup_).fields;
}

const document::Json* AnnotationCommand::edited_fields(const char* gone) {
  const auto* now = fields();
  if (!now && !ran_) throw CommandError(gone);
  ran_ = true;
  return now;
}

std::any AnnotationCommand::add(document::Markup record) {
  if (markup_) record.uid = markup_;
  markup_ = record.uid;
  on_record("", [&] { model().add_markup(cell_, std::move(record)); });
  return markup_;
}

void AnnotationCommand::remove() {
  if (model().holds_markup(markup_)) model().remove_markup(markup_);
}

// Each call starts a new group, its records under the uids of the call before.
std::any AnnotationCommand::add_group(double x, std::vector<document::Id>& copies) {
  const auto cells = on_record("", [&] { return cells_of_tab(model(), cell_); });
  const std::string line_id = LinkedVLine::next_line_id();
  std::any made;
  std::size_t other = 0;
  for (const document::Id cell : cells) {
    document::Markup record{std::string(linked_vline_kind), linked_vline_fields(x, line_id)};
    if (cell == cell_) {
      made = add(std::move(record));
      continue;
    }
    if (other < copies.size()) {
      record.uid = copies[other];
    } else {
      copies.push_back(record.uid);
    }
    ++other;
    model().add_markup(cell, std::move(record));
  }
  return made;
}

void AnnotationCommand::remove_group(const std::vector<document::Id>& copies) {
  for (const document::Id copy : copies)
    if (model().holds_markup(copy)) model().remove_markup(copy);
  remove();
}

// ---- add ----

AddVLineCommand::AddVLineCommand(document::Model& model, document::Id cell, double x)
    : AnnotationCommand(model, cell), x_(x) {}

// Each do takes the colour a new line takes at that moment, under the first do's uid.
std::any AddVLineCommand::do_() {
  return add(on_record("", [&] { return new_vline(model().cell(cell_), x_); }));
}

void AddVLineCommand::undo() { remove(); }

AddHLineCommand::AddHLineCommand(document::Model& model, document::Id cell, double y,
                                 std::string y_axis)
    : AnnotationCommand(model, cell), y_(y), y_axis_(std::move(y_axis)) {}

std::any AddHLineCommand::do_() {
  return add(on_record("", [&] { return new_hline(model().cell(cell_), y_, y_axis_); }));
}

void AddHLineCommand::undo() { remove(); }

// ---- move ----

MoveLineAnnotationCommand::MoveLineAnnotationCommand(document::Model& model, document::Id markup,
                                                     const char* key, const char* gone,
                                                     double target, std::optional<double> prev)
    : AnnotationCommand(model, 0, markup), key_(key), gone_(gone), target_(target), prev_(prev) {}

void MoveLineAnnotationCommand::place(double at) {
  model().set_markup_fields(markup_, with_field(*fields(), key_, at));
}

// A line deleted through its own menu left no undo step: the moves recorded on it before
// have nothing to act on and pass, so that the history around them still replays.
std::any MoveLineAnnotationCommand::do_() {
  const auto* now = edited_fields(gone_);
  if (!now) return {};
  if (!prev_) prev_ = number_at(*now, key_);
  place(target_);
  return {};
}

void MoveLineAnnotationCommand::undo() {
  if (fields() && prev_) place(*prev_);
}

// ---- delete ----

DeleteVLineCommand::DeleteVLineCommand(document::Model& model, document::Id markup)
    : AnnotationCommand(model, 0, markup) {}

std::any DeleteVLineCommand::do_() {
  const auto* now = fields();
  if (!now) throw CommandError("The vertical line no longer exists");
  x_ = number_at(*now, "x_position");
  cell_ = model().cell_of_markup(markup_);
  remove();
  return {};
}

// The line comes back as a new line at its place, in the colour a new line takes.
void DeleteVLineCommand::undo() {
  add(on_record("", [&] { return new_vline(model().cell(cell_), x_); }));
}

DeleteHLineCommand::DeleteHLineCommand(document::Model& model, document::Id markup)
    : AnnotationCommand(model, 0, markup) {}

std::any DeleteHLineCommand::do_() {
  const auto* now = fields();
  if (!now) throw CommandError("The horizontal line no longer exists");
  y_ = number_at(*now, "y_position");
  y_axis_ = now->value("y_axis", std::string("Y1"));
  cell_ = model().cell_of_markup(markup_);
  remove();
  return {};
}

void DeleteHLineCommand::undo() {
  add(on_record("", [&] { return new_hline(model().cell(cell_), y_, y_axis_); }));
}

// ---- text annotations ----

AddTextAnnotationCommand::AddTextAnnotationCommand(document::Model& model, document::Id cell,
                                                   std::string text, double x, double y,
                                                   std::optional<plot::Rgba> color)
    : AnnotationCommand(model, cell), text_(std::move(text)), x_(x), y_(y), color_(color) {}

std::any AddTextAnnotationCommand::do_() {
  return add(
      on_record("", [&] { return new_text_point(model().cell(cell_), x_, y_, text_, color_); }));
}

void AddTextAnnotationCommand::undo() { remove(); }

MoveTextAnnotationCommand::MoveTextAnnotationCommand(document::Model& model, document::Id markup,
                                                     double x, double y,
                                                     std::optional<DragPoint::Position> prev)
    : AnnotationCommand(model, 0, markup), target_{x, y}, prev_(prev) {}

void MoveTextAnnotationCommand::place(DragPoint::Position at) {
  model().set_markup_fields(markup_,
                            with_field(with_field(*fields(), "x", at.first), "y", at.second));
}

// As for lines: a point deleted through its own menu leaves its earlier moves nothing to do.
std::any MoveTextAnnotationCommand::do_() {
  const auto* now = edited_fields("The text annotation no longer exists");
  if (!now) return {};
  if (!prev_) prev_ = DragPoint::Position{number_at(*now, "x"), number_at(*now, "y")};
  place(target_);
  return {};
}

void MoveTextAnnotationCommand::undo() {
  if (fields() && prev_) place(*prev_);
}

namespace {

std::string checked_text(const std::string& text) {
  std::string trimmed(core::trim(text));
  if (trimmed.empty()) throw CommandError("Annotation text cannot be empty");
  return trimmed;
}

}  // namespace

EditTextAnnotationCommand::EditTextAnnotationCommand(document::Model& model, document::Id markup,
                                                     const std::string& text)
    : AnnotationCommand(model, 0, markup), text_(checked_text(text)) {}

void EditTextAnnotationCommand::write(const std::string& text) {
  model().set_markup_fields(markup_, with_field(*fields(), "text", text));
}

std::any EditTextAnnotationCommand::do_() {
  const auto* now = edited_fields("The text annotation no longer exists");
  if (!now) return {};
  prev_ = now->value("text", std::string());
  write(text_);
  return {};
}

void EditTextAnnotationCommand::undo() {
  if (fields() && prev_) write(*prev_);
}

DeleteTextAnnotationCommand::DeleteTextAnnotationCommand(document::Model& model,
                                                         document::Id markup)
    : AnnotationCommand(model, 0, markup) {}

std::any DeleteTextAnnotationCommand::do_() {
  const auto* now = fields();
  if (!now) throw CommandError("The text annotation no longer exists");
  text_ = now->value("text", std::string());
  position_ = {number_at(*now, "x"), number_at(*now, "y")};
  color_ = stored_color(*now).value_or(color_);
  cell_ = model().cell_of_markup(markup_);
  remove();
  return {};
}

void DeleteTextAnnotationCommand::undo() {
  add(on_record("", [&] {
    return new_text_point(model().cell(cell_), position_.first, position_.second, text_, color_);
  }));
}

// ---- linked vertical lines ----

AddLinkedVLineCommand::AddLinkedVLineCommand(document::Model& model, document::Id cell, double x)
    : AnnotationCommand(model, cell), x_(x) {}

std::any AddLinkedVLineCommand::do_() { return add_group(x_, copies_); }

void AddLinkedVLineCommand::undo() { remove_group(copies_); }

MoveLinkedVLineCommand::MoveLinkedVLineCommand(document::Model& model, document::Id markup,
                                               double x, std::optional<double> prev)
    : AnnotationCommand(model, 0, markup), target_(x), prev_(prev) {}

void MoveLinkedVLineCommand::place(double at) {
  for (const document::Id copy : linked_copies(model(), group_of(*fields())))
    model().set_markup_fields(copy, with_field(model().markup(copy).fields, "x_position", at));
}

// A copy whose group is gone (deleted through its menu, or a removed copy of another cell
// that no redo forwards) moves nothing.
std::any MoveLinkedVLineCommand::do_() {
  const auto* now = edited_fields("The linked vertical line no longer exists");
  if (!now) return {};
  if (!prev_) prev_ = number_at(*now, "x_position");
  place(target_);
  return {};
}

void MoveLinkedVLineCommand::undo() {
  if (fields() && prev_) place(*prev_);
}

DeleteLinkedVLineCommand::DeleteLinkedVLineCommand(document::Model& model, document::Id markup)
    : AnnotationCommand(model, 0, markup) {}

std::any DeleteLinkedVLineCommand::do_() {
  const auto* now = fields();
  if (!now) throw CommandError("The linked vertical line no longer exists");
  x_ = number_at(*now, "x_position");
  cell_ = model().cell_of_markup(markup_);
  copies_.clear();
  for (const document::Id copy : linked_copies(model(), group_of(*now)))
    if (copy != markup_) copies_.push_back(copy);
  remove_group(copies_);
  return {};
}

// The line comes back as a new group in the cells of the tab, at its place, under the uids of
// the records it took out, which the commands around it name.
void DeleteLinkedVLineCommand::undo() { add_group(x_, copies_); }

// ---- wiring ----

document::Id tab_of_markup(document::Id markup) {
  auto& model = live_document();
  return model.tab_of_cell(model.cell_of_markup(markup));
}

void install_annotation_colors(const gui::Appearance& appearance) {
  auto& colors = core::app().services<MarkupColors>();
  const auto cycle = [appearance = &appearance](const char* key) {
    std::vector<plot::Rgba> out;
    for (const auto& c : appearance->current().cycle(key)) out.push_back(to_plot_rgba(c));
    return out;
  };
  colors.vline_colors = [cycle] { return cycle("vline_colors"); };
  colors.hline_colors = [cycle] { return cycle("hline_colors"); };
  colors.linked_vline_colors = [cycle] { return cycle("linked_vline_colors"); };
  colors.accent_colors = [cycle] { return cycle("accent_colors"); };
  colors.markup_default = [appearance = &appearance] {
    return to_plot_rgba(appearance->current().role("markup_default"));
  };
  colors.analysis_line = [appearance = &appearance](std::string_view key) {
    return to_plot_rgba(appearance->current().role(analysis_role(key)));
  };
  colors.analysis_line_active = [appearance = &appearance](std::string_view key) {
    return to_plot_rgba(appearance->current().role(analysis_role(key) + "_active"));
  };
  colors.role = [appearance = &appearance](std::string_view role) {
    return to_plot_rgba(appearance->current().role(role));
  };
}

}  // namespace trazzo::plotting
