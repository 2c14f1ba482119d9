#include "plotting/annotations/annotation_io.hpp"

#include <algorithm>
#include <any>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "document/codec.hpp"
#include "document/model.hpp"
#include "plotting/annotations/annotation_kinds.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/annotations/markup_records.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

using document::live_document;

namespace {

// A number, or text that reads as one; `fallback` when absent.
double number(const Json& record, const char* key, double fallback) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    if (const auto value = core::parse_decimal<double>(it->get<std::string>())) return *value;
  }
  throw std::invalid_argument(std::string("could not convert ") + key + " to float: " + it->dump());
}

std::string text(const Json& record, const char* key, const std::string& fallback) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return fallback;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool flag(const Json& record, const char* key, bool fallback) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw std::invalid_argument(std::string(key) + " must be true or false");
  return it->get<bool>();
}

// The stored value of a key as the log shows it: null when absent.
std::string shown(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end()) return "None";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Screen pixels: a point larger than any screen is no point to drag.
constexpr double kLargestPointRadius = 1000.0;

// The size of a text point's record; none when it draws no point or none that fits a screen,
// which leaves the point its own.
std::optional<double> point_radius(const Json& record) {
  const double radius = number(record, "radius", 0.0);
  if (radius > 0 && radius <= kLargestPointRadius) return radius;
  return std::nullopt;
}

// A line's own colour, or the next of its kind's cycle among the cell's records.
plot::Rgba line_color(const Json& record, const document::Cell& cell, std::string_view kind) {
  const auto color = stored_color(record);
  return color ? *color : next_theme_color(cell, kind);
}

void show_line(LineAnnotation& line, double position, const Json& record) {
  if (const auto color = stored_color(record)) line.set_color(*color);
  line.set_position(position);
  line.show_intersections(flag(record, "show_intersections", true));
}

// Lines of the plain draggable kinds are read, never written.
constexpr double kDragLineThickness = -2.0;
// Pixels either way (negative: screen pixels): a line wider than this hides its plot.
constexpr double kLargestLineThickness = 100.0;

// A plain draggable line's width; its default for one no plot could show.
double drag_line_thickness(const Json& record) {
  const double thickness = number(record, "thickness", kDragLineThickness);
  return std::abs(thickness) <= kLargestLineThickness ? thickness : kDragLineThickness;
}

template <class Line>
void load_drag_line(plot::DrawInPlot& container, const Json& record, std::string_view type,
                    const char* axis) {
  auto line = container.add<Line>(number(record, axis, 0.0));
  if (const auto color = stored_color(record)) line->set_color(*color);
  line->set_thickness(drag_line_thickness(record));
  core::debug_logger().debug("Recreated {} at {}={}", type, axis, shown(record, axis));
}

// A plain draggable line's record as read, once its values read as its load reads them.
Json checked_drag_line(const Json& record, const char* axis) {
  number(record, axis, 0.0);
  number(record, "thickness", kDragLineThickness);
  return record;
}

// What an item made of a record carries (a kind's item, or a free label): the record's type,
// by which its kind's save, show and remove take the item as the type its load made.
struct KindMark {
  std::string_view type;
};

void mark(gui::Item& item, std::string_view type) { item.user_data = KindMark{type}; }

bool has_mark(const gui::Item& item, std::string_view type) {
  const auto* mark = std::any_cast<KindMark>(&item.user_data);
  return mark && mark->type == type;
}

// `item` as the T that the load of `type` made; null for an item of another kind.
template <class T>
T* marked(gui::Item& item, std::string_view type) {
  return has_mark(item, type) ? static_cast<T*>(&item) : nullptr;
}
template <class T>
const T* marked(const gui::Item& item, std::string_view type) {
  return has_mark(item, type) ? static_cast<const T*>(&item) : nullptr;
}

// A kind whose items are of type T: its load makes the item, which is marked as the kind's at
// once, and `finish_load` reads the rest of the record onto it, so that what a bad value stops
// is still the kind's item; its save, show and remove take that item as a T.
template <class T>
struct ItemKind {
  std::string_view type;
  std::function<Json(const T& item)> save;
  std::function<T&(plot::Plot& cell, plot::DrawInPlot& container, const Json& record)> load;
  std::function<void(T& item, const Json& record)> finish_load;
  std::function<Json(const Json& record, const document::Cell& cell)> normalise;
  std::function<bool(T& item, const Json& record)> show;
  std::function<void(T& item)> remove;
};

