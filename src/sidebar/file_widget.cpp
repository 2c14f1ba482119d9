#include "sidebar/file_widget.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/natural_sort.hpp"
#include "core/strings.hpp"
#include "core/text.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/file_info.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/series_tooltip.hpp"
#include "sidebar/services.hpp"

namespace trazzo::sidebar {

namespace {

std::shared_ptr<gui::Theme> selected_file_theme() {
  static auto theme = [] {
    auto t = std::make_shared<gui::Theme>();
    t->color(ImGuiCol_Header, {0.26f, 0.52f, 0.90f, 0.55f})
        .color(ImGuiCol_HeaderHovered, {0.26f, 0.52f, 0.90f, 0.70f});
    return t;
  }();
  return theme;
}

// Lazy rows show their label alone; eager rows add the name they were loaded with. An
// equation channel adds its formula, a live one its buffered span and newest value.
std::string tooltip_title(const SeriesWidget& row,
                          const std::optional<std::string>& live = std::nullopt,
                          std::optional<double> latest = std::nullopt) {
  std::string title = row.label();
  if (!row.model()->is_lazy() && row.original_column_name() != title)
    title += " (" + row.original_column_name() + ")";
  title += equation_caption(row);
  if (live) title += "\n" + *live + (latest ? fmt::format(", latest {:.6g}", *latest) : "");
  return title;
}

// The element type of a column's values by the name array libraries give it.
std::string_view array_type_name(data::DataType type) {
  switch (type) {
    case data::DataType::Float32:
      return "float32";
    case data::DataType::Float64:
      return "float64";
    case data::DataType::String:
      return "object";
    case data::DataType::Datetime:
      return "datetime64[us]";
  }
  return "object";
}

// The name a file's record gives one of its channels; the column's own without a record.
std::string channel_label(const FileHeader& file, const std::string& column) {
  if (!file.has_record() || !live_document().holds_file(file.record_uid())) return column;
  return live_document().file(file.record_uid()).channel_name(column);
}

}  // namespace

const std::shared_ptr<gui::Theme>& simple_plot_theme() {
  static const auto theme = std::make_shared<gui::Theme>();
  return theme;
}

// --- series rows -----------------------------------------------------------------------

files::ChannelRefs channel_refs(const std::vector<std::shared_ptr<gui::Item>>& rows) {
  files::ChannelRefs refs;
  for (const auto& item : rows)
    if (const auto* row = dynamic_cast<const SeriesWidget*>(item.get()))
      if (auto channel = row->channel(); channel.file) refs.push_back(std::move(channel));
  return refs;
}

SeriesWidget::SeriesWidget(std::string column, files::FileModelPtr model)
    : ChannelRow(column), original_column_name_(column), model_(std::move(model)) {
  start_hidden();
}

const std::shared_ptr<gui::Tooltip>& SeriesWidget::tooltip() const {
  static const std::shared_ptr<gui::Tooltip> none;
  return tooltip_ ? tooltip_->tooltip : none;
}

FileWidget* SeriesWidget::file() const { return dynamic_cast<FileWidget*>(parent()); }

files::ChannelRef SeriesWidget::channel() const {
  const FileWidget* f = file();
  return {f && f->has_record() ? f->record_uid() : 0, original_column_name_};
}

void SeriesWidget::rename(const std::string& new_name) {
  if (auto* f = file(); f && f->has_record())
    live_document().rename_channel(f->record_uid(), original_column_name_, new_name);
  else
    show_name(new_name);
}

void SeriesWidget::show_name(const std::string& new_name) {
  const std::string old = label();
  set_label(new_name);
  if (tooltip_ && tooltip_->title) tooltip_->title->set_label(tooltip_title(*this));
  core::debug_logger().info("Series renamed from '{}' to '{}'", old, new_name);
  if (auto* f = file()) f->sort_series();
}

void SeriesWidget::rename_column(const std::string& new_column) {
  if (label() == original_column_name_) set_label(new_column);
  original_column_name_ = new_column;
}

void SeriesWidget::enhance() {
  if (tooltip_ || !parent()) return;
  // The first row of a lazy file to get its behaviour times it.
  FileWidget* owner = file();
  const bool timed = owner && model_->is_lazy() && !std::exchange(owner->handlers_timed_, true);
  const double started = timed ? core::monotonic_seconds() : 0.0;
  install_series_handlers(*this);
  hooks.click.add([](gui::Item& item, gui::MouseButton button) {
    if (button == gui::MouseButton::right)
      if (auto* row = dynamic_cast<SeriesWidget*>(&item); row && row->file())
        show_series_context_menu(*row);
  });
  if (model_->is_lazy()) {
    hooks.hover_begin.add(
        [](gui::Item& item) { static_cast<SeriesWidget&>(item).on_hover_start(); });
    hooks.hover_end.add([](gui::Item& item) { static_cast<SeriesWidget&>(item).on_hover_end(); });
  } else if (model_->live_stream) {
    // A live column changes all the time: each hover builds the tooltip from the data now.
    hooks.hover_begin.add([](gui::Item& item) {
      auto& row = static_cast<SeriesWidget&>(item);
      if (row.build_ == Build::none)
        row.start_tooltip_build();
      else
        row.refresh_tooltip();
    });
  }
  auto tooltip = std::make_shared<gui::Tooltip>("series tooltip");
  tooltip->width = tooltip_width;
  tooltip->target = std::static_pointer_cast<gui::Item>(shared_from_this());
  auto body = tooltip->add<gui::VerticalLayout>("body");
  body->add<gui::Text>("Loading...");
  set_drawn(*tooltip, drawn(*this));
  parent()->attach(tooltip);
  tooltip_ = std::make_unique<TooltipParts>(TooltipParts{std::move(tooltip), std::move(body), {}});
  gui::invalidate(parent());  // the virtual list draws the tooltip while its row is drawn
  if (timed)
    core::perf_logger().info("Series handlers (first): {:.1f}ms",
                             (core::monotonic_seconds() - started) * 1000.0);
}

// An eager row starts its one build the first time it is drawn in view, so that the content
// is ready by the hover, while rows never scrolled to cost nothing.
void SeriesWidget::draw_content() {
  ChannelRow::draw_content();
  // A row of an opened file gets its behaviour and tooltip the first time it is drawn in
  // view, after the frame: a file of a million columns builds them only for the rows shown.
  if (!tooltip_ && !enhance_posted_ && state().visible)
    if (const FileWidget* owner = file(); owner && owner->enhanced()) {
      enhance_posted_ = true;
      gui::ui::post(
          [weak = std::weak_ptr(std::static_pointer_cast<SeriesWidget>(shared_from_this()))] {
            if (const auto row = weak.lock()) row->enhance();
          },
          "series_row_enhance");
    }
  if (tooltip_ && !model_->is_lazy() && !first_drawn_ && state().visible) {
    first_drawn_ = true;
    start_tooltip_build();
  }
}

// A lazy row waits a moment before it builds, so that sweeping the pointer over the list
// starts nothing; leaving the row cancels a build that has not shown yet.
void SeriesWidget::on_hover_start() {
  hover_cancelled_ = false;
  if (build_ != Build::none) return;
  build_ = Build::running;
  std::weak_ptr<SeriesWidget> weak = std::static_pointer_cast<SeriesWidget>(shared_from_this());
  gui::ui::post_after(
      lazy_hover_delay_s,
      [weak] {
        auto row = weak.lock();
        if (!row) return;
        if (row->hover_cancelled_) {
          core::debug_logger().debug("Tooltip generation cancelled for {} (after delay)",
                                     row->label());
          row->build_ = Build::none;
          return;
        }
        core::debug_logger().debug("Starting tooltip generation for {}", row->label());
        row->generate_tooltip();
      },
      "series_tooltip_delay");
}

void SeriesWidget::on_hover_end() {
  hover_cancelled_ = true;
  core::debug_logger().debug("Cancelled tooltip generation for {}", label());
}

// The tooltip's content is built once per row, on the pool; the row keeps no second build
// from starting while one runs.
void SeriesWidget::start_tooltip_build() {
  if (build_ != Build::none) return;
  build_ = Build::running;
  generate_tooltip();
}

void SeriesWidget::generate_tooltip() {
  std::weak_ptr<SeriesWidget> weak = std::static_pointer_cast<SeriesWidget>(shared_from_this());
  submit_tooltip_build([weak, model = model_, column = original_column_name_] {
    std::optional<TooltipContent> content;
    std::string error;
    try {
      content = series_tooltip_content(*model, column);
    } catch (const std::exception& e) {
      error = e.what();
      core::error_logger().error("Error generating tooltip for {}: {}", column, error);
    }
    gui::ui::post(
        [weak, content = std::move(content), error] {
          if (auto row = weak.lock()) row->fill_tooltip(content, error);
        },
        "series_tooltip_filled");
    gui::ui::wake();
  });
}

void SeriesWidget::refresh_tooltip() {
  if (build_ == Build::running) {
    refresh_after_build_ = true;
  } else if (build_ == Build::done) {
    build_ = Build::running;
    generate_tooltip();
  }
}

void SeriesWidget::fill_tooltip(std::optional<TooltipContent> content, const std::string& error) {
  const bool was_filled = tooltip_->title != nullptr;
  if (!error.empty()) {
    // A read that failed is reported once; hovering again does not retry it.
    build_ = Build::failed;
    show_toast(ToastKind::error, "Failed to read '" + original_column_name_ + "': " + error);
    return;
  }
  if (model_->is_lazy() && hover_cancelled_ && !was_filled) {
    core::debug_logger().debug("Tooltip generation cancelled for {} (after data gen)", label());
    build_ = Build::none;
    refresh_after_build_ = false;  // the next hover builds from the current preview anyway
    return;
  }
  // Nothing to show keeps what the tooltip holds (the placeholder, or earlier content).
  build_ = content || was_filled ? Build::done : Build::none;
  if (content) {
    auto& body = *tooltip_->body;
    body.clear_children();
    auto& title = tooltip_->title;
    title = body.add<gui::Text>(tooltip_title(*this, content->live, content->latest));
    title->whole_label = true;
    title->wrap = true;
    title->wrap_width = tooltip_width;
    if (!content->sample_values.empty()) {
      auto plot = body.add<gui::SimplePlot>(std::move(content->sample_values), "##mini_plot");
      plot->size = {tooltip_width, tooltip_plot_height};
      plot->theme = simple_plot_theme();
    }
    auto table = body.add<gui::Table>(
        std::vector<gui::TableColumn>{{"Count"}, {"Min"}, {"Mean"}, {"Max"}}, "stats");
    table->size = {tooltip_width, 0};
    auto values = table->add<gui::TableRow>("values");
    const bool live = content->live.has_value();
    for (const std::string& cell :
         {content->count ? core::group_thousands(*content->count) : std::string("..."),
          format_value(content->min, live), format_value(content->mean, live),
          format_value(content->max, live)})
      values->add<gui::Text>(cell);
    gui::ui::wake();
  }
  if (std::exchange(refresh_after_build_, false)) refresh_tooltip();
}

// --- file header -----------------------------------------------------------------------

FileWidget::FileWidget(document::Id uid) : FileHeader(uid), model_(files::file_store().get(uid)) {
  drag_source =
      gui::DragSource{std::string(gui::drag_type_file_sidebar), {}, true, [](gui::Item& item) {
                        return describe_files(selection().dragged_files(item.shared_from_this()));
                      }};
  accepted_drop_types = {std::string(gui::payload_item_file_sidebar)};
  hooks.click.add([](gui::Item& item, gui::MouseButton button) {
    auto& file = static_cast<FileWidget&>(item);
    if (button == gui::MouseButton::left) file.on_press();
    if (button == gui::MouseButton::right) show_file_context_menu(file);
  });
  hooks.release.add([](gui::Item& item, gui::MouseButton button) {
    if (button == gui::MouseButton::left) static_cast<FileWidget&>(item).on_release();
  });
  hooks.hover_begin.add([](gui::Item& item) {
    auto& file = static_cast<FileWidget&>(item);
    file.hovered_ = true;
    if (!file.info_tooltip_) file.attach_info_tooltip();
  });
  hooks.hover_end.add([](gui::Item& item) { static_cast<FileWidget&>(item).hovered_ = false; });
  hooks.drop.add([](gui::Item& item, const gui::DropData& drop) {
    static_cast<FileWidget&>(item).on_reorder_drop(drop);
  });
  add_series();
}

// Made on the first hover; its lines are a snapshot of that moment.
void FileWidget::attach_info_tooltip() {
  info_tooltip_ = add<gui::Tooltip>("file info");
  info_tooltip_->target = weak_from_this();
  info_tooltip_->delay_s = file_info_tooltip_delay_s;
  add_info_lines(*info_tooltip_, *this);
}

std::vector<std::shared_ptr<SeriesWidget>> FileWidget::series_rows() const {
  std::vector<std::shared_ptr<SeriesWidget>> rows;
  for (const auto& child : children())
    if (auto row = std::dynamic_pointer_cast<SeriesWidget>(child)) rows.push_back(std::move(row));
  return rows;
}

void FileWidget::show_stored_data() {
  model_ = files::file_store().get(record_uid());
  for (const auto& row : series_rows()) row->model_ = model_;
}

void FileWidget::show_channels(const std::vector<std::string>& channels) {
  std::unordered_set<std::string_view> listed(channels.begin(), channels.end());
  std::unordered_set<std::string_view> shown;
  bool removed = false;
  for (const auto& row : series_rows()) {
    if (listed.contains(row->original_column_name())) {
      shown.insert(row->original_column_name());
    } else {
      row->remove();
      removed = true;
    }
  }
  for (const std::string& channel : channels)
    if (shown.insert(channel).second) add_series_row(channel);
  if (removed) selection().refresh();
}

void FileWidget::show_channel_name(const std::string& column) {
  for (const auto& row : series_rows())
    if (row->original_column_name() == column) row->show_name(channel_label(*this, column));
}

void FileWidget::add_series_row(const std::string& column) {
  auto row = add<SeriesWidget>(column, model_);
  row->set_label(channel_label(*this, column));
  row->set_show(open && row->search_match);
  if (enhanced_) row->enhance();
}

// Rows are made hidden and bare; handlers and tooltips wait for the first open.
void FileWidget::add_series() {
  const data::DatasetPtr table = model_->df;
  if (!table) return;
  const auto& fields = table->fields();
  const bool lazy = model_->is_lazy();
  const double started = core::monotonic_seconds();
  const std::optional<std::size_t> time = table->find(data::index_column_name);
  const std::size_t count = fields.size() - (time ? 1 : 0);
  if (lazy) {
    core::perf_logger().info("Creating {} series widgets...", count);
    // How the time axis arrives: the column's type and that of its values as an array.
    if (time) {
      const data::DataType type = fields[*time].column->type();
      core::debug_logger().info("__index__ Polars dtype: {}, NumPy dtype: {}",
                                data::to_string(type), array_type_name(type));
    }
  }
  for (const auto& field : fields)
    if (field.name != data::index_column_name)
      add<SeriesWidget>(field.name, model_)->set_label(channel_label(*this, field.name));
  if (lazy)
    core::perf_logger().info("TOTAL series creation: {:.1f}ms ({} series)",
                             (core::monotonic_seconds() - started) * 1000.0, count);
}

void FileWidget::rename(const std::string& new_name) {
  if (has_record()) live_document().rename_file(record_uid(), new_name);
}

// Natural order without regard to ASCII case, as the rows came from the loader, so that a
// renamed row moves to its place without reshuffling the others (ch2 stays before ch10).
void FileWidget::sort_series() {
  const auto key = [](const std::string& label) { return core::to_lower(label); };
  std::vector<std::shared_ptr<gui::Item>> rows, others;
  for (const auto& child : children()) (is_series_row(*child) ? rows : others).push_back(child);
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return core::natural_less(key(a->label()), key(b->label()));
  });
  rows.insert(rows.end(), others.begin(), others.end());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i]->move_to(i);
  invalidate(this);
  gui::ui::wake();
  core::debug_logger().info("Series in '{}' re-sorted alphabetically", label());
}

