#include "workspace/annotation_io.hpp"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/plot_widget.hpp"

namespace trazzo::workspace {
namespace {

using plotting::DragPoint;
using plotting::HorizontalLineAnnotation;
using plotting::LinkedVLine;
using plotting::VerticalLineAnnotation;

constexpr double kSamePlace = 0.001;

bool near(double a, double b) { return std::abs(a - b) < kSamePlace; }

// Whether a free text annotation stands where a markup item's own label would.
bool at_markup_place(const plot::PlotAnnotation& label, const plot::Plot& cell) {
  for (const auto& child : cell.children()) {
    if (!dynamic_cast<const plot::DrawInPlot*>(child.get())) continue;
    for (const auto& item : child->children()) {
      if (const auto* point = dynamic_cast<const DragPoint*>(item.get())) {
        if (near(label.x, point->x()) && near(label.y, point->y())) return true;
      } else if (const auto* linked = dynamic_cast<const LinkedVLine*>(item.get())) {
        if (near(label.x, linked->x())) return true;
      } else if (const auto* line = dynamic_cast<const VerticalLineAnnotation*>(item.get())) {
        if (near(label.x, line->x_position())) return true;
      } else if (const auto* hline = dynamic_cast<const HorizontalLineAnnotation*>(item.get())) {
        if (near(label.y, hline->y_position())) return true;
      }
    }
  }
  return false;
}

Json rgb(plot::Rgba c) { return Json::array({c.r, c.g, c.b}); }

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

std::optional<plot::Rgba> stored_color(const Json& record) {
  const auto it = record.find("color");
  if (it == record.end() || !it->is_array() || it->size() < 3) return std::nullopt;
  for (const auto& c : *it)
    if (!c.is_number()) return std::nullopt;
  return plot::Rgba{(*it)[0].get<int>(), (*it)[1].get<int>(), (*it)[2].get<int>(),
                    it->size() > 3 ? (*it)[3].get<int>() : 255};
}

}  // namespace

Json serialize_annotations(const plot::Plot& cell) {
  const auto& log = core::debug_logger();
  Json records = Json::array();
  // A cell's query window and its results text are not annotations.
  const auto* widget = dynamic_cast<const plotting::PlotWidget*>(&cell);
  const auto query_results = widget ? widget->query_annotation.lock() : nullptr;
  const auto query_window = widget ? widget->current_query_rect.lock() : nullptr;
  try {
    for (const auto& child : cell.children()) {
      const auto* label = dynamic_cast<const plot::PlotAnnotation*>(child.get());
      if (!label || label == query_results.get() || at_markup_place(*label, cell)) continue;
      records.push_back({{"type", "PlotAnnotation"}, {"x", label->x}, {"y", label->y}, {"text", label->label()}});
      log.debug("Serialized PlotAnnotation at ({}, {}): {}", label->x, label->y, label->label());
    }
    for (const auto& child : cell.children()) {
      if (!dynamic_cast<const plot::DrawInPlot*>(child.get()) || child == query_window) continue;
      for (const auto& item : child->children()) {
        if (const auto* point = dynamic_cast<const DragPoint*>(item.get())) {
          const auto c = point->color();
          records.push_back({{"type", "DragPoint"},
                             {"x", point->x()},
                             {"y", point->y()},
                             {"text", point->text()},
                             {"color", Json::array({c.r, c.g, c.b, c.a})},
                             {"radius", point->radius()}});
          log.debug("Serialized DragPoint at ({}, {})", point->x(), point->y());
        } else if (const auto* hline = dynamic_cast<const HorizontalLineAnnotation*>(item.get())) {
          records.push_back({{"type", "HorizontalLineAnnotation"},
                             {"y_position", hline->y_position()},
                             {"color", rgb(hline->color())},
                             {"show_intersections", hline->show_intersections()},
                             {"y_axis", hline->y_axis()}});
          log.debug("Serialized HorizontalLineAnnotation at y={}", hline->y_position());
        } else if (const auto* vline = dynamic_cast<const VerticalLineAnnotation*>(item.get())) {
          records.push_back({{"type", "VerticalLineAnnotation"},
                             {"x_position", vline->x_position()},
                             {"color", rgb(vline->color())},
                             {"show_intersections", vline->show_intersections()}});
          log.debug("Serialized VerticalLineAnnotation at x={}", vline->x_position());
        } else if (const auto* linked = dynamic_cast<const LinkedVLine*>(item.get())) {
          records.push_back({{"type", "LinkedVLine"},
                             {"x_position", linked->x()},
                             {"shared_line_id", linked->line_id()},
                             {"show_intersections", linked->show_intersections()}});
          log.debug("Serialized LinkedVLine at x={}, line_id={}", linked->x(), linked->line_id());
        }
      }
    }
    if (!records.empty()) log.debug("Serialized {} annotations", records.size());
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to serialize annotations: {}", e.what());
  }
  return records;
}

void recreate_annotations(plot::Plot& cell, const Json& records) {
  const auto& log = core::debug_logger();
  try {
    if (!records.is_array()) throw std::invalid_argument("annotations must be a list");
    for (const Json& record : records) {
      if (!record.is_object()) throw std::invalid_argument("an annotation record must be a mapping");
      const std::string type = text(record, "type", "");
      if (type == "PlotAnnotation") {
        auto label = cell.add<plot::PlotAnnotation>(text(record, "text", ""));
        label->x = number(record, "x", 0.0);
        label->y = number(record, "y", 0.0);
        label->offset = {10, 10};
        log.debug("Recreated PlotAnnotation at ({}, {}): {}", shown(record, "x"), shown(record, "y"),
                  shown(record, "text"));
        continue;
      }
      auto container = plotting::add_markup_container(cell);
      if (type == "DragPoint") {
        container->add<DragPoint>(&cell, number(record, "x", 0.0), number(record, "y", 0.0),
                                  text(record, "text", "New Annotation"));
        log.debug("Recreated DragPoint at ({}, {})", shown(record, "x"), shown(record, "y"));
      } else if (type == "DragHLine" || type == "DragVLine") {
        const bool vertical = type == "DragVLine";
        const double at = number(record, vertical ? "x" : "y", 0.0);
        std::shared_ptr<plotting::DragLine> line;
        if (vertical) {
          line = container->add<plotting::DragVLine>(at);
        } else {
          line = container->add<plotting::DragHLine>(at);
        }
        if (const auto color = stored_color(record)) line->set_color(*color);
        line->set_thickness(number(record, "thickness", -2.0));
        log.debug("Recreated {} at {}={}", type, vertical ? "x" : "y", shown(record, vertical ? "x" : "y"));
      } else if (type == "HorizontalLineAnnotation") {
        HorizontalLineAnnotation::create(cell, *container, number(record, "y_position", 0.0),
                                         text(record, "y_axis", "Y1"), flag(record, "show_intersections", true));
        log.debug("Recreated HorizontalLineAnnotation at y={}", shown(record, "y_position"));
      } else if (type == "VerticalLineAnnotation") {
        VerticalLineAnnotation::create(cell, *container, number(record, "x_position", 0.0),
                                       flag(record, "show_intersections", true));
        log.debug("Recreated VerticalLineAnnotation at x={}", shown(record, "x_position"));
      } else if (type == "LinkedVLine") {
        const std::string id = text(record, "shared_line_id", "");
        // Later new groups must not take a restored group's id.
        LinkedVLine::note_line_id(id);
        LinkedVLine::create(*container, number(record, "x_position", 0.0), id, flag(record, "show_intersections", true));
        log.debug("Recreated LinkedVLine at x={}, line_id={}", shown(record, "x_position"),
                  shown(record, "shared_line_id"));
      }
    }
    if (!records.empty()) log.debug("Recreated {} annotations", records.size());
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to recreate annotations: {}", e.what());
  }
}

}  // namespace trazzo::workspace
