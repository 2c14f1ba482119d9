#include "sidebar/advanced_search.hpp"

#include <algorithm>
#include <cmath>

#include "core/strings.hpp"
#include "gui/popups.hpp"
#include "gui/theme.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/equation_dialog.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"

namespace trazzo::sidebar {

namespace {

constexpr float nominal_size = 440;
constexpr float viewport_margin = 40;
constexpr float bottom_reserve = 22;

std::shared_ptr<AdvancedSearchDialog>& advanced_dialog_slot() {
  static std::shared_ptr<AdvancedSearchDialog> dialog;
  return dialog;
}

ImVec4 muted_color() { return dialog_color("muted_text"); }

std::shared_ptr<gui::Text> muted_text(gui::Item& parent, std::string text) {
  auto item = parent.add<gui::Text>(std::move(text));
  item->color = muted_color();
  return item;
}

std::shared_ptr<gui::HorizontalLayout> line(gui::Item& parent) {
  auto row = parent.add<gui::HorizontalLayout>();
  row->wrap = false;
  return row;
}

template <class Row>
RowList<Row> one_fresh_row() {
  return {std::make_shared<Row>()};
}

}  // namespace

std::string quote_channel(std::string_view name) {
  const std::string_view trimmed = core::trim(name);
  if (trimmed.find_first_of(" \"") == std::string_view::npos) return std::string(trimmed);
  std::string out = "\"";
  for (char c : trimmed)
    if (c != '"') out += c;
  return out + "\"";
}

AdvancedSearchDialog::AdvancedSearchDialog()
    : name_rows(one_fresh_row<NameRow>()),
      content_rows(one_fresh_row<ContentRow>()),
      file_rows(one_fresh_row<FileRow>()) {}

std::string AdvancedSearchDialog::build_query() const {
  std::vector<std::string> terms;
  for (const auto& row : name_rows) {
    std::string_view text = core::trim(row->text);
    if (text.empty()) continue;
    if (row->mode == "exact") {
      while (!text.empty() && text.front() == '"') text.remove_prefix(1);
      while (!text.empty() && text.back() == '"') text.remove_suffix(1);
      terms.push_back("\"" + std::string(text) + "\"");
    } else {
      terms.emplace_back(text);
    }
  }
  for (const auto& row : content_rows) {
    const std::string_view channel = core::trim(row->channel), value = core::trim(row->value);
    if (channel.empty() || value.empty()) continue;
    const std::string_view start = core::trim(row->start), end = core::trim(row->end);
    std::string suffix;
    if (row->idx == "at index" && !start.empty())
      suffix = "@" + std::string(start);
    else if (row->idx == "between" && !start.empty() && !end.empty())
      suffix = "@" + std::string(start) + "-" + std::string(end);
    terms.push_back(quote_channel(channel) + ":" + row->op + std::string(value) + suffix);
  }
  std::string query;
  const std::string joiner = match_mode == "OR" ? " | " : " ";
  for (const auto& term : terms) query += (query.empty() ? "" : joiner) + term;
  for (const auto& row : file_rows)
    if (const std::string_view text = core::trim(row->text); !text.empty())
      query += (query.empty() ? "" : " ") + std::string("file:") + std::string(text);
  return query;
}

void AdvancedSearchDialog::update_preview() {
  if (!preview_text) return;
  const std::string query = build_query();
  preview_text->set_label(query.empty() ? std::string(empty_preview) : query);
  gui::ui::wake();
}

void AdvancedSearchDialog::on_apply() {
  auto bar = search_bar();
  if (!bar) return;
  bar->value = build_query();
  apply_file_search_global();
}

void AdvancedSearchDialog::on_clear() {
  name_rows = one_fresh_row<NameRow>();
  content_rows = one_fresh_row<ContentRow>();
  file_rows = one_fresh_row<FileRow>();
  rebuild_name_rows();
  rebuild_content_rows();
  rebuild_file_rows();
  update_preview();
  if (auto bar = search_bar()) {
    bar->value.clear();
    apply_file_search_global();
  }
}

void AdvancedSearchDialog::close() {
  auto keep = shared_from_this();  // the callback that closes may hold the last reference
  if (advanced_dialog_slot().get() == this) advanced_dialog_slot().reset();
  if (dialog) {
    dialog->remove();
    dialog = nullptr;
  }
}

// --- binders ----------------------------------------------------------------------------------

template <class Row>
void AdvancedSearchDialog::bind_text(gui::InputText& widget, const std::shared_ptr<Row>& row,
                                     std::string Row::*field) {
  widget.value = (*row).*field;
  std::weak_ptr<AdvancedSearchDialog> weak = weak_from_this();
  widget.hooks.callback.add([weak, row, field](gui::Item& item) {
    (*row).*field = static_cast<gui::InputText&>(item).value;
    if (auto self = weak.lock()) self->update_preview();
  });
}

template <class Row>
void AdvancedSearchDialog::bind_combo(gui::Combo& widget, const std::shared_ptr<Row>& row,
                                      std::string Row::*field) {
  widget.value = (*row).*field;
  std::weak_ptr<AdvancedSearchDialog> weak = weak_from_this();
  widget.hooks.callback.clear();
  widget.hooks.callback.add([weak, row, field](gui::Item& item) {
    (*row).*field = static_cast<gui::Combo&>(item).value;
    if (auto self = weak.lock()) self->update_preview();
  });
}

template <class Row>
std::function<void()> AdvancedSearchDialog::delete_callback(
    RowList<Row>& rows, std::shared_ptr<Row> row, void (AdvancedSearchDialog::*rebuild)()) {
  std::weak_ptr<AdvancedSearchDialog> weak = weak_from_this();
  return [weak, &rows, row = std::move(row), rebuild] {
    auto self = weak.lock();
    if (!self) return;
    // Records with equal content are interchangeable; the last record of a section stays.
    auto equal =
        std::find_if(rows.begin(), rows.end(), [&](const auto& other) { return *other == *row; });
    if (equal != rows.end() && rows.size() > 1) rows.erase(equal);
    ((*self).*rebuild)();
    self->update_preview();
  };
}

// --- rows -------------------------------------------------------------------------------------

void AdvancedSearchDialog::rebuild_name_rows() {
  name_container->clear_children();
  for (const auto& row : name_rows) {
    auto layout = line(*name_container);
    auto mode = layout->add<gui::Combo>(NAME_MODES, "##mode");
    mode->width = 120;
    bind_combo(*mode, row, &NameRow::mode);
    auto text = layout->add<gui::InputText>("##name");
    text->hint = "e.g. Voltage* or Bus 1";
    text->width = -70;
    bind_text(*text, row, &NameRow::text);
    auto remove = layout->add<gui::Button>("Delete##name");
    remove->size = {60, 0};
    remove->hooks.callback.add(
        [cb = delete_callback(name_rows, row, &AdvancedSearchDialog::rebuild_name_rows)](
            gui::Item&) { cb(); });
  }
}

void AdvancedSearchDialog::rebuild_file_rows() {
  file_container->clear_children();
  for (const auto& row : file_rows) {
    auto layout = line(*file_container);
    auto text = layout->add<gui::InputText>("##file");
    text->hint = "e.g. 2025*.csv";
    text->width = -70;
    bind_text(*text, row, &FileRow::text);
    auto remove = layout->add<gui::Button>("Delete##file");
    remove->size = {60, 0};
    remove->hooks.callback.add(
        [cb = delete_callback(file_rows, row, &AdvancedSearchDialog::rebuild_file_rows)](
            gui::Item&) { cb(); });
  }
}

void AdvancedSearchDialog::apply_idx_visibility(std::string_view idx_mode, gui::Item& start,
                                                gui::Item& dash, gui::Item& end) {
  start.set_show(idx_mode == "at index" || idx_mode == "between");
  const bool between = idx_mode == "between";
  dash.set_show(between);
  end.set_show(between);
}

void AdvancedSearchDialog::rebuild_content_rows() {
  content_container->clear_children();
  for (const auto& row : content_rows) {
    auto block = content_container->add<gui::VerticalLayout>();
    auto condition = line(*block);
    auto channel = condition->add<gui::InputText>("##channel");
    channel->hint = "channel name";
    channel->width = 160;
    bind_text(*channel, row, &ContentRow::channel);
    auto op = condition->add<gui::Combo>(OPS, "##op");
    op->width = 60;
    bind_combo(*op, row, &ContentRow::op);
    auto value = condition->add<gui::InputText>("##value");
    value->hint = "value";
    value->width = 80;
    bind_text(*value, row, &ContentRow::value);
    auto remove = condition->add<gui::Button>("Delete##condition");
    remove->size = {60, 0};
    remove->hooks.callback.add(
        [cb = delete_callback(content_rows, row, &AdvancedSearchDialog::rebuild_content_rows)](
            gui::Item&) { cb(); });

    auto index = line(*block);
    muted_text(*index, "  index:");
    auto mode = index->add<gui::Combo>(IDX_MODES, "##idx");
    mode->width = 110;
    mode->value = row->idx;
    auto start = index->add<gui::InputText>("##start");
    start->hint = "start";
    start->width = 70;
    auto dash = muted_text(*index, "to");
    auto end = index->add<gui::InputText>("##end");
    end->hint = "end";
    end->width = 70;
    bind_text(*start, row, &ContentRow::start);
    bind_text(*end, row, &ContentRow::end);
    std::weak_ptr<AdvancedSearchDialog> weak = weak_from_this();
    std::weak_ptr<gui::Item> weak_start = start, weak_dash = dash, weak_end = end;
    mode->hooks.callback.add([weak, row, weak_start, weak_dash, weak_end](gui::Item& item) {
      row->idx = static_cast<gui::Combo&>(item).value;
      auto s = weak_start.lock();
      auto d = weak_dash.lock();
      auto e = weak_end.lock();
      if (s && d && e) apply_idx_visibility(row->idx, *s, *d, *e);
      if (auto self = weak.lock()) self->update_preview();
    });
    apply_idx_visibility(row->idx, *start, *dash, *end);
    content_container->add<gui::Spacer>(ImVec2(0, 2));
  }
}

void AdvancedSearchDialog::add_name_row() {
  name_rows.push_back(std::make_shared<NameRow>());
  rebuild_name_rows();
  update_preview();
}

void AdvancedSearchDialog::add_content_row() {
  content_rows.push_back(std::make_shared<ContentRow>());
  rebuild_content_rows();
  update_preview();
}

void AdvancedSearchDialog::add_file_row() {
  file_rows.push_back(std::make_shared<FileRow>());
  rebuild_file_rows();
  update_preview();
}

// --- window -----------------------------------------------------------------------------------

void AdvancedSearchDialog::open() {
  auto& registry = gui::popup_registry();
  const ImVec2 viewport = registry.viewport_size();
  const float width = std::min(nominal_size, std::floor(viewport.x - viewport_margin));
  const float height = std::min(nominal_size, std::floor(viewport.y - viewport_margin));
  const float x = std::max(0.0f, std::floor(viewport.x / 2 - nominal_size / 2));
  const float y = std::max(0.0f, std::floor(viewport.y / 2 - nominal_size / 2));
  dialog = std::make_shared<gui::Window>("Advanced Search##advanced_search");
  dialog->theme = registry.border_theme;
  dialog->closable = true;
  dialog->set_pos({x, y});
  dialog->set_size({width, height});
  std::weak_ptr<AdvancedSearchDialog> weak = weak_from_this();
  auto call = [weak](void (AdvancedSearchDialog::*method)()) {
    return [weak, method](gui::Item&) {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  };
  dialog->hooks.close.add(call(&AdvancedSearchDialog::close));

  auto transparent = std::make_shared<gui::Theme>();
  transparent->color(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  auto scroll = dialog->add<gui::ChildWindow>("##advanced_search_scroll");
  scroll->size = {0, -bottom_reserve * selection().input().dpi()};
  scroll->theme = transparent;

  auto header = scroll->add<gui::HorizontalLayout>();
  header->align = gui::HorizontalLayout::Align::justified;
  muted_text(*header, "Build a query from the fields below.");
  auto match = header->add<gui::HorizontalLayout>();
  match->width = 140;
  muted_text(*match, "Match:");
  auto combo = match->add<gui::Combo>(std::vector<std::string>{"AND", "OR"}, "##match");
  combo->value = match_mode;
  combo->width = 70;
  combo->hooks.callback.add([weak](gui::Item& item) {
    if (auto self = weak.lock()) {
      self->match_mode = static_cast<gui::Combo&>(item).value;
      self->update_preview();
    }
  });
  scroll->add<gui::Spacer>(ImVec2(0, 4));

  auto section = [&](const char* title, const char* help, std::shared_ptr<gui::Item>& container,
                     void (AdvancedSearchDialog::*rebuild)(), const char* add_label,
                     void (AdvancedSearchDialog::*add)()) {
    scroll->add<gui::Separator>(title);
    muted_text(*scroll, help);
    container = scroll->add<gui::VerticalLayout>();
    (this->*rebuild)();
    scroll->add<gui::Button>(add_label)->hooks.callback.add(call(add));
  };
  section("Channel name",
          "Find channels whose name matches (use * or ? for wildcards):", name_container,
          &AdvancedSearchDialog::rebuild_name_rows, "Add channel",
          &AdvancedSearchDialog::add_name_row);
  section("Channel contents",
          "Find files where a channel's data meets a condition:", content_container,
          &AdvancedSearchDialog::rebuild_content_rows, "Add condition",
          &AdvancedSearchDialog::add_content_row);
  section("File selection",
          "Limit to files whose name matches (use * or ? for wildcards):", file_container,
          &AdvancedSearchDialog::rebuild_file_rows, "Add file rule",
          &AdvancedSearchDialog::add_file_row);
  scroll->add<gui::Separator>();
  muted_text(*scroll, "Preview:");
  preview_text = scroll->add<gui::Text>();
  preview_text->wrap = true;

  auto bottom = dialog->add<gui::HorizontalLayout>();
  bottom->align = gui::HorizontalLayout::Align::justified;
  auto clear = bottom->add<gui::Button>("Clear##advanced_search");
  clear->size = {80, 0};
  clear->hooks.callback.add(call(&AdvancedSearchDialog::on_clear));
  auto buttons = bottom->add<gui::HorizontalLayout>();
  buttons->width = 192;
  auto cancel = buttons->add<gui::Button>("Cancel##advanced_search");
  cancel->size = {80, 0};
  cancel->hooks.callback.add(call(&AdvancedSearchDialog::close));
  auto apply = buttons->add<gui::Button>("Apply##advanced_search");
  apply->size = {100, 0};
  apply->hooks.callback.add(call(&AdvancedSearchDialog::on_apply));

  if (auto host = registry.host()) host->attach(dialog);
  update_preview();
}

void open_advanced_search() {
  if (auto old = advanced_dialog_slot(); old && old->dialog) old->dialog->remove();
  advanced_dialog_slot() = std::make_shared<AdvancedSearchDialog>();
  advanced_dialog_slot()->open();
  gui::ui::wake();
}

std::shared_ptr<AdvancedSearchDialog> open_advanced_search_dialog() {
  return advanced_dialog_slot();
}

}  // namespace trazzo::sidebar
