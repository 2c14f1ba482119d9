#include "plotting/tab_copies.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/workspace_state.hpp"
#include "document/model.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_books_overlays.hpp"
#include "plotting/structure_binding.hpp"

namespace trazzo::plotting {

namespace {

// The names of a book's plot tabs.
std::vector<std::string> tab_names(document::Id book) {
  std::vector<std::string> names;
  for (const auto& tab : bound_tabs_of_book(book))
    names.push_back(live_document().tab(tab->record_uid()).name);
  return names;
}

// The names of the books beside `book`, itself included.
std::vector<std::string> book_names(const gui::Tab& book) {
  std::vector<std::string> names;
  for (const auto& other : bound_books(book.parent()))
    names.push_back(live_document().book(book_uid(*other)).name);
  return names;
}

const TabDocumentServices& services() { return core::app().services<TabDocumentServices>(); }

// How a copy captures its source: with the series' data, their files named by the ids of the
// open workspace.
TabCapture copy_capture() {
  const auto& ids = services().file_ids;
  return {ids ? ids() : FileIdOf{}, true};
}

FileUids open_file_uids() {
  const auto& uids = services().file_uids;
  return uids ? uids() : FileUids{};
}

std::string first_free(const std::vector<std::string>& taken, const std::string& first,
                       const std::string& numbered_prefix) {
  const auto is_taken = [&](const std::string& label) {
    return std::find(taken.begin(), taken.end(), label) != taken.end();
  };
  std::string candidate = first;
  for (int counter = 2; is_taken(candidate); ++counter)
    candidate = fmt::format("{}{}", numbered_prefix, counter);
  return candidate;
}

}  // namespace

std::string copy_label(const std::vector<std::string>& taken, const std::string& base) {
  return first_free(taken, base + " Copy", base + " Copy ");
}

std::string moved_label(const std::vector<std::string>& taken, const std::string& base) {
  return first_free(taken, base, base + " ");
}

std::shared_ptr<PlotTab> recreate_plot_in_tab_bar(gui::TabBar& bar, const document::Tab& plot,
                                                  const std::string& label,
                                                  std::optional<ImVec4> book_color,
                                                  std::optional<std::size_t> color_index,
                                                  const FileUids& files) {
  // The copy's record holds the source's whole; its items are made at once.
  auto widget = add_loaded_tab(bar, plot, label, files, book_color, color_index);
  if (!widget) {
    core::error_logger().error("Could not find newly created plot tab");
    return nullptr;
  }
  complete_tab_record(widget->record_uid());
  return widget;
}

void duplicate_plot(gui::Tab& plot_tab) {
  core::debug_logger().debug("Starting duplicate of plot tab: {}", plot_tab.label());
  try {
    const document::Tab record = capture_tab(plot_tab, copy_capture());
    auto widget = subplot_of(plot_tab);
    auto book = widget ? bound_book_of(*widget) : nullptr;
    auto bar = book ? plot_tab_bar_of(*book) : nullptr;
    if (!bar) {
      core::error_logger().error("Could not find parent tab bar");
      return;
    }
    const std::string label = copy_label(tab_names(book_uid(*book)), plot_tab.label());
    const auto* colours = plot_tab.data<PlotTabData>();
    if (!recreate_plot_in_tab_bar(*bar, record, label, colours ? colours->book_color : std::nullopt,
                                  colours ? colours->color_index : std::nullopt, open_file_uids()))
      return;
    core::debug_logger().debug("Successfully duplicated plot: {}", label);
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to duplicate plot: {}", e.what());
  }
}

void duplicate_book(gui::Tab& book) {
  core::debug_logger().debug("Starting duplicate of book tab: {}", book.label());
  try {
    const TabCapture how = copy_capture();
    const document::Id uid = book_uid(book);
    if (!uid) {
      core::error_logger().error("Could not find plot tab bar in book");
      return;
    }
    std::vector<document::Tab> records;
    for (const auto& tab : bound_tabs_of_book(uid))
      records.push_back(capture_tab(static_cast<const gui::Tab&>(*tab->tab()), how));
    auto* books = static_cast<gui::TabBar*>(book.parent());
    if (!books) {
      core::error_logger().error("Could not find the book tab bar");
      return;
    }
    const std::string label = copy_label(book_names(book), book.label());
    auto copy = add_plot_book(*books, label);
    rebuild_book_tabs(*copy, records, open_file_uids());
    core::debug_logger().debug("Successfully duplicated book: {}", label);
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to duplicate book: {}", e.what());
  }
}

void move_plot_to_book(gui::Tab& plot_tab, gui::Tab& destination_book) {
  core::debug_logger().debug("Moving plot '{}' to book '{}'", plot_tab.label(),
                             destination_book.label());
  auto& model = live_document();
  const auto widget = subplot_of(plot_tab);
  const document::Id destination = book_uid(destination_book);
  const auto bar = plot_tab_bar_of(destination_book);
  if (!widget || !model.holds_tab(widget->record_uid()) || !model.holds_book(destination) || !bar) {
    core::error_logger().error("Failed to move plot to book: no such plot tab or book");
    return;
  }
  const document::Id uid = widget->record_uid();
  // The record goes with its cells to the end of the other book, and the binder moves the tab.
  const std::string label = moved_label(tab_names(destination), plot_tab.label());
  const auto books = book_bar_of(plot_tab);
  model.move_tab(uid, destination, std::numeric_limits<std::size_t>::max());
  if (label != model.tab(uid).name) model.rename_tab(uid, label);
  bar->select(plot_tab);
  if (books) reassert_active_overlay_visibility(books);
  core::workspace_state().mark_dirty();
  core::debug_logger().debug("Successfully moved plot to '{}' as '{}'", destination_book.label(),
                             label);
}

}  // namespace trazzo::plotting