template <class T>
AnnotationKind kind_of_items(ItemKind<T> kind) {
  const std::string_view type = kind.type;
  return {type,
          [type, save = std::move(kind.save)](const gui::Item& item) -> std::optional<Json> {
            const T* typed = marked<T>(item, type);
            if (!typed) return std::nullopt;
            return save(*typed);
          },
          [type, load = std::move(kind.load), finish = std::move(kind.finish_load)](
              plot::Plot& cell, plot::DrawInPlot& container, const Json& record) {
            T& item = load(cell, container, record);
            mark(item, type);
            if (finish) finish(item, record);
          },
          std::move(kind.normalise),
          [type, show = std::move(kind.show)](gui::Item& item, const Json& record) {
            T* typed = marked<T>(item, type);
            return typed && show(*typed, record);
          },
          [type, remove = std::move(kind.remove)](gui::Item& item) {
            if (T* typed = marked<T>(item, type)) remove(*typed);
          }};
}

template <class T>
void remove_from_cell(T& item) {
  item.remove_from_cell();
}

}  // namespace

const std::vector<AnnotationKind>& annotation_kinds() {
  static const std::vector<AnnotationKind> kinds = {
      kind_of_items<DragPoint>(
          {"DragPoint",
           [](const DragPoint& point) {
             core::debug_logger().debug("Serialized DragPoint at ({}, {})", point.x(), point.y());
             return text_point_fields(point.x(), point.y(), point.text(), point.color(),
                                      point.radius());
           },
           [](plot::Plot& cell, plot::DrawInPlot& container, const Json& record) -> DragPoint& {
             return *container.add<DragPoint>(
                 &cell, number(record, "x", 0.0), number(record, "y", 0.0),
                 text(record, "text", "New Annotation"), stored_color(record));
           },
           [](DragPoint& point, const Json& record) {
             if (const auto radius = point_radius(record)) point.set_radius(*radius);
             core::debug_logger().debug("Recreated DragPoint at ({}, {})", shown(record, "x"),
                                        shown(record, "y"));
           },
           [](const Json& record, const document::Cell& cell) {
             Json fields =
                 new_text_point(cell, number(record, "x", 0.0), number(record, "y", 0.0),
                                text(record, "text", "New Annotation"), stored_color(record))
                     .fields;
             if (const auto radius = point_radius(record)) fields["radius"] = *radius;
             return fields;
           },
           [](DragPoint& point, const Json& record) {
             point.set_position(number(record, "x", 0.0), number(record, "y", 0.0));
             point.set_text(text(record, "text", "New Annotation"));
             if (const auto color = stored_color(record)) point.set_color(*color);
             if (const auto radius = point_radius(record)) point.set_radius(*radius);
             return true;
           },
           remove_from_cell<DragPoint>}),
      kind_of_items<HorizontalLineAnnotation>(
          {"HorizontalLineAnnotation",
           [](const HorizontalLineAnnotation& line) {
             core::debug_logger().debug("Serialized HorizontalLineAnnotation at y={}",
                                        line.y_position());
             return hline_fields(line.y_position(), line.color(), line.show_intersections(),
                                 line.y_axis());
           },
           [](plot::Plot& cell, plot::DrawInPlot& container,
              const Json& record) -> HorizontalLineAnnotation& {
             auto line = HorizontalLineAnnotation::create(
                 cell, container, number(record, "y_position", 0.0), text(record, "y_axis", "Y1"),
                 flag(record, "show_intersections", true), stored_color(record));
             core::debug_logger().debug("Recreated HorizontalLineAnnotation at y={}",
                                        shown(record, "y_position"));
             return *line;
           },
           {},
           [](const Json& record, const document::Cell& cell) {
             return hline_fields(number(record, "y_position", 0.0),
                                 line_color(record, cell, hline_kind),
                                 flag(record, "show_intersections", true),
                                 text(record, "y_axis", "Y1") == "Y2" ? "Y2" : "Y1");
           },
           [](HorizontalLineAnnotation& line, const Json& record) {
             if (text(record, "y_axis", "Y1") != line.y_axis()) return false;
             show_line(line, number(record, "y_position", 0.0), record);
             return true;
           },
           remove_from_cell<HorizontalLineAnnotation>}),
      kind_of_items<VerticalLineAnnotation>(
          {"VerticalLineAnnotation",
           [](const VerticalLineAnnotation& line) {
             core::debug_logger().debug("Serialized VerticalLineAnnotation at x={}",
                                        line.x_position());
             return vline_fields(line.x_position(), line.color(), line.show_intersections());
           },
           [](plot::Plot& cell, plot::DrawInPlot& container,
              const Json& record) -> VerticalLineAnnotation& {
             auto line = VerticalLineAnnotation::create(
                 cell, container, number(record, "x_position", 0.0),
                 flag(record, "show_intersections", true), stored_color(record));
             core::debug_logger().debug("Recreated VerticalLineAnnotation at x={}",
                                        shown(record, "x_position"));
             return *line;
           },
           {},
           [](const Json& record, const document::Cell& cell) {
             return vline_fields(number(record, "x_position", 0.0),
                                 line_color(record, cell, vline_kind),
                                 flag(record, "show_intersections", true));
           },
           [](VerticalLineAnnotation& line, const Json& record) {
             show_line(line, number(record, "x_position", 0.0), record);
             return true;
           },
           remove_from_cell<VerticalLineAnnotation>}),
      kind_of_items<LinkedVLine>(
          {"LinkedVLine",
           [](const LinkedVLine& line) {
             core::debug_logger().debug("Serialized LinkedVLine at x={}, line_id={}", line.x(),
                                        line.line_id());
             return linked_vline_fields(line.x(), line.line_id(), line.show_intersections());
           },
           [](plot::Plot&, plot::DrawInPlot& container, const Json& record) -> LinkedVLine& {
             const std::string id = text(record, "shared_line_id", "");
             // Later new groups must not take a restored group's id.
             LinkedVLine::note_line_id(id);
             auto line = LinkedVLine::create(container, number(record, "x_position", 0.0), id,
                                             flag(record, "show_intersections", true));
             core::debug_logger().debug("Recreated LinkedVLine at x={}, line_id={}",
                                        shown(record, "x_position"),
                                        shown(record, "shared_line_id"));
             return *line;
           },
           {},
           [](const Json& record, const document::Cell&) {
             const double x = number(record, "x_position", 0.0);
             const bool show_intersections = flag(record, "show_intersections", true);
             // A line of no group is a group of its own, as its item would be.
             std::string id = text(record, "shared_line_id", "");
             if (id.empty()) id = LinkedVLine::next_line_id();
             return linked_vline_fields(x, id, show_intersections);
           },
           [](LinkedVLine& line, const Json& record) {
             if (text(record, "shared_line_id", "") != line.line_id()) return false;
             // Each copy of the group has its record: this copy alone follows its own.
             line.sync_x_position(number(record, "x_position", 0.0));
             line.show_intersections(flag(record, "show_intersections", true));
             if (line.show_intersections()) line.update_intersections();
             return true;
           },
           [](LinkedVLine& line) { line.delete_single(); }}),
      {"DragHLine",
       {},
       [](plot::Plot&, plot::DrawInPlot& container, const Json& record) {
         load_drag_line<DragHLine>(container, record, "DragHLine", "y");
       },
       [](const Json& record, const document::Cell&) { return checked_drag_line(record, "y"); }},
      {"DragVLine",
       {},
       [](plot::Plot&, plot::DrawInPlot& container, const Json& record) {
         load_drag_line<DragVLine>(container, record, "DragVLine", "x");
       },
       [](const Json& record, const document::Cell&) { return checked_drag_line(record, "x"); }},
  };
  return kinds;
}

