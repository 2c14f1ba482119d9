#include "preferences/dialog.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "core/background_work.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "core/utf8_path.hpp"
#include "export/output_files.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/base.hpp"
#include "preferences/connection_test.hpp"

namespace trazzo::preferences {
namespace {

constexpr float window_width = 560;
constexpr float window_height = 500;
constexpr float sidebar_width = 110;
constexpr float button_row_height = 30;
constexpr float label_width = 160;
constexpr float plotting_label_width = 175;
constexpr float network_label_width = 90;

constexpr std::string_view same_as_current_theme = "Same as current theme";
constexpr std::string_view naming_example_tail = " - applies to files added from now on.";

const std::string long_error_message =
    "Failed to load 'very_long_file_name_with_lots_of_data.csv': the file contains a malformed "
    "header row on line 3 "
    "and could not be parsed as a timeseries. Check the delimiter and header settings and try "
    "again.";

std::vector<std::string> labels(const Choices& choices) {
  std::vector<std::string> out;
  for (const auto& [id, label] : choices) out.push_back(label);
  return out;
}

std::string naming_example(std::string_view mode) {
  for (const auto& m : loaders::file_naming_modes())
    if (m.id == mode) return "  e.g. " + m.example + std::string(naming_example_tail);
  return naming_example("stem");
}

// The notification kind whose theme colour equals `color` within 0.01 on red, green and blue.
std::optional<gui::NotificationKind> kind_of_color(const gui::Appearance& appearance,
                                                   ImVec4 color) {
  using Kind = gui::NotificationKind;
  const std::pair<Kind, ImVec4> kinds[] = {{Kind::success, appearance.success_color()},
                                           {Kind::error, appearance.error_color()},
                                           {Kind::warning, appearance.warning_color()},
                                           {Kind::info, appearance.info_color()}};
  for (const auto& [kind, c] : kinds)
    if (std::abs(c.x - color.x) <= 0.01f && std::abs(c.y - color.y) <= 0.01f &&
        std::abs(c.z - color.z) <= 0.01f)
      return kind;
  return std::nullopt;
}

std::shared_ptr<gui::Separator> separator(gui::Item& parent, std::string label) {
  return parent.add<gui::Separator>(std::move(label));
}

}  // namespace

PreferencesDialog::PreferencesDialog(gui::Context& context, DialogServices services)
    : context_(context), services_(std::move(services)) {
  if (!services_.store) services_.store = &core::preferences();
  if (!services_.appliers) services_.appliers = &core::preference_appliers();
  if (!services_.default_screenshot_folder)
    services_.default_screenshot_folder = exporting::get_default_screenshot_folder;
  if (!services_.file_dialog) services_.file_dialog = std::make_shared<gui::InProgramFileDialog>();
  for (const auto& [id, label] : services_.appearance->registry().available())
    theme_ids_.push_back(id);
}

std::shared_ptr<PreferencesDialog> show_preferences(gui::Context& context,
                                                    DialogServices services) {
  auto dialog = std::make_shared<PreferencesDialog>(context, std::move(services));
  dialog->open();
  return dialog;
}

template <class T, class F>
void PreferencesDialog::on_callback(const std::shared_ptr<T>& item, F fn) {
  item->hooks.callback.add([weak = weak_from_this(), fn = std::move(fn)](gui::Item& sender) {
    if (auto self = weak.lock()) fn(*self, static_cast<T&>(sender));
  });
}

float PreferencesDialog::px(float logical) const { return logical * context_.viewport().dpi(); }

std::shared_ptr<gui::Text> PreferencesDialog::hint(gui::Item& parent, std::string text,
                                                   bool warning) {
  auto item = parent.add<gui::Text>(std::move(text));
  item->color = warning ? services_.appearance->warning_color() : muted();
  return item;
}

std::shared_ptr<FormRow> PreferencesDialog::row(gui::Item& parent, std::string label, float width) {
  auto r = parent.add<FormRow>(px(width));
  r->add<gui::Text>(std::move(label));
  return r;
}

void PreferencesDialog::decimal_places_row(gui::Item& parent, std::string label, float label_width,
                                           const std::string& key) {
  auto field = row(parent, std::move(label), label_width)->add<gui::InputDouble>("##" + key);
  field->value = std::trunc(number_of(working_.get(key, 3), 3));
  field->step = 1;
  field->min_value = 0;
  field->max_value = 10;
  field->clamped = true;
  field->width = px(120);
  field->format = "%.0f";
  on_callback(field, [key](PreferencesDialog& self, gui::InputDouble& sender) {
    self.working_.set(key, static_cast<long long>(std::trunc(sender.value)));
  });
}

std::string PreferencesDialog::status() const { return status_text_ ? status_text_->text : ""; }

void PreferencesDialog::show_status(const std::string& message) {
  if (!status_text_) return;
  status_text_->text = message;
  status_text_->color = services_.appearance->error_color();
  status_text_->set_show(!message.empty());
  // The message wraps to the window's width, which grows by its lines: a long one (a full
  // disk, with the path of the file) is read whole.
  status_text_->wrap_width = px(window_width) - 2 * ImGui::GetStyle().WindowPadding.x;
  const float lines_height =
      message.empty()
          ? 0.0f
          : ImGui::CalcTextSize(message.c_str(), nullptr, false, status_text_->wrap_width).y +
                ImGui::GetStyle().ItemSpacing.y;
  if (auto window = dialog_.lock())
    window->set_size({px(window_width), px(window_height) + lines_height});
  for (const auto& pane : panes_) pane->size.y = -px(button_row_height) - lines_height;
}

// --- open, Apply, Cancel ---

void PreferencesDialog::open() {
  if (auto existing = dialog_.lock()) {
    existing->set_show(true);
    return;
  }
  working_ = WorkingCopy(services_.store->as_dict());
  nav_items_.clear();
  section_panels_.clear();
  panes_.clear();
  build();
}

void PreferencesDialog::apply() {
  show_status("");
  const ApplyResult result =
      apply_preferences(working_, *services_.store, *services_.appliers, theme_ids_);
  if (!result.applied) {
    if (!result.section.empty()) show_section(result.section);
    show_status(result.message);
    return;
  }
  close();
}

void PreferencesDialog::cancel() {
  if (auto saved = theme_to_restore(working_, *services_.store))
    services_.appearance->set_global_theme(*saved);
  close();
}

void PreferencesDialog::close() {
  if (auto window = dialog_.lock()) window->remove();
  dialog_.reset();
}

// --- window frame and section list ---

void PreferencesDialog::build() {
  folder_settings_.clear();
  fmt_list_container_.reset();
  diagnostics_.reset();
  gui::Viewport& viewport = context_.viewport();
  auto window = std::make_shared<gui::Window>("Preferences");
  window->modal = true;
  window->no_collapse = true;
  window->no_resize = true;
  window->no_scrollbar = true;
  window->closable = true;
  window->theme = services_.appearance->border_theme();
  const ImVec2 size{px(window_width), px(window_height)};
  window->set_size(size);
  window->set_pos({viewport.size().x / 2 - size.x / 2, viewport.size().y / 2 - size.y / 2});
  // Closing from the title bar is a Cancel: the previewed theme reverts, nothing is kept.
  window->hooks.close.add([weak = weak_from_this()](gui::Item&) {
    if (auto self = weak.lock()) self->cancel();
  });
  window->user_data = shared_from_this();
  dialog_ = window;

  auto body = window->add<gui::SameLine>("##body");
  build_sidebar(*body);
  build_content_area(*body);
  window->add<gui::Spacer>(ImVec2(0, px(6)));
  status_text_ = window->add<LiteralText>();
  status_text_->set_show(false);
  auto buttons = window->add<gui::HorizontalLayout>("##buttons");
  buttons->align = gui::HorizontalLayout::Align::right;
  auto cancel_button = buttons->add<gui::Button>("Cancel");
  on_callback(cancel_button, [](PreferencesDialog& self, gui::Button&) { self.cancel(); });
  auto apply_button = buttons->add<gui::Button>("Apply Preferences");
  on_callback(apply_button, [](PreferencesDialog& self, gui::Button&) { self.apply(); });
  viewport.root().attach(window);
  gui::ui::wake();
}

void PreferencesDialog::build_sidebar(gui::Item& parent) {
  auto list = parent.add<gui::ChildWindow>("##sections");
  list->size = {px(sidebar_width), -px(button_row_height)};
  panes_.push_back(list);
  auto spacing = std::make_shared<gui::Theme>();
  spacing->style(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  for (std::size_t i = 0; i < SECTIONS.size(); ++i) {
    auto entry = list->add<gui::Selectable>(std::string(SECTIONS[i]));
    entry->value = i == 0;
    entry->theme = spacing;
    on_callback(entry, [](PreferencesDialog& self, gui::Selectable& sender) {
      if (!sender.value) {
        sender.value = true;  // the selected section stays selected
        return;
      }
      self.show_section(sender.label());
    });
    nav_items_.push_back(entry);
  }
  sync_debug_section();
}

void PreferencesDialog::show_section(std::string_view section) {
  for (const auto& entry : nav_items_) entry->value = entry->label() == section;
  for (const auto& [name, item] : section_panels_) item->set_show(name == section);
}

void PreferencesDialog::sync_debug_section() {
  const bool show = truth_of(working_.get("experimental_features_enabled", false));
  for (const auto& entry : nav_items_)
    if (entry->label() == "Debug") entry->set_show(show);
  if (diagnostics_) diagnostics_->set_show(show);
}

void PreferencesDialog::build_content_area(gui::Item& parent) {
  auto area = parent.add<gui::ChildWindow>("##content");
  area->size = {0, -px(button_row_height)};
  panes_.push_back(area);
  area->no_scrollbar = true;
  auto transparent = std::make_shared<gui::Theme>();
  transparent->color(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  area->theme = transparent;
  content_area_ = area;
  build_general_panel();
  build_appearance_panel();
  build_files_panel();
  build_plotting_panel();
  build_network_panel();
  build_misc_panel();
  build_debug_panel();
  sync_debug_section();
}

gui::Item& PreferencesDialog::panel(std::string_view section) {
  auto layout = std::make_shared<gui::VerticalLayout>("##" + std::string(section));
  layout->set_show(section == SECTIONS.front());
  content_area_->attach(layout);
  std::erase_if(section_panels_, [&](const auto& entry) { return entry.first == section; });
  section_panels_.emplace_back(std::string(section), layout);
  return *layout;
}

// --- General ---

std::string PreferencesDialog::folder_label(const FolderSetting& setting) const {
  const std::string folder = text_of(working_.get(setting.key));
  if (!folder.empty()) return folder;
  return setting.default_folder() + " (default)";
}

void PreferencesDialog::on_folder_selected(const std::string& key,
                                           const std::vector<std::string>& paths) {
  const std::string folder = paths.empty() ? std::string() : paths.front();
  const Json value = folder.empty() ? Json(nullptr) : Json(folder);
  if (auto error = validate_setting(key, value, theme_ids_)) {
    show_status(error->message);
    return;
  }
  show_status("");
  working_.set(key, value);
  for (const FolderSetting& setting : folder_settings_)
    if (setting.key == key && setting.label) setting.label->text = folder_label(setting);
}

void PreferencesDialog::folder_setting_rows(gui::Item& parent, FolderSetting setting) {
  setting.label = parent.add<LiteralText>(folder_label(setting));
  auto buttons = parent.add<FormRow>(0.0f);
  auto choose = buttons->add<gui::Button>("Choose Folder");
  on_callback(choose, [setting](PreferencesDialog& self, gui::Button&) {
    const std::string stored = text_of(self.working_.get(setting.key));
    platform::OpenFilesRequest request;
    request.title = setting.title;
    request.default_location = stored.empty() ? setting.default_folder() : stored;
    request.parent_window = self.services_.dialog_parent;
    request.folders = true;
    self.services_.file_dialog->open_files(
        request, [weak = self.weak_from_this(),
                  key = setting.key](std::vector<std::filesystem::path> folders) {
          if (folders.empty()) return;  // cancelled
          gui::ui::post(
              [weak, key, folder = core::utf8_path(folders.front())] {
                if (auto dialog = weak.lock()) dialog->on_folder_selected(key, {folder});
              },
              "preferences_folder_chosen");
        });
  });
  auto reset = buttons->add<gui::Button>("Reset to Default");
  on_callback(reset, [key = setting.key](PreferencesDialog& self, gui::Button&) {
    self.on_folder_selected(key, {});
  });
  folder_settings_.push_back(std::move(setting));
}

void PreferencesDialog::build_general_panel() {
  gui::Item& p = panel("General");
  separator(p, "General");
  decimal_places_row(p, "Query Decimal Places:", label_width, "query_decimal_places");
  hint(p, "  Changes the number of decimal places shown in the query rectangle");

  separator(p, "Screenshots");
  folder_setting_rows(
      p, {"screenshot_folder", "Screenshot Location",
          [folder = services_.default_screenshot_folder] { return folder().string(); }, nullptr});
}

// --- Appearance ---

void PreferencesDialog::build_appearance_panel() {
  gui::Item& p = panel("Appearance");
  separator(p, "Theme");
  Choices themes;
  for (const auto& [id, label] : services_.appearance->registry().available())
    themes.emplace_back(id, label);
  std::string current = text_of(working_.get("theme", "dark"), "dark");
  if (std::find(theme_ids_.begin(), theme_ids_.end(), current) == theme_ids_.end())
    current = "dark";

  auto theme_row = row(p, "Theme:", label_width);
  auto theme_combo = theme_row->add<gui::Combo>(labels(themes), "##theme");
  theme_combo->value = label_of(themes, current);
  theme_combo->width = px(220);
  on_callback(theme_combo, [themes](PreferencesDialog& self, gui::Combo& sender) {
    const auto id = id_of(themes, sender.value);
    if (!id) return;
    self.working_.set("theme", *id);
    self.services_.appearance->set_global_theme(*id);  // the preview; Cancel switches back
  });
  hint(p, "  Changes preview immediately; click Apply to keep them.");
  hint(p, "  'Paper White' is designed for screenshots placed in reports.");

  separator(p, "Screenshots");
  const std::string shot = text_of(working_.get("screenshot_theme", ""));
  const bool known = std::find(theme_ids_.begin(), theme_ids_.end(), shot) != theme_ids_.end();
  std::vector<std::string> shot_items{std::string(same_as_current_theme)};
  for (const auto& label : labels(themes)) shot_items.push_back(label);
  auto shot_row = row(p, "Screenshot theme:", label_width);
  auto shot_combo = shot_row->add<gui::Combo>(shot_items, "##screenshot_theme");
  shot_combo->value = known ? label_of(themes, shot) : std::string(same_as_current_theme);
  shot_combo->width = px(220);
  on_callback(shot_combo, [themes](PreferencesDialog& self, gui::Combo& sender) {
    // "Same as current theme" is no theme's label: it stores the empty text.
    self.working_.set("screenshot_theme", id_of(themes, sender.value).value_or(""));
  });
  hint(p, "  Screenshots briefly switch to this theme for the capture,\n  then switch back.");
}

// --- Files ---

void PreferencesDialog::build_files_panel() {
  gui::Item& p = panel("Files");
  separator(p, "Sidebar");
  auto view_row = row(p, "File list view:", label_width);
  auto view = view_row->add<gui::Combo>(labels(sidebar_view_choices()), "##sidebar_view");
  view->value =
      label_of(sidebar_view_choices(), text_of(working_.get("sidebar_view", "tree"), "tree"));
  view->width = px(120);
  on_callback(view, [](PreferencesDialog& self, gui::Combo& sender) {
    self.working_.set("sidebar_view", id_of(sidebar_view_choices(), sender.value).value_or("tree"));
  });
  hint(p,
       "  Tree: files expand to their series. Split: files above,\n  series of the checked files "
       "below (for many files).");

  separator(p, "Naming");
  const std::string mode = text_of(working_.get("file_naming_mode", "stem"), "stem");
  auto naming_row = row(p, "Name new files after:", label_width);
  auto naming = naming_row->add<gui::Combo>(labels(file_naming_choices()), "##file_naming_mode");
  naming->value = label_of(file_naming_choices(), mode);
  naming->width = px(220);
  auto example = p.add<LiteralText>(naming_example(mode));
  example->color = muted();
  on_callback(naming, [example](PreferencesDialog& self, gui::Combo& sender) {
    const auto id = id_of(file_naming_choices(), sender.value);
    if (!id) return;
    self.working_.set("file_naming_mode", *id);
    example->text = naming_example(*id);
  });

  separator(p, "Date/Time Formats");
  hint(p, "  Parsed in order listed. Format follows 1989 C format codes.");
  fmt_list_container_ = p.add<gui::ChildWindow>("##datetime_formats");
  fmt_list_container_->size = {0, px(150)};
  fmt_list_container_->border = true;
  rebuild_format_list();
  auto add_row = p.add<FormRow>(0.0f);
  auto field = add_row->add<gui::InputText>("##add_format");
  field->width = px(200);
  field->hint = "e.g. %Y-%m-%dT%H:%M:%S";
  auto add = add_row->add<gui::Button>("Add");
  on_callback(add, [weak_field = std::weak_ptr<gui::InputText>(field)](PreferencesDialog& self,
                                                                       gui::Button&) {
    auto f = weak_field.lock();
    if (!f) return;
    const auto result = self.working_.add_format(f->value);
    self.after_format_edit(result.outcome == WorkingCopy::AddOutcome::added);
    if (!result.message.empty() && self.fmt_message_) {
      self.fmt_message_->text = "  " + result.message;
      self.fmt_message_->color = result.outcome == WorkingCopy::AddOutcome::invalid
                                     ? self.services_.appearance->error_color()
                                     : self.muted();
    }
  });
  auto restore = add_row->add<gui::Button>("Restore Defaults");
  on_callback(restore, [](PreferencesDialog& self, gui::Button&) {
    self.working_.restore_formats();
    self.after_format_edit(true);
  });
  fmt_message_ = p.add<LiteralText>();
  fmt_message_->wrap_width = px(420);

  separator(p, "Performance");
  auto threshold_row = row(p, "Lazy load threshold:", label_width);
  auto threshold = threshold_row->add<gui::InputDouble>("##lazy_load_threshold_mb");
  threshold->value = number_of(working_.get("lazy_load_threshold_mb", 1024), 1024);
  threshold->step = 50;
  threshold->min_value = 10;
  threshold->max_value = 10000;
  threshold->clamped = true;
  threshold->width = px(120);
  threshold->format = "%.0f MB";
  on_callback(threshold, [](PreferencesDialog& self, gui::InputDouble& sender) {
    self.working_.set("lazy_load_threshold_mb", sender.value);
  });
  hint(p, "  Files above this size use lazy (on-demand) loading.");
}

void PreferencesDialog::after_format_edit(bool changed) {
  if (fmt_message_) fmt_message_->text.clear();
  if (changed) rebuild_format_list();
}

void PreferencesDialog::rebuild_format_list() {
  if (!fmt_list_container_) return;
  fmt_list_container_->clear_children();
  const auto formats = working_.formats();
  const std::size_t n = formats.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto format_row = fmt_list_container_->add<FormRow>(0.0f);
    auto up = format_row->add<gui::Button>("##up");
    up->arrow = ImGuiDir_Up;
    up->set_enabled(i > 0);
    on_callback(up, [i](PreferencesDialog& self, gui::Button&) {
      self.after_format_edit(self.working_.move_format(i, -1));
    });
    auto down = format_row->add<gui::Button>("##down");
    down->arrow = ImGuiDir_Down;
    down->set_enabled(i + 1 < n);
    on_callback(down, [i](PreferencesDialog& self, gui::Button&) {
      self.after_format_edit(self.working_.move_format(i, 1));
    });
    auto remove = format_row->add<gui::Button>("x");
    remove->size = {px(30), px(20)};
    remove->set_enabled(n > 1);
    on_callback(remove, [i](PreferencesDialog& self, gui::Button&) {
      self.after_format_edit(self.working_.remove_format(i));
    });
    format_row->add<LiteralText>("  " + formats[i]);
  }
}

// --- Plotting ---

void PreferencesDialog::build_plotting_panel() {
  gui::Item& p = panel("Plotting");
  separator(p, "Plotting");
  auto multiplier_row = row(p, "Downsample multiplier:", plotting_label_width);
  auto multiplier =
      multiplier_row->add<gui::InputDouble>("##downsample_multiplier", gui::NumberStyle::slider);
  multiplier->value = number_of(working_.get("downsample_multiplier", 1.0), 1.0);
  multiplier->min_value = 0.1;
  multiplier->max_value = 4.0;
  multiplier->width = px(180);
  multiplier->format = "%.2fx";
  on_callback(multiplier, [](PreferencesDialog& self, gui::InputDouble& sender) {
    self.working_.set("downsample_multiplier", std::round(sender.value * 1000.0) / 1000.0);
  });
  hint(p, "  Higher = more detail, slower.");

  auto points_row = row(p, "Points while panning:", plotting_label_width);
  auto points = points_row->add<gui::InputDouble>("##interaction_points", gui::NumberStyle::slider);
  points->value = number_of(working_.get("interaction_points", 400), 400);
  points->min_value = 0.0;
  points->max_value = 4000.0;
  points->width = px(180);
  points->format = "%.0f pts";
  on_callback(points, [](PreferencesDialog& self, gui::InputDouble& sender) {
    self.working_.set("interaction_points", static_cast<long long>(std::nearbyint(sender.value)));
  });
  hint(p,
       "  Per series during pan/zoom; full detail once the view settles. 0 = always full detail.");

  auto raster = p.add<gui::Checkbox>("Freeze idle plots to an image (raster at rest)");
  raster->value = truth_of(working_.get("raster_at_rest", true));
  on_callback(raster, [](PreferencesDialog& self, gui::Checkbox& sender) {
    self.working_.set("raster_at_rest", sender.value);
  });
  hint(p,
       "  Draws settled plots as one image so many lines stop slowing the rest of the UI. Turn off "
       "to always draw "
       "live lines.")
      ->wrap = true;

  std::vector<std::string> rates;
  for (const int rate : FRAME_RATES) rates.push_back(std::to_string(rate));
  const auto stored_rate =
      static_cast<long long>(std::trunc(number_of(working_.get("frame_rate", 120), 120)));
  const bool known_rate =
      std::find(FRAME_RATES.begin(), FRAME_RATES.end(), stored_rate) != FRAME_RATES.end();
  auto rate_row = row(p, "Frame rate:", plotting_label_width);
  auto rate = rate_row->add<gui::Combo>(rates, "##frame_rate");
  rate->value = known_rate ? std::to_string(stored_rate) : "120";
  rate->width = px(100);
  on_callback(rate, [](PreferencesDialog& self, gui::Combo& sender) {
    self.working_.set("frame_rate", std::stoi(sender.value));
  });
  rate_row->add<gui::Text>(" FPS");

  separator(p, "Live-reload Mode");
  auto live_row = row(p, "On file change:", plotting_label_width);
  auto live = live_row->add<gui::Combo>(labels(live_mode_choices()), "##live_mode");
  live->value =
      label_of(live_mode_choices(), text_of(working_.get("live_mode", "replace"), "replace"));
  live->width = px(140);
  on_callback(live, [](PreferencesDialog& self, gui::Combo& sender) {
    if (auto id = id_of(live_mode_choices(), sender.value)) self.working_.set("live_mode", *id);
  });
  hint(p, "  Whether Live-reload mode replaces a plot's lines on reload or adds new ones.");

  separator(p, "Vertical & Horizontal Lines");
  decimal_places_row(p, "Decimal places:", plotting_label_width, "line_decimal_places");
  hint(p, "  Applies to the axis tags and the intersection labels.");
  hint(p, "On a time-series plot the timestamp labels show:");
  build_line_datetime_row(p, "Vertical line tag:", "vline_show_date", "vline_subseconds");
  build_line_datetime_row(p, "Horizontal line label:", "hline_show_date", "hline_subseconds");
}

void PreferencesDialog::build_line_datetime_row(gui::Item& parent, std::string label,
                                                std::string date_key, std::string subsec_key) {
  auto r = row(parent, std::move(label), plotting_label_width);
  auto date = r->add<gui::Checkbox>("Date");
  date->value = truth_of(working_.get(date_key));
  on_callback(date, [date_key](PreferencesDialog& self, gui::Checkbox& sender) {
    self.working_.set(date_key, sender.value);
  });
  auto subsec = r->add<gui::Combo>(labels(subsecond_choices()), "##" + subsec_key);
  subsec->value = label_of(subsecond_choices(), text_of(working_.get(subsec_key, "none"), "none"));
  subsec->width = px(140);
  on_callback(subsec, [subsec_key](PreferencesDialog& self, gui::Combo& sender) {
    if (auto id = id_of(subsecond_choices(), sender.value)) self.working_.set(subsec_key, *id);
  });
}

// --- Network ---

void PreferencesDialog::build_network_panel() {
  gui::Item& p = panel("Network");
  separator(p, "Network Proxy");
  const auto stored_text = [&](const char* key) { return text_of(working_.get(key, "")); };
  auto url_row = row(p, "Proxy URL:", network_label_width);
  auto url = url_row->add<gui::InputText>("##proxy_url");
  url->value = stored_text("proxy_url");
  url->width = px(330);
  url->hint = "proxy.example.com:8080";
  on_callback(url, [](PreferencesDialog& self, gui::InputText& sender) {
    self.working_.set("proxy_url", std::string(core::trim(sender.value)));
  });

  auto auth = p.add<gui::Checkbox>("Authentication");
  auth->value = truth_of(working_.get("proxy_auth", false));
  auto creds = p.add<gui::VerticalLayout>("##proxy_credentials");
  creds->set_show(auth->value);
  auto user_row = row(*creds, "Username:", network_label_width);
  auto user = user_row->add<gui::InputText>("##proxy_user");
  user->value = stored_text("proxy_user");
  user->width = px(330);
  auto pass_row = row(*creds, "Password:", network_label_width);
  auto pass = pass_row->add<gui::InputText>("##proxy_pass");
  pass->value = stored_text("proxy_pass");
  pass->width = px(330);
  pass->password = true;
  on_callback(auth, [weak_creds = std::weak_ptr<gui::Item>(creds)](PreferencesDialog& self,
                                                                   gui::Checkbox& sender) {
    self.working_.set("proxy_auth", sender.value);
    if (auto c = weak_creds.lock()) c->set_show(sender.value);
    gui::ui::wake();
  });
  on_callback(user, [](PreferencesDialog& self, gui::InputText& sender) {
    self.working_.set("proxy_user", std::string(core::trim(sender.value)));
  });
  on_callback(pass, [](PreferencesDialog& self, gui::InputText& sender) {
    self.working_.set("proxy_pass", sender.value);
  });

  p.add<gui::Spacer>(ImVec2(0, px(6)));
  auto result = p.add<LiteralText>();
  result->wrap_width = px(480);
  auto test = p.add<gui::Button>("Test Connection");
  on_callback(
      test, [weak_result = std::weak_ptr<LiteralText>(result)](
                PreferencesDialog& self, gui::Button&) { self.run_connection_test(weak_result); });
}

void PreferencesDialog::run_connection_test(const std::weak_ptr<LiteralText>& result) {
  auto text = result.lock();
  if (!text) return;
  gui::Appearance* appearance = services_.appearance;
  ProxyToTest proxy = proxy_to_test(working_, *services_.store);
  if (!proxy.problem.empty()) {
    text->text = proxy.problem;
    text->color = appearance->error_color();
    return;
  }
  text->text = std::string(testing_connection_text);
  text->color = muted();
  gui::ui::wake();
  // One thread per press, as background work: the request ends by its own time-out, or early
  // when the program closes. Its result reaches the panel on the UI thread, and only while the
  // panel still exists.
  core::background_work().start("proxy-test", [proxy = std::move(proxy.settings),
                                               probe = services_.probe_url, result,
                                               appearance](std::stop_token stop) {
    auto outcome = preferences::run_connection_test(proxy, probe, stop);
    gui::ui::post(
        [result, appearance, outcome = std::move(outcome)] {
          auto text = result.lock();
          if (!text) return;
          text->text = outcome.report;
          text->color = outcome.passed ? appearance->success_color() : appearance->error_color();
        },
        "connection_test_result");
    gui::ui::wake();
  });
}

// --- Misc ---

void PreferencesDialog::build_misc_panel() {
  gui::Item& p = panel("Misc");
  separator(p, "Logging");
  auto log_row = row(p, "Log file max size:", label_width);
  auto log_size = log_row->add<gui::InputDouble>("##log_rotation_mb");
  log_size->value = number_of(working_.get("log_rotation_mb", 5), 5);
  log_size->step = 1;
  log_size->min_value = 1;
  log_size->max_value = 500;
  log_size->clamped = true;
  log_size->width = px(120);
  log_size->format = "%.0f MB";
  on_callback(log_size, [](PreferencesDialog& self, gui::InputDouble& sender) {
    self.working_.set("log_rotation_mb", sender.value);
  });
  const auto checkbox = [this](gui::Item& parent, const char* label, const char* key,
                               bool fallback) {
    auto box = parent.add<gui::Checkbox>(label);
    box->value = truth_of(working_.get(key, fallback));
    on_callback(box, [key](PreferencesDialog& self, gui::Checkbox& sender) {
      self.working_.set(key, sender.value);
    });
    return box;
  };
  checkbox(p, "Enable crash logging", "crash_logging_enabled", true);
  hint(p, "  Writes stack traces on crash/freeze. Takes effect after restart.");

  auto diagnostics = p.add<gui::VerticalLayout>("##diagnostics");
  separator(*diagnostics, "Diagnostics");
  checkbox(*diagnostics, "Show performance readout", "perf_overlay", false);
  diagnostics_ = diagnostics;

  separator(p, "Updates");
  checkbox(p, "Background auto-update  [Pre-release]", "auto_update_silent", false);
  hint(p, "  Pre-release: silently downloads updates and installs them on next launch.", true);

  separator(p, "Experimental");
  auto experimental = p.add<gui::Checkbox>("Enable experimental features");
  experimental->value = truth_of(working_.get("experimental_features_enabled", false));
  on_callback(experimental, [](PreferencesDialog& self, gui::Checkbox& sender) {
    self.working_.set("experimental_features_enabled", sender.value);
    self.sync_debug_section();
  });
  hint(p, "  Add-ons menu, LIVE reload, PMU / relay streaming. Takes effect after restart.");

  if (services_.python_folder_choice) {
    separator(p, "Add-ons Python");
    folder_setting_rows(p,
                        {"addons_python_folder", "Python for Add-ons: the folder of python311.dll",
                         [] { return std::string("The program's folder"); }, nullptr});
    hint(p, "  CPython 3.11 (64-bit) with NumPy. Takes effect after restart.");
    if (services_.python_found && !services_.python_found())
      hint(p, "  Add-ons are not available: no python311.dll in this folder or beside the program.",
           true);
  }
}

// --- Debug ---

void PreferencesDialog::build_debug_panel() {
  gui::Item& p = panel("Debug");
  // Shared with toasts that fire after the dialog is gone.
  struct State {
    std::atomic<double> duration{0.0};
    bool close_dialog = true;
  };
  auto state = std::make_shared<State>();
  const auto duration = [state]() -> std::optional<double> {
    const double d = state->duration.load();
    return d > 0 ? std::optional<double>(d) : std::nullopt;
  };
  using Kind = gui::NotificationKind;
  const auto kind = [duration](std::optional<Kind> k, std::string title, std::string message) {
    return [=] { gui::toasts().show(title, message, k, duration()); };
  };
  const auto staggered = [duration](int count, double gap) {
    return [=] {
      static constexpr std::array<std::pair<Kind, const char*>, 4> cycle = {
          {{Kind::success, "Success"},
           {Kind::info, "Info"},
           {Kind::warning, "Warning"},
           {Kind::error, "Error"}}};
      for (int i = 0; i < count; ++i) {
        const auto [k, title] = cycle[static_cast<std::size_t>(i) % cycle.size()];
        const std::string message = fmt::format("Staggered notification {} of {}", i + 1, count);
        gui::ui::post_after(
            i * gap, [=] { gui::toasts().show(title, message, k, duration()); },
            "staggered_notification");
      }
    };
  };
  // The toasts take no colour of their own: the query accent picks the kind whose colour it
  // matches, else none.
  const auto custom_color = [duration, appearance = services_.appearance] {
    gui::toasts().show("Custom", "Generic call with an arbitrary colour (no icon kind)",
                       kind_of_color(*appearance, appearance->color("query_accent")), duration());
  };
  const auto duplicate = [duration] {
    for (int i = 0; i < 3; ++i)
      gui::toasts().show("Info", "Same message three times", Kind::info, duration());
  };

  separator(p, "Notifications");
  struct Entry {
    const char* label;
    std::function<void()> fire;
  };
  const std::vector<std::vector<Entry>> rows = {
      {{"Success", kind(Kind::success, "Success", "Workspace saved")},
       {"Info", kind(Kind::info, "Info", "Submitting feedback...")}},
      {{"Warning", kind(Kind::warning, "Warning", "Some columns were skipped.")},
       {"Error", kind(Kind::error, "Error", "Could not open file.")}},
      {{"Long error", kind(Kind::error, "Error", long_error_message)},
       {"Custom colour", custom_color}},
      {{"Duplicate x3", duplicate}, {"Burst of 8", staggered(8, 0.0)}},
      {{"Staggered x5", staggered(5, 0.4)}},
  };
  for (const auto& entries : rows) {
    auto r = p.add<FormRow>(0.0f);
    for (const auto& entry : entries) {
      auto button = r->add<gui::Button>(entry.label);
      button->size = {px(150), 0};
      on_callback(button, [state, fire = entry.fire](PreferencesDialog& self, gui::Button&) {
        // The toast runs after the dialog closed, in the theme then in force.
        if (state->close_dialog) self.cancel();
        fire();
      });
    }
    if (entries.size() == 1) {
      auto dismiss = r->add<gui::Button>("Dismiss all");
      dismiss->size = {px(150), 0};
      dismiss->hooks.callback.add([](gui::Item&) { gui::toasts().dismiss_all(); });
    }
  }

  auto duration_row = row(p, "Duration override:", label_width);
  auto duration_in = duration_row->add<gui::InputDouble>("##toast_duration");
  duration_in->step = 1;
  duration_in->min_value = 0;
  duration_in->max_value = 60;
  duration_in->clamped = true;
  duration_in->width = px(120);
  duration_in->format = "%.1f s";
  duration_in->hooks.callback.add([state](gui::Item& sender) {
    state->duration = static_cast<gui::InputDouble&>(sender).value;
  });
  hint(p, "  0 = default (per kind, longer for long messages).");
  auto close = p.add<gui::Checkbox>("Close Preferences when firing");
  close->value = true;
  close->hooks.callback.add([state](gui::Item& sender) {
    state->close_dialog = static_cast<gui::Checkbox&>(sender).value;
  });
  hint(p, "  Preferences is modal: toasts behind it can't be hovered or closed.");

  separator(p, "Window Size");
  auto sizes = p.add<FormRow>(0.0f);
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{960, 540}}) {
    auto button = sizes->add<gui::Button>(fmt::format("{}x{}", w, h));
    button->size = {px(150), 0};
    on_callback(button, [w = w, h = h](PreferencesDialog& self, gui::Button&) {
      self.context_.viewport().set_size(ImVec2(static_cast<float>(w), static_cast<float>(h)));
      gui::ui::wake();
    });
  }
}

}  // namespace trazzo::preferences
