#include "plotting/menus/series_popup.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "commands/bus.hpp"
#include "core/app_context.hpp"
#include "core/strings.hpp"
#include "document/model.hpp"
#include "gui/containers.hpp"
#include "gui/menu.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/menus/transform_popup.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/legend_popup.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"
#include "plotting/series_engine.hpp"

namespace trazzo::plotting {
namespace {

// What every entry of one popup acts on. The entries outlive neither the item nor its tab,
// but a closed tab or a deleted item must not be reached through a stale entry.
struct PopupContext {
  std::weak_ptr<PlotTab> subplot;
  std::weak_ptr<plot::PlotSeries> line;

  // Builds and dispatches a command for the live series; `guarded` drops a refusal.
  template <class Make>
  void dispatch(Make make, bool guarded) const {
    auto tab = subplot.lock();
    auto series = line.lock();
    if (!tab || !series) return;
    try {
      commands::bus().dispatch(make(tab, *series));
    } catch (const commands::CommandError&) {
      if (!guarded) throw;
    }
  }

  // Dispatches the series command C on the live series' record, by uid, with `args`.
  template <class C, class... Args>
  void edit(bool guarded, const Args&... args) const {
    dispatch(
        [&](const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& series) {
          return tab_command<C>(tab->record_uid(), series_record_uid(series), args...);
        },
        guarded);
  }
};

void add_series_type_menu(gui::Item& line, const PopupContext& ctx) {
  auto menu = line.add<gui::Menu>("Change Series Type");
  const SeriesType current = series_type_of(line);
  for (const SeriesType type : {SeriesType::Line, SeriesType::Scatter, SeriesType::Stairs}) {
    auto entry = menu->add<gui::MenuItem>(std::string(series_type_display_name(type)));
    entry->check = true;
    entry->checked = type == current;
    entry->set_enabled(type != current);
    entry->hooks.callback.add([ctx, type](gui::Item&) {
      auto series = ctx.line.lock();
      if (!series || series_type_of(*series) == type) return;
      const std::string key(series_type_key(type));
      ctx.edit<ChangeSeriesTypeCommand>(false, key);
    });
  }
}

ImVec4 to_imvec4(const plot::Rgba& c) {
  return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
          static_cast<float>(c.b) / 255.0f, 1.0f};
}

plot::Rgba from_imvec4(const ImVec4& c) {
  const auto byte = [](float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return {byte(c.x), byte(c.y), byte(c.z), 255};
}

// "Colour...": the palette's colours to pick from, the palette's colour of the series' place
// back, and any colour picked or typed in.
void add_colour_menu(gui::Item& line, const PopupContext& ctx) {
  auto menu = line.add<gui::Menu>("Colour...");
  const auto pick = [ctx](std::optional<std::string> colour) {
    auto series = ctx.line.lock();
    if (!series) return;
    ctx.edit<SetSeriesColourCommand>(true, colour);
  };
  auto swatches = menu->add<gui::SameLine>();
  auto automatic = menu->add<gui::MenuItem>("Palette Colour");
  automatic->hooks.callback.add([pick](gui::Item&) { pick(std::nullopt); });
  menu->add<gui::Separator>("Custom");
  auto custom = menu->add<gui::ColorPicker>("##custom colour");
  custom->width = 200;
  custom->hooks.callback.add([pick](gui::Item& self) {
    pick(series_colour_text(from_imvec4(static_cast<gui::ColorPicker&>(self).value)));
  });
  // Made each time the menu opens: the theme's palette and the series' colour of that moment.
  menu->hooks.toggled_open.add([ctx, pick, swatches = swatches.get(), automatic = automatic.get(),
                                custom = custom.get()](gui::Item&) {
    auto series = ctx.line.lock();
    if (!series) return;
    swatches->clear_children();
    const auto& source = core::app().services<SeriesServices>().series_colors;
    const auto palette = source ? source() : std::vector<plot::Rgba>{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
      auto swatch =
          swatches->add<gui::ColorButton>(fmt::format("Colour {}", i + 1), to_imvec4(palette[i]));
      swatch->close_popup = true;
      swatch->hooks.callback.add(
          [pick, colour = series_colour_text(palette[i])](gui::Item&) { pick(colour); });
    }
    automatic->set_enabled(series_chosen_colour(*series).has_value());
    if (series->color) custom->value = to_imvec4(*series->color);
    gui::ui::wake();
  });
}

void add_move_menu(gui::Item& line, const PopupContext& ctx) {
  auto menu = line.add<gui::Menu>("Move Series");
  const auto reorder = [&](const char* label, int direction) {
    menu->add<gui::MenuItem>(label)->hooks.callback.add(
        [ctx, direction](gui::Item&) { ctx.edit<ReorderLineCommand>(true, direction); });
  };
  const auto to_end = [&](const char* label, bool to_top) {
    menu->add<gui::MenuItem>(label)->hooks.callback.add(
        [ctx, to_top](gui::Item&) { ctx.edit<MoveLineToEndCommand>(true, to_top); });
  };
  reorder("Up", -1);
  reorder("Down", 1);
  to_end("To Top", true);
  to_end("To Bottom", false);
  menu->add<gui::Separator>();
  auto to_plot = menu->add<gui::Menu>("To Plot");
  to_plot->hooks.toggled_open.add([ctx](gui::Item& self) {
    auto series = ctx.line.lock();
    auto tab = ctx.subplot.lock();
    if (!series || !tab) return;
    fill_move_targets(
        static_cast<gui::Menu&>(self), *series, *tab,
        [ctx](const std::shared_ptr<PlotCell>& cell, const std::shared_ptr<PlotTab>&) {
          ctx.edit<MoveLineCommand>(true, cell->record_uid());
        });
  });
}

std::string cell_entry_label(int index, int rows, const PlotCell& cell) {
  const auto at = grid_position(index, rows);
  std::string label = fmt::format("Subplot ({}, {})", at.row, at.col);
  const std::string title(core::trim(cell.display_label()));
  if (!title.empty()) label += " - " + title;
  return label;
}

// The entries of the popup of `line`, built when it is first opened.
void build_series_popup(PlotTab& subplot, plot::PlotSeries& line) {
  const PopupContext ctx{std::dynamic_pointer_cast<PlotTab>(subplot.shared_from_this()),
                         std::static_pointer_cast<plot::PlotSeries>(line.shared_from_this())};
  add_inline_rename(
      line, "##rename",
      [weak = ctx.line] {
        auto series = weak.lock();
        return series ? display_name_of(*series) : std::string();
      },
      [ctx](const std::string& name) { ctx.edit<RenameLineCommand>(false, name); });
  if (is_line_type(line)) {
    line.add<gui::MenuItem>("Add Confidence Band")->hooks.callback.add([ctx](gui::Item&) {
      ctx.dispatch(
          [](const auto& tab, auto& s) {
            return tab_command<AddConfidenceBandCommand>(tab->record_uid(), series_record_uid(s));
          },
          false);
    });
  }
  transforms::add_transform_controls(subplot, line);
  line.add<gui::Separator>();
  add_colour_menu(line, ctx);
  add_series_type_menu(line, ctx);
  line.add<gui::MenuItem>(y_axis_entry_label(is_on_y2(line)))
      ->hooks.callback.add([ctx](gui::Item&) {
        auto series = ctx.line.lock();
        if (!series) return;
        const bool secondary = !is_on_y2(*series);
        ctx.edit<SetLineYAxisCommand>(false, secondary);
      });
  add_move_menu(line, ctx);
  line.add<gui::Separator>();
  line.add<gui::MenuItem>("Hide Others")->hooks.callback.add([ctx](gui::Item&) {
    ctx.edit<HideOtherLinesCommand>(true, false);
  });
  line.add<gui::MenuItem>("Show All")->hooks.callback.add([ctx](gui::Item&) {
    ctx.edit<HideOtherLinesCommand>(true, true);
  });
  line.add<gui::Separator>();
  line.add<gui::MenuItem>("Delete Others")->hooks.callback.add([ctx](gui::Item&) {
    ctx.edit<DeleteOtherLinesCommand>(true);
  });
  line.add<gui::MenuItem>("Delete")->hooks.callback.add(
      [ctx](gui::Item&) { ctx.edit<DeleteLineCommand>(false); });
}

}  // namespace

void add_series_popup_entries(PlotTab& subplot, plot::PlotSeries& line, document::Series& record) {
  transforms::settle_transform_factors(subplot, line, record);
  std::weak_ptr<PlotTab> weak_subplot =
      std::dynamic_pointer_cast<PlotTab>(subplot.shared_from_this());
  line.build_legend_popup = [weak_subplot](plot::PlotSeries& item) {
    if (auto tab = weak_subplot.lock()) build_series_popup(*tab, item);
  };
}

std::vector<PlotTabRecord> iter_plot_tabs(const PlotTab& subplot) {
  std::vector<PlotTabRecord> records;
  auto own_book = bound_book_of(subplot);
  if (!own_book || !own_book->parent()) return records;
  for (const auto& book : bound_books(own_book->parent()))
    for (auto& widget : bound_tabs_of_book(book_uid(*book)))
      records.push_back(
          {book->label(), live_document().tab(widget->record_uid()).name, std::move(widget)});
  return records;
}

void fill_move_targets(gui::Menu& menu, const plot::PlotSeries& line, const PlotTab& subplot,
                       MoveTargetPick on_pick) {
  menu.clear_children();
  const gui::Item* own_cell = cell_of(line);
  const auto entry = [&](gui::Item& parent, std::string label,
                         const std::shared_ptr<PlotCell>& cell,
                         const std::shared_ptr<PlotTab>& widget) {
    parent.add<gui::MenuItem>(std::move(label))
        ->hooks.callback.add([on_pick, weak_cell = std::weak_ptr<PlotCell>(cell),
                              weak_widget = std::weak_ptr<PlotTab>(widget)](gui::Item&) {
          auto c = weak_cell.lock();
          auto w = weak_widget.lock();
          if (c && w) on_pick(c, w);
        });
  };
  bool any_target = false;
  // Books are grouped by label, at the place of the first.
  std::vector<std::pair<std::string, std::vector<PlotTabRecord>>> books;
  for (auto& record : iter_plot_tabs(subplot)) {
    auto group = std::find_if(books.begin(), books.end(),
                              [&](const auto& b) { return b.first == record.book; });
    if (group == books.end()) group = books.insert(books.end(), {record.book, {}});
    group->second.push_back(std::move(record));
  }
  for (const auto& [book, tabs] : books) {
    bool has_header = false;
    for (const auto& record : tabs) {
      const auto shown = record.widget->shown_cells();
      std::vector<std::pair<int, std::shared_ptr<PlotCell>>> cells;
      for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i].get() != own_cell) cells.emplace_back(static_cast<int>(i), shown[i]);
      if (cells.empty()) continue;
      any_target = true;
      if (!has_header) {
        menu.add<gui::Separator>(book);
        has_header = true;
      }
      if (shown.size() == 1) {
        entry(menu, record.tab, cells.front().second, record.widget);
        continue;
      }
      auto submenu = menu.add<gui::Menu>(record.tab);
      for (const auto& [index, cell] : cells)
        entry(*submenu, cell_entry_label(index, record.widget->rows(), *cell), cell, record.widget);
    }
  }
  if (!any_target) menu.add<gui::MenuItem>("No other plots")->set_enabled(false);
  gui::ui::wake();
}

}  // namespace trazzo::plotting