namespace {

const AnnotationKind* kind_of(std::string_view type) {
  for (const auto& kind : annotation_kinds())
    if (kind.type == type) return &kind;
  return nullptr;
}

// The kind's item in what make_markup_item made; null for an empty container.
gui::Item* item_in(gui::Item& made) {
  return made.children().empty() ? nullptr : made.children().front().get();
}

void check_mapping(const document::Markup& item) {
  if (!item.as_read.is_null() && !item.as_read.is_object())
    throw std::invalid_argument("an annotation record must be a mapping");
}

// Makes the item of one record into `made`: what its kind made of it before a bad value
// raised stays there.
void make_into(PlotCell& cell, const document::Markup& item, std::shared_ptr<gui::Item>& made) {
  check_mapping(item);
  const Json& record = item.fields;
  if (item.kind == free_label_kind) {
    auto label = cell.add<plot::PlotAnnotation>(text(record, "text", ""));
    made = label;
    mark(*label, free_label_kind);
    label->set_x(number(record, "x", 0.0));
    label->set_y(number(record, "y", 0.0));
    label->set_offset({10, 10});
    core::debug_logger().debug("Recreated PlotAnnotation at ({}, {}): {}", shown(record, "x"),
                               shown(record, "y"), shown(record, "text"));
    return;
  }
  // A record of a kind this program does not know still gets its (empty) container.
  auto container = add_markup_container(cell);
  made = container;
  if (const auto* kind = kind_of(item.kind)) kind->load(cell, *container, record);
}

}  // namespace

std::shared_ptr<gui::Item> make_markup_item(PlotCell& cell, const document::Markup& item) {
  std::shared_ptr<gui::Item> made;
  try {
    make_into(cell, item, made);
  } catch (...) {
    if (made) remove_markup_item(*made, item.kind);
    throw;
  }
  return made;
}

