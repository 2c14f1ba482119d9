#include "app/equation_wiring.hpp"

#include <algorithm>
#include <set>

#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/equation_dialog.hpp"
#include "sidebar/services.hpp"

namespace trazzo::app {

namespace {

struct PlottedLine {
  std::weak_ptr<gui::Item> item;
  plotting::SeriesDrawDataPtr draw_data;
  std::string column;  // of the file, which the line's record reads
  std::weak_ptr<plotting::PlotCell> cell;
  std::weak_ptr<plotting::PlotTab> tab;
  std::string label;
  plotting::TransformValues factors;  // of the line's record
  data::DatasetPtr frame;
  // Built off the UI thread.
  plotting::XYPtr untransformed;
  plotting::BuiltPyramid built;
  plotting::XYPtr preview;  // drawn until the tab's downsampling pass gives the detail
  double xmin = 0, xmax = 0;
};

// The lines of the file's wanted columns that have a data source ready (UI thread).
std::vector<PlottedLine> find_lines(
    const gui::TabBar& book_bar, const sidebar::FileWidget& file,
    const std::set<std::string>& wanted,
    const std::optional<std::pair<std::string, std::string>>& renamed) {
  std::vector<PlottedLine> lines;
  for (const auto& tab : plotting::bound_plot_tabs(&book_bar))
    for (const auto& cell : std::vector(tab->plot_list()))
      for (const auto& child : std::vector(cell->children())) {
        if (!plotting::is_series_item(*child)) continue;
        auto draw_data = plotting::draw_data_of(*child);
        const auto& line = static_cast<const plot::PlotSeries&>(*child);
        if (!draw_data || !file.has_record() || plotting::series_file(line) != file.record_uid())
          continue;
        if (renamed && plotting::series_column(line) == renamed->first)
          plotting::read_series_column(line, renamed->second);
        std::string column = plotting::series_column(line);
        if (!wanted.contains(column)) continue;
        auto frame = sidebar::line_frame(file, column);
        if (!frame) continue;
        lines.push_back({child,
                         draw_data,
                         std::move(column),
                         cell,
                         tab,
                         child->label(),
                         plotting::series_transforms(line),
                         std::move(frame),
                         nullptr,
                         {},
                         nullptr,
                         0,
                         0});
      }
  return lines;
}

// The line's new data, untransformed and as drawn after its transform, with its pyramid.
void build_line(PlottedLine& line) {
  const data::ColumnPtr x = line.frame->column_ptr(data::index_column_name);
  const data::ColumnPtr y = line.frame->column_ptr(line.column);
  std::vector<float> ys;
  if (y->type() == data::DataType::Float32) {
    ys.assign(y->float32().begin(), y->float32().end());
  } else {
    ys.assign(y->float64().begin(), y->float64().end());
  }
  for (std::size_t i = 0; i < ys.size(); ++i)
    if (!y->is_valid(i)) ys[i] = std::numeric_limits<float>::quiet_NaN();
  const auto xs = x->float64();
  line.untransformed = data::downsample::make_xy(xs, ys);
  const plotting::TransformValues& f = line.factors;
  if (f.is_identity()) {
    line.built = plotting::build_series_pyramid(xs, ys);
  } else {
    std::vector<double> tx(xs.begin(), xs.end());
    for (double& v : tx) v = v * f.x_mult / f.x_div + f.x_add;
    for (float& v : ys) v = static_cast<float>(v * f.y_mult / f.y_div + f.y_add);
    line.built = plotting::build_series_pyramid(tx, ys);
  }
  line.preview = plotting::preview_of(line.built.normal_series);
  const auto drawn = line.built.normal_series->x();
  line.xmin = drawn.empty() ? 0 : *std::min_element(drawn.begin(), drawn.end());
  line.xmax = drawn.empty() ? 0 : *std::max_element(drawn.begin(), drawn.end());
}

}  // namespace

void refresh_plotted(const std::weak_ptr<gui::TabBar>& book_bar,
                     const std::shared_ptr<sidebar::FileWidget>& file,
                     const std::vector<std::string>& columns,
                     const std::optional<std::pair<std::string, std::string>>& renamed) {
  const std::set<std::string> wanted(columns.begin(), columns.end());
  if (wanted.empty()) return;
  auto lines =
      gui::ui::call(
          [&] {
            auto bar = book_bar.lock();
            return bar ? find_lines(*bar, *file, wanted, renamed) : std::vector<PlottedLine>{};
          },
          "equation_find_lines")
          .get();
  std::erase_if(lines, [](PlottedLine& line) {
    try {
      build_line(line);
      return false;
    } catch (const std::exception& e) {
      core::error_logger().error("Refreshing plotted '{}' failed: {}", line.label, e.what());
      return true;
    }
  });
  if (lines.empty()) return;
  gui::ui::call(
      [&] {
        // A cell that showed its fit on a Y axis follows the new values there; what the user
        // zoomed or panned stays.
        std::vector<std::pair<std::shared_ptr<plotting::PlotCell>, plotting::YAxes>> y_fits;
        for (const auto& line : lines)
          if (auto cell = line.cell.lock();
              cell &&
              std::ranges::none_of(y_fits, [&](const auto& fit) { return fit.first == cell; }))
            y_fits.emplace_back(cell, plotting::y_axes_showing_fit(*cell));
        std::vector<std::shared_ptr<plotting::PlotCell>> touched;
        std::vector<std::shared_ptr<plotting::PlotTab>> tabs;
        for (const auto& line : lines) {
          auto item = line.item.lock();
          auto cell = line.cell.lock();
          auto tab = line.tab.lock();
          if (!item || !cell || !tab) continue;
          auto& draw_data = *line.draw_data;
          draw_data.set_df(line.frame);
          draw_data.set_original_untransformed(line.untransformed);
          draw_data.set_normal_series(line.built.normal_series);
          draw_data.set_pyramid(line.built.pyramid);
          draw_data.data_xmin = line.xmin;
          draw_data.data_xmax = line.xmax;
          draw_data.downsample->level_cache.clear();
          if (auto* series = dynamic_cast<plot::PlotSeries*>(item.get()))
            plotting::set_series_data(*series, line.preview);
          plotting::raster::LineRaster::instance().invalidate(*cell);
          if (const auto* series = dynamic_cast<const plot::PlotSeries*>(item.get()))
            plotting::update_confidence_bands_for_series(*tab, *series);
          if (std::find(touched.begin(), touched.end(), cell) == touched.end())
            touched.push_back(cell);
          if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end()) tabs.push_back(tab);
        }
        for (const auto& [cell, axes] : y_fits)
          if (std::ranges::find(touched, cell) != touched.end()) plotting::fit_y_axes(*cell, axes);
        for (const auto& tab : tabs) {
          try {
            plotting::force_downsample(*tab);
          } catch (const std::exception& e) {
            core::debug_logger().debug("force_downsample after equation edit: {}", e.what());
          }
        }
        for (const auto& cell : touched) {
          try {
            plotting::notify_content_changed(*cell);
          } catch (const std::exception& e) {
            core::error_logger().error("Live recompute failed: {}", e.what());
          }
        }
        gui::ui::wake();
      },
      "equation_refresh_lines")
      .get();
}

void wire_equation_channels(const gui::Appearance& appearance,
                            std::weak_ptr<gui::TabBar> book_bar) {
  core::app().services<sidebar::SidebarServices>().theme_color =
      [&appearance](std::string_view role) { return appearance.color(role); };
  core::app().services<sidebar::EquationServices>().refresh_plotted =
      [book_bar](const std::shared_ptr<sidebar::FileWidget>& file,
                 const std::vector<std::string>& columns,
                 const sidebar::EquationServices::Renamed& renamed) {
        refresh_plotted(book_bar, file, columns, renamed);
      };
}

}  // namespace trazzo::app