std::string FileWidget::drawn_text() const {
  const auto& [selected, any_file_selected, selected_series] = selection_state_;
  const bool hovered = hovered_ || selection().pending_press_on(*this);
  std::string text(selected                         ? gui::icon_box_checked
                   : (hovered || any_file_selected) ? gui::icon_box
                                                    : gui::icon_blank);
  text += open ? gui::icon_arrow_down : gui::icon_arrow_right;
  text += " " + shown_label() + namesake_suffix();
  if (selected_series != 0 && !open) text += "  (" + std::to_string(selected_series) + " selected)";
  return text;
}

std::string FileWidget::namesake_suffix() const {
  return namesake_hint_.empty() ? std::string() : "  (" + namesake_hint_ + ")";
}

std::string FileWidget::status_suffix() const {
  const std::string tag = status_tag();
  return tag.empty() ? std::string() : "  [" + tag + "]";
}

void FileWidget::render_selection(bool selected, bool any_file_selected, int selected_series) {
  const SelectionState next{selected, any_file_selected, selected_series};
  if (next == selection_state_) return;
  selection_state_ = next;
  theme = selected ? selected_file_theme() : nullptr;
}

void FileWidget::set_open(bool value) {
  if (open == value) return;
  open = value;
  apply_open_state();
}

// Rows are shown before they are enhanced (each when first drawn in view), so that each tooltip
// starts drawn exactly while its row is.
void FileWidget::apply_open_state() {
  for (const auto& child : children())
    if (auto* row = dynamic_cast<ChannelRow*>(child.get()))
      row->set_show(open && row->search_match);
  if (open) enhance_series_widgets();
}