std::shared_ptr<gui::Item> show_markup_item(PlotCell& cell, gui::Item& made,
                                            const document::Markup& item) {
  if (auto* label = marked<plot::PlotAnnotation>(made, free_label_kind)) {
    label->set_x(number(item.fields, "x", 0.0));
    label->set_y(number(item.fields, "y", 0.0));
    label->set_label(text(item.fields, "text", ""));
    thaw(cell);
    return label->shared_from_this();
  }
  const auto* kind = kind_of(item.kind);
  if (auto* shown_item = item_in(made); kind && kind->show && shown_item)
    if (kind->show(*shown_item, item.fields)) return made.shared_from_this();
  remove_markup_item(made, item.kind);
  return make_markup_item(cell, item);
}

void remove_markup_item(gui::Item& made, std::string_view type) {
  const auto keep = made.shared_from_this();
  const auto* kind = kind_of(type);
  if (auto* removed = item_in(made); kind && kind->remove && removed) kind->remove(*removed);
  // The kind's removal takes an emptied container with it; what it leaves goes now.
  if (made.parent()) made.remove();
}

namespace {

// What a record a loaded cell holds makes in it; for one its kind cannot use, why.
struct HeldMarkupItem {
  std::shared_ptr<gui::Item> made;
  std::string why;  // empty: the record is shown as it is held
};

// A record its kind cannot use, as show_new_markup shows it.
HeldMarkupItem make_bad_record(PlotCell& cell, const document::Markup& record,
                               std::string refused) {
  HeldMarkupItem held{nullptr, refused};
  try {
    make_into(cell, record, held.made);
  } catch (const std::exception& e) {
    refused = e.what();
  }
  core::error_logger().error("Failed to recreate annotations: {}", refused);
  return held;
}

}  // namespace

document::Markup normalised_markup(const document::Markup& saved, const document::Cell& cell) {
  check_mapping(saved);
  document::Markup record = saved;
  // A tab copy rebuilds the records of the tab it copies: each copy is a record of its own.
  record.uid = document::new_id();
  if (saved.kind == free_label_kind) {
    record.fields =
        free_label_fields(number(saved.fields, "x", 0.0), number(saved.fields, "y", 0.0),
                          text(saved.fields, "text", ""));
  } else if (const auto* kind = kind_of(saved.kind); kind && kind->normalise) {
    record.fields = kind->normalise(saved.fields, cell);
    if (!kind->save) return record;
  } else {
    return record;
  }
  record.as_read = nullptr;
  return record;
}

std::vector<document::Markup> loaded_markup(const std::vector<document::Markup>& records,
                                            const document::Cell& cell) {
  // Each record is normalised in a cell holding the records before it.
  document::Cell held = cell;
  held.markup.clear();
  for (const document::Markup& saved : records) {
    try {
      held.markup.push_back(normalised_markup(saved, held));
    } catch (const std::exception&) {
      // Kept as read: its kind says why when the record is shown.
      document::Markup kept = saved;
      kept.uid = document::new_id();
      if (kept.as_read.is_null()) kept.as_read = document::to_json(saved);
      held.markup.push_back(std::move(kept));
    }
  }
  return std::move(held.markup);
}

std::optional<std::string> unusable_markup(const document::Markup& record,
                                           const document::Cell& cell) {
  if (record.as_read.is_null()) return std::nullopt;
  try {
    normalised_markup(record, cell);
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

std::string show_new_markup(PlotCell& cell, document::Id markup) {
  const document::Markup& record = live_document().markup(markup);
  HeldMarkupItem held;
  if (auto why = unusable_markup(record, live_document().cell(cell.record_uid())))
    held = make_bad_record(cell, record, std::move(*why));
  else
    held.made = make_markup_item(cell, record);
  if (held.made) shown_markup_items()[markup] = {std::move(held.made), record.kind};
  return std::move(held.why);
}

namespace {

// Shows a record the cell's record holds, as a loaded cell's: nothing when something shows it
// already; a record its kind cannot rebuild is logged and shows nothing.
std::string show_held_markup(PlotCell& cell, document::Id markup) {
  if (bound_markup(markup)) return {};
  try {
    return show_new_markup(cell, markup);
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to recreate annotations: {}", e.what());
    return {};
  }
}

}  // namespace

CellRecordCodec annotation_record_codec() {
  return {[](PlotCell& cell, TabRebuild& tab) {
    const document::Cell& record = live_document().cell(cell.record_uid());
    const int index = record.index;
    std::vector<document::Id> held;
    for (const document::Markup& markup : record.markup) held.push_back(markup.uid);
    if (held.empty()) return;
    // Markup adds no series: its lines are rebuilt in numbers.
    const ManyLineUpdates updates(cell);
    for (std::size_t i = 0; i < held.size(); ++i)
      if (const auto why = show_held_markup(cell, held[i]); !why.empty())
        tab.not_rebuilt(index, fmt::format("annotation {} ({})", i + 1, why));
    core::debug_logger().debug("Recreated {} annotations", held.size());
  }};
}

}  // namespace trazzo::plotting
