#include "plotting/annotations/markup_fields.hpp"

#include <algorithm>
#include <cmath>

#include "document/model.hpp"
#include "plotting/annotations/markup.hpp"

namespace trazzo::plotting {

using document::Json;

Json vline_fields(double x, plot::Rgba color, bool show_intersections) {
  return Json{{"x_position", x},
              {"color", Json::array({color.r, color.g, color.b})},
              {"show_intersections", show_intersections}};
}

Json hline_fields(double y, plot::Rgba color, bool show_intersections, const std::string& y_axis) {
  return Json{{"y_position", y},
              {"color", Json::array({color.r, color.g, color.b})},
              {"show_intersections", show_intersections},
              {"y_axis", y_axis}};
}

Json text_point_fields(double x, double y, const std::string& text, plot::Rgba color,
                       double radius) {
  return Json{{"x", x},
              {"y", y},
              {"text", text},
              {"color", Json::array({color.r, color.g, color.b, color.a})},
              {"radius", radius}};
}

Json linked_vline_fields(double x, const std::string& line_id, bool show_intersections) {
  return Json{
      {"x_position", x}, {"shared_line_id", line_id}, {"show_intersections", show_intersections}};
}

Json free_label_fields(double x, double y, const std::string& text) {
  return Json{{"x", x}, {"y", y}, {"text", text}};
}

long count_of_kind(const document::Cell& cell, std::string_view kind) {
  return static_cast<long>(std::count_if(cell.markup.begin(), cell.markup.end(),
                                         [&](const auto& m) { return m.kind == kind; }));
}

plot::Rgba next_theme_color(const document::Cell& cell, std::string_view kind) {
  const auto cycle = kind == vline_kind   ? vline_colors()
                     : kind == hline_kind ? hline_colors()
                                          : accent_colors();
  return cycle_entry(cycle, count_of_kind(cell, kind));
}

document::Markup new_vline(const document::Cell& cell, double x) {
  return {std::string(vline_kind), vline_fields(x, next_theme_color(cell, vline_kind))};
}

document::Markup new_hline(const document::Cell& cell, double y, const std::string& y_axis) {
  return {std::string(hline_kind),
          hline_fields(y, next_theme_color(cell, hline_kind), true, y_axis == "Y2" ? "Y2" : "Y1")};
}

document::Markup new_text_point(const document::Cell& cell, double x, double y,
                                const std::string& text, std::optional<plot::Rgba> color) {
  return {std::string(text_point_kind),
          text_point_fields(x, y, text, color ? *color : next_theme_color(cell, text_point_kind))};
}

std::vector<document::Id> linked_copies(const document::Model& model, const std::string& line_id) {
  std::vector<document::Id> out;
  for (const auto& book : model.document().plot_books) {
    if (!book.plots) continue;
    for (const auto& tab : *book.plots) {
      if (!tab.grid) continue;
      for (const auto& cell : tab.grid->plots)
        for (const auto& m : cell.markup)
          if (m.kind == linked_vline_kind && m.fields.is_object() &&
              m.fields.value("shared_line_id", Json()) == line_id)
            out.push_back(m.uid);
    }
  }
  return out;
}

std::optional<plot::Rgba> stored_color(const Json& record) {
  const auto it = record.find("color");
  if (it == record.end() || !it->is_array() || it->size() < 3 || it->size() > 4)
    return std::nullopt;
  for (const auto& c : *it)
    if (!c.is_number() || !std::isfinite(c.get<double>())) return std::nullopt;
  const auto component = [&](std::size_t i) {
    return i < it->size() ? static_cast<int>(std::clamp((*it)[i].get<double>(), 0.0, 255.0)) : 255;
  };
  return plot::Rgba{component(0), component(1), component(2), component(3)};
}

Json with_field(Json fields, const char* key, Json value) {
  if (!fields.is_object()) fields = Json::object();
  fields[key] = std::move(value);
  return fields;
}

}  // namespace trazzo::plotting