void FileWidget::enhance_series_widgets() { enhanced_ = true; }

Zone FileWidget::zone_at(float mouse_x, float dpi) const {
  const float font_px = state().rect.height() - 2 * header_padding_y * dpi;
  const float box_right = state().rect.min.x + header_padding_x * dpi +
                          font_px * static_cast<float>(gui::icon_advance_ratio);
  return mouse_x < box_right ? Zone::checkbox : Zone::body;
}

void FileWidget::on_press() {
  auto& sel = selection();
  const Zone zone = zone_at(sel.input().mouse_position().x, sel.input().dpi());
  core::debug_logger().debug("Header press on '{}': {}", label(),
                             zone == Zone::checkbox ? "checkbox" : "body");
  sel.note_press(shared_from_this(), zone);
}

void FileWidget::on_release() {
  auto& sel = selection();
  if (!sel.pending_press_on(*this)) return;
  const bool over = state().rect.contains(sel.input().mouse_position());
  const auto press = sel.take_press(*this);
  if (!press || !over) return;
  auto self = shared_from_this();
  if (press->zone == Zone::checkbox) {
    sel.click_file_checkbox(self, press->shift);
  } else if (press->ctrl || press->shift) {
    sel.click_file_header(self, press->ctrl, press->shift);
  } else {
    if (!sel.selected().empty()) sel.clear(true);
    set_open(!open);
  }
}

