#include "plotting/plot_books.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <set>
#include <typeinfo>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "core/strings.hpp"
#include "core/workspace_state.hpp"
#include "document/model.hpp"
#include "gui/appearance.hpp"
#include "gui/context_menu.hpp"
#include "gui/dialogs.hpp"
#include "gui/item_tree.hpp"
#include "gui/ui_queue.hpp"
#include "gui/window.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/plot_books_overlays.hpp"
#include "plotting/transforms/series_transformer.hpp"

namespace trazzo::plotting {
namespace {

std::vector<ImVec4> book_colors() {
  const auto& services = core::app().services<PlotBookServices>();
  return services.book_colors ? services.book_colors() : std::vector<ImVec4>{};
}

std::size_t free_color_index(const gui::TabBar& book_bar, std::size_t cycle_length) {
  std::set<std::size_t> used;
  visit_bound_books(&book_bar, [&](gui::Tab& book) {
    const auto* data = book.data<BookTabData>();
    if (data && data->color_index < cycle_length) used.insert(data->color_index);
    return used.size() < cycle_length;  // every colour is taken: the rest cannot free one
  });
  for (std::size_t i = 0; i < cycle_length; ++i)
    if (!used.contains(i)) return i;
  return count_tabs(book_bar);
}

void open_menu_on_right_click(gui::Tab& tab) {
  tab.hooks.click.add([](gui::Item& item, gui::MouseButton button) {
    if (button == gui::MouseButton::right) open_tab_menu(static_cast<gui::Tab&>(item));
  });
}

std::shared_ptr<gui::Theme> square_children_theme() {
  auto theme = std::make_shared<gui::Theme>();
  theme->style(ImGuiStyleVar_ChildRounding, 0.0f);
  return theme;
}

}  // namespace

// A book bar of thousands of books is counted for each book a workspace adds: a type check
// per child keeps that fast.
std::size_t count_tabs(const gui::Item& bar) {
  std::size_t n = 0;
  for (const auto& child : bar.children())
    if (const gui::Item& item = *child; typeid(item) == typeid(gui::Tab)) ++n;
  return n;
}

std::shared_ptr<gui::Tab> make_book(gui::TabBar& book_bar, document::Id record) {
  const document::Book& recorded = live_document().book(record);
  const auto colors = book_colors();
  const std::size_t color_index = free_color_index(book_bar, colors.size());
  const ImVec4 color = colors.empty() ? ImVec4(0, 0, 0, 0) : colors[color_index % colors.size()];

  auto book = std::make_shared<gui::Tab>(recorded.name);
  book->theme = square_children_theme();
  book->theme->color(ImGuiCol_Text, color);  // the book's label in its colour
  open_menu_on_right_click(*book);
  book_bar.attach(book);
  book_bar.select(*book);

  auto window = book->add<gui::ChildWindow>("##book_window");
  window->no_scrollbar = true;
  auto column = window->add<gui::VerticalLayout>();
  // Inside the book, text takes the ordinary colour again.
  if (const auto& text_color = core::app().services<PlotBookServices>().text_color) {
    column->theme = std::make_shared<gui::Theme>();
    column->theme->color(ImGuiCol_Text, text_color());
  }
  auto tab_bar = column->add<gui::TabBar>("##plot_tabs");
  tab_bar->reorderable = true;
  tab_bar->overline_color = color;  // the selected plot tab is marked in the book's colour
  tab_bar->hooks.callback.add([](gui::Item& bar) {
    if (auto books = book_bar_of(bar)) apply_overlay_visibility(*books);
  });
  follow_tab_drags(*tab_bar);

  book->user_data = BookTabData{
      color, color_index, {}, std::make_shared<const BookRecord>(*book, record), tab_bar};
  for (const document::Tab& tab : recorded.plots.value_or(std::vector<document::Tab>{})) {
    auto widget = make_plot_tab(*tab_bar, tab.name, tab.uid);
    auto* data = widget->tab()->data<PlotTabData>();
    data->book_color = color;
    data->color_index = color_index;
  }
  if (const auto first = plot_tabs_in_bar(*tab_bar); !first.empty())
    tab_bar->select(*first.front());
  std::weak_ptr<gui::TabBar> weak_bar = tab_bar;
  auto on_add_plot = [weak_bar, color, color_index]() -> std::shared_ptr<PlotTab> {
    auto bar = weak_bar.lock();
    return bar ? add_subplot(*bar, std::nullopt, color, color_index) : nullptr;
  };
  book->data<BookTabData>()->on_add_plot = on_add_plot;

  auto plus = tab_bar->add<gui::TabButton>("+##add_plot");
  plus->trailing = true;
  plus->hover_cursor = ImGuiMouseCursor_Hand;
  plus->hooks.callback.add([on_add_plot](gui::Item&) { on_add_plot(); });
  plus->hooks.click.add([on_add_plot](gui::Item&, gui::MouseButton button) {
    const auto& right_click = core::app().services<PlotBookServices>().add_plot_right_click;
    if (button == gui::MouseButton::right && right_click) right_click(on_add_plot);
  });
  return book;
}

void recolor_books(gui::TabBar& book_bar) {
  const auto colors = book_colors();
  const auto& text_color = core::app().services<PlotBookServices>().text_color;
  for (const auto& book : book_bar.children()) {
    auto* data = book->data<BookTabData>();
    if (!data || colors.empty()) continue;
    data->book_color = colors[data->color_index % colors.size()];
    if (book->theme) gui::set_theme_color(*book->theme, ImGuiCol_Text, data->book_color);
    auto plots = plot_tab_bar_of(*book);
    if (!plots) continue;
    plots->overline_color = data->book_color;
    if (auto* column = plots->parent(); column && column->theme && text_color)
      gui::set_theme_color(*column->theme, ImGuiCol_Text, text_color());
    for (const auto& tab : plot_tabs_in_bar(*plots))
      if (auto* tab_data = tab->data<PlotTabData>(); tab_data && tab_data->book_color)
        tab_data->book_color = data->book_color;
  }
}

std::shared_ptr<PlotTab> add_subplot(gui::TabBar& tab_bar, std::optional<std::string> label,
                                     std::optional<ImVec4> book_color,
                                     std::optional<std::size_t> color_index, OtherOverlays others) {
  const std::string name = label ? *label : fmt::format("Plot {}", count_tabs(tab_bar) + 1);
  return add_plot_tab(tab_bar, new_tab_record(name), book_color, color_index, others);
}

std::shared_ptr<PlotTab> add_plot_tab(gui::TabBar& tab_bar, document::Tab record,
                                      std::optional<ImVec4> book_color,
                                      std::optional<std::size_t> color_index,
                                      OtherOverlays others) {
  core::debug_logger().debug("clicked +");
  core::workspace_state().mark_dirty();
  if (others == OtherOverlays::hide)
    for (const auto& other : plot_tabs_in_bar(tab_bar)) hide_all_overlays_in_tab(*other);
  // The tab's record comes first and the binder makes its items; a bar in no book (tests,
  // tools) makes them itself, for a new record of the name.
  const document::Id book = book_above(tab_bar);
  std::shared_ptr<PlotTab> widget;
  if (book) {
    const document::Id uid = live_document().add_tab(book, std::move(record));
    if (auto* made = bound_tab(uid))
      widget = std::static_pointer_cast<PlotTab>(made->shared_from_this());
    else
      live_document().remove_tab(uid);  // the book shows no plot tabs
  } else {
    widget = make_plot_tab(tab_bar, record.name);
  }
  if (!widget) return nullptr;
  auto* data = widget->tab()->data<PlotTabData>();
  data->book_color = book_color;
  data->color_index = color_index;
  tab_bar.select(*widget->tab());
  return widget;
}

std::shared_ptr<PlotTab> make_plot_tab(gui::TabBar& tab_bar, const std::string& name,
                                       document::Id record) {
  auto tab = std::make_shared<gui::Tab>(name);
  tab->theme = square_children_theme();
  open_menu_on_right_click(*tab);
  attach_plot_tab(tab_bar, tab);

  auto widget = std::make_shared<PlotTab>(tab, record);
  tab->attach(widget);
  tab->user_data = PlotTabData{std::nullopt, std::nullopt, widget};
  widget->subplots().user_data = GridData{widget};
  core::app().events().publish(PlotTabCreated{*widget});
  return widget;
}

void attach_plot_tab(gui::TabBar& tab_bar, std::shared_ptr<gui::Item> tab) {
  // Looked for from the end, so that a workspace of thousands of tabs in one book adds each in
  // constant time.
  const auto& children = tab_bar.children();
  const auto plus = std::find_if(children.rbegin(), children.rend(), [](const auto& c) {
    return dynamic_cast<const gui::TabButton*>(c.get()) != nullptr;
  });
  if (plus != children.rend())
    tab_bar.attach_before(std::move(tab), **plus);
  else
    tab_bar.attach(std::move(tab));
}

namespace {

// Where a record goes among its siblings to stand before `next`: the place of `next` counted
// without the record, the end when there is no next.
template <class Records>
std::size_t place_before(const Records& records, document::Id moved, document::Id next) {
  std::size_t at = 0;
  for (const auto& record : records) {
    if (record.uid == next) return at;
    if (record.uid != moved) ++at;
  }
  return at;
}

document::Id plot_tab_uid(const gui::Item* tab) {
  const auto widget = tab ? subplot_of(*tab) : nullptr;
  return widget ? widget->record_uid() : 0;
}

}  // namespace

void move_dragged_tab(gui::Item& tab, const gui::Item* next) {
  auto& model = live_document();
  if (const document::Id book = book_uid(tab)) {
    model.move_book(book,
                    place_before(model.document().plot_books, book, next ? book_uid(*next) : 0));
  } else if (const document::Id uid = plot_tab_uid(&tab); uid && model.holds_tab(uid)) {
    const auto& tabs = *model.book(model.book_of_tab(uid)).plots;
    model.move_tab(uid, model.book_of_tab(uid), place_before(tabs, uid, plot_tab_uid(next)));
  } else {
    return;
  }
  core::workspace_state().mark_dirty();
}

void follow_tab_drags(gui::TabBar& bar) {
  bar.tab_moved.add(
      [](gui::Item&, const std::shared_ptr<gui::Item>& tab,
         const std::shared_ptr<gui::Item>& next) { move_dragged_tab(*tab, next.get()); });
}

std::shared_ptr<gui::TabBar> find_tab_bar(const gui::Item& item) {
  for (const auto& child : item.children()) {
    if (const gui::Item& shown = *child; typeid(shown) == typeid(gui::TabBar))
      return std::static_pointer_cast<gui::TabBar>(child);
    if (auto found = find_tab_bar(*child)) return found;
  }
  return nullptr;
}

bool is_plot_tab(const gui::Item& tab) { return plot_tab_bar_of(tab) == nullptr; }

std::shared_ptr<PlotTab> subplot_of(const gui::Item& plot_tab) {
  const auto* data = std::any_cast<PlotTabData>(&plot_tab.user_data);
  return data ? data->widget.lock() : nullptr;
}

std::shared_ptr<gui::Tab> book_of(const gui::Item& plot_tab) {
  auto widget = subplot_of(plot_tab);
  return widget ? bound_book_of(*widget) : nullptr;
}

std::shared_ptr<gui::TabBar> plot_tab_bar_of(const gui::Item& book) {
  const auto* data = std::any_cast<BookTabData>(&book.user_data);
  return data ? data->plot_tabs.lock() : nullptr;
}

bool shown_tabs_settled(const gui::TabBar& book_bar) {
  const auto settled = [](const gui::TabBar& bar) { return bar.shown_next() == bar.selected(); };
  if (!settled(book_bar)) return false;
  const auto book = book_bar.selected();
  const auto plots = book ? plot_tab_bar_of(*book) : nullptr;
  return !plots || settled(*plots);
}

std::vector<std::shared_ptr<gui::Tab>> plot_tabs_in_bar(const gui::Item& plot_tab_bar) {
  std::vector<std::shared_ptr<gui::Tab>> tabs;
  for (const auto& child : plot_tab_bar.children())
    if (std::any_cast<PlotTabData>(&child->user_data))
      tabs.push_back(std::static_pointer_cast<gui::Tab>(child));
  return tabs;
}

namespace {

// The selected book and its plot tab bar.
std::pair<std::shared_ptr<gui::Item>, std::shared_ptr<gui::TabBar>>
find_active_book_and_plot_tab_bar(const gui::TabBar& book_bar) {
  auto book = book_bar.selected();
  if (!book) return {};
  return {book, plot_tab_bar_of(*book)};
}

}  // namespace

std::shared_ptr<PlotTab> get_active_subplot(const gui::TabBar* book_bar) {
  auto& log = core::debug_logger();
  if (!book_bar) {
    log.warning("get_active_subplot: No plot_book_tab_bar found");
    return nullptr;
  }
  auto book = book_bar->selected();
  auto plots = book ? plot_tab_bar_of(*book) : nullptr;
  if (auto plot_tab = plots ? plots->selected() : nullptr) {
    if (auto widget = subplot_of(*plot_tab)) {
      log.debug("Found active subplot in '{}'", plot_tab->display_label());
      return widget;
    }
    log.warning("No PlotTab found in active plot tab '{}'", plot_tab->display_label());
  }
  log.warning("get_active_subplot: No active subplot found");
  return nullptr;
}

void cycle_plot_tabs(gui::TabBar& book_bar, bool backwards) {
  auto [book, bar] = find_active_book_and_plot_tab_bar(book_bar);
  if (!bar) return;
  const auto tabs = plot_tabs_in_bar(*bar);
  const auto at = std::find(tabs.begin(), tabs.end(), bar->selected());
  const auto selected =
      at == tabs.end() ? std::nullopt : std::optional<std::size_t>(at - tabs.begin());
  const auto next = cycle_plot_tab_target(tabs.size(), selected, backwards);
  if (!next) return;
  bar->select(*tabs[*next]);
  reassert_active_overlay_visibility(
      std::static_pointer_cast<gui::TabBar>(book_bar.shared_from_this()));
}

void add_new_plot_tab(gui::TabBar& book_bar) {
  auto [book, bar] = find_active_book_and_plot_tab_bar(book_bar);
  if (!book || !bar) return;
  std::optional<ImVec4> color;
  std::optional<std::size_t> color_index;
  if (const auto* data = book->data<BookTabData>()) {
    color = data->book_color;
    color_index = data->color_index;
  }
  add_subplot(*bar, std::nullopt, color, color_index);
}

void close_active_plot_tab(gui::TabBar& book_bar) {
  auto [book, bar] = find_active_book_and_plot_tab_bar(book_bar);
  auto selected = bar ? bar->selected() : nullptr;
  auto widget = selected ? subplot_of(*selected) : nullptr;
  auto tab = widget ? std::static_pointer_cast<gui::Tab>(widget->tab()) : nullptr;
  if (!tab) return;
  std::weak_ptr<gui::Tab> weak = tab;
  gui::show_confirm_dialog(
      std::string(close_plot_tab_title), close_plot_tab_message(tab->display_label()),
      [weak] {
        if (auto t = weak.lock()) close_tab(*t);
        gui::ui::wake();
      },
      std::string(close_plot_tab_confirm_label));
  gui::ui::wake();
}

std::optional<std::size_t> cycle_plot_tab_target(std::size_t tab_count,
                                                 std::optional<std::size_t> selected,
                                                 bool backwards) {
  const std::size_t n = tab_count;
  if (n < 2) return std::nullopt;
  const std::size_t current = selected.value_or(0) % n;
  return backwards ? (current + n - 1) % n : (current + 1) % n;
}

std::string close_plot_tab_message(std::string_view tab_label) {
  return fmt::format("Are you sure you want to close \"{}\"?", tab_label);
}

void open_tab_menu(gui::Tab& tab) {
  if (auto book_bar = book_bar_of(tab)) reassert_active_overlay_visibility(book_bar);
  const bool plot_tab = is_plot_tab(tab);
  std::weak_ptr<gui::Tab> weak = std::static_pointer_cast<gui::Tab>(tab.shared_from_this());
  gui::ContextMenuItem rename;
  rename.kind = gui::ContextMenuItem::Kind::rename;
  rename.label = "Rename";
  rename.rename_value = tab.label();
  rename.rename_callback = [weak](const std::string& name) {
    if (auto t = weak.lock()) rename_tab(*t, name);
  };
  std::vector<gui::ContextMenuItem> items{gui::ContextMenuItem::separator(tab.label()), rename};
  const auto& services = core::app().services<PlotBookServices>();
  const auto& duplicate = plot_tab ? services.duplicate_plot : services.duplicate_book;
  if (duplicate)
    items.push_back(gui::ContextMenuItem::entry(plot_tab ? "Duplicate Plot" : "Duplicate Book",
                                                [weak, duplicate] {
                                                  if (auto t = weak.lock()) duplicate(*t);
                                                  core::workspace_state().mark_dirty();
                                                }));
  auto own_book = plot_tab ? book_of(tab) : nullptr;
  auto* books = own_book ? own_book->parent() : nullptr;
  if (services.move_plot_to_book && books) {
    std::vector<gui::ContextMenuItem> targets;
    for (const auto& book : bound_books(books)) {
      if (book == own_book) continue;
      targets.push_back(gui::ContextMenuItem::entry(
          book->label(), [weak, weak_book = std::weak_ptr<gui::Tab>(book)] {
            auto t = weak.lock();
            auto b = weak_book.lock();
            if (t && b && core::app().services<PlotBookServices>().move_plot_to_book)
              core::app().services<PlotBookServices>().move_plot_to_book(*t, *b);
          }));
    }
    if (!targets.empty())
      items.push_back(gui::ContextMenuItem::submenu("Move to Book", std::move(targets)));
  }
  items.push_back(gui::ContextMenuItem::entry(plot_tab ? "Close Plot" : "Close Book", [weak] {
    if (auto t = weak.lock()) close_tab(*t);
  }));
  gui::show_context_menu(items);
}

void rename_tab(gui::Tab& tab, const std::string& name) {
  const std::string clean(core::trim(name));
  if (clean.empty()) return;
  if (clean == tab.label()) return;
  if (is_plot_tab(tab)) {
    if (auto widget = subplot_of(tab)) {
      const document::Id uid = widget->record_uid();
      commands::bus().dispatch(tab_command<RenamePlotCommand>(uid, uid, clean));
      return;
    }
  }
  if (const document::Id book = book_uid(tab))
    live_document().rename_book(book, clean);
  else
    tab.set_label(clean);
  core::workspace_state().mark_dirty();
}

void close_tab(gui::Tab& tab) {
  // The floating windows first: they are no children of the tab.
  if (is_plot_tab(tab))
    delete_all_overlays_in_tab(tab);
  else
    delete_all_overlays_in_book(tab);
  auto book_bar = book_bar_of(tab);
  // Downsampling stops at once, whoever still holds a widget.
  if (is_plot_tab(tab)) {
    if (auto widget = subplot_of(tab)) widget->cleanup_downsample();
  } else if (auto bar = plot_tab_bar_of(tab)) {
    for (const auto& plot_tab : plot_tabs_in_bar(*bar))
      if (auto widget = subplot_of(*plot_tab)) widget->cleanup_downsample();
  }
  // A plot tab's or book's record goes first, and the binder takes its items off with it.
  const auto widget = is_plot_tab(tab) ? subplot_of(tab) : nullptr;
  const document::Id book = is_plot_tab(tab) ? 0 : book_uid(tab);
  if (widget && live_document().holds_tab(widget->record_uid())) {
    live_document().remove_tab(widget->record_uid());
  } else if (book) {
    const auto items = gui::item_tree(tab);
    live_document().remove_book(book);
    gui::release_items(items);
  } else {
    remove_tab_items(tab);
  }
  if (book_bar) reassert_active_overlay_visibility(book_bar);
  core::workspace_state().mark_dirty();
}

void remove_tab_items(gui::Tab& tab) {
  const auto items = gui::item_tree(tab);
  tab.remove();
  transforms::series_transformer().unregister_items(items);
  gui::release_items(items);
}

void drop_book(gui::Tab& book) {
  // A book's record goes at once with everything in it, rather than one tab record after the
  // other, and the binder takes the book's items off.
  if (const document::Id uid = book_uid(book))
    live_document().remove_book(uid);
  else
    remove_book_items(book);
}

void drop_books(const gui::TabBar& book_bar) {
  const auto books = bound_books(&book_bar);
  for (auto book = books.rbegin(); book != books.rend(); ++book) drop_book(**book);
}

void remove_book_items(gui::Tab& book) {
  const auto items = gui::item_tree(book);
  book.remove();
  transforms::series_transformer().unregister_items(items);
}

namespace {

// A tab taken off its bar is gone for its book, though its item may live on a little.
bool shown(const PlotTab& tab) {
  auto item = tab.tab();
  return item && item->parent();
}

}  // namespace

document::Id book_uid(const gui::Item& book) {
  const auto* data = std::any_cast<BookTabData>(&book.user_data);
  return data && data->record ? data->record->uid() : 0;
}

document::Id book_above(const gui::Item& item) {
  for (gui::Item* up = item.parent(); up; up = up->parent())
    if (const document::Id uid = book_uid(*up)) return uid;
  return 0;
}

std::vector<std::shared_ptr<PlotTab>> bound_tabs_of_book(document::Id book) {
  std::vector<std::shared_ptr<PlotTab>> items;
  if (!live_document().holds_book(book)) return items;
  const document::Book& record = live_document().book(book);
  if (!record.plots) return items;
  for (const document::Tab& tab : *record.plots)
    if (auto* item = bound_tab(tab.uid); item && shown(*item))
      items.push_back(std::static_pointer_cast<PlotTab>(item->shared_from_this()));
  return items;
}

std::vector<std::shared_ptr<PlotTab>> bound_plot_tabs(const gui::Item* bar) {
  std::vector<std::shared_ptr<PlotTab>> items;
  for (const auto& book : bound_books(bar))
    for (auto& tab : bound_tabs_of_book(book_uid(*book))) items.push_back(std::move(tab));
  return items;
}

std::shared_ptr<gui::Tab> bound_book_of(const PlotTab& tab) {
  auto& model = live_document();
  return model.holds_tab(tab.record_uid()) ? bound_book(model.book_of_tab(tab.record_uid()))
                                           : nullptr;
}

}  // namespace trazzo::plotting