void FileWidget::on_reorder_drop(const gui::DropData& drop) {
  const auto* source = std::any_cast<std::shared_ptr<gui::Item>>(&drop.payload);
  if (!source || !*source) return;
  const float middle = state().rect.center().y;
  auto& sel = selection();
  const Rows moving = sel.dragged_files(*source);
  // Files dropped on a header of another group join that group.
  if (auto* groups = group_model()) {
    FileHeaders files;
    for (const auto& item : moving)
      if (auto file = std::dynamic_pointer_cast<FileHeader>(item)) files.push_back(std::move(file));
    if (std::any_of(files.begin(), files.end(), [&](const auto& f) { return f->folder != folder; }))
      groups->move_to_group(files, folder_of(*this));
  }
  try {
    sel.move_files(moving, *this, drop.mouse.y < middle);
  } catch (const std::invalid_argument& e) {
    core::error_logger().error("Error reordering files: {}", e.what());
  }
}

void FileWidget::close() {
  close_files({std::static_pointer_cast<FileWidget>(shared_from_this())});
}

void FileWidget::draw_content() {
  // A framed header row whose text starts right after the frame padding with the check box
  // glyph, so that the check box zone matches what is drawn. Opening and closing are ours,
  // resolved on release; the row has no arrow of Dear ImGui's own.
  const float dpi = selection().input().dpi();
  gui::header_row("##header", header_text(), {header_padding_x * dpi, header_padding_y * dpi},
                  selection().pending_press_on(*this));
  capture_widget_state();
  ImGui::Indent();
  // Only the children that are shown, or were drawn or hovered in the last frame and must be
  // marked not drawn, are visited: a file of ten thousand rows costs the rows in view.
  std::vector<std::shared_ptr<gui::Item>> visit;
  for (const auto& child : children())
    if (drawn(*child) || child->state().visible || child->state().hovered) visit.push_back(child);
  for (const auto& child : visit) child->draw();
  ImGui::Unindent();
}

void close_files(const std::vector<std::shared_ptr<FileWidget>>& files) {
  std::vector<document::Id> uids;
  for (const auto& file : files)
    if (file->has_record()) uids.push_back(file->record_uid());
  close_files(uids);
}

void close_files(const std::vector<document::Id>& uids) {
  files::close_files_by_user(uids);
  selection().refresh();
}

}  // namespace trazzo::sidebar
