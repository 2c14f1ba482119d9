#include "live/ui/live_connect.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>

#include <imgui.h>

#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/thread_guard.hpp"
#include "core/thread_pool.hpp"
#include "core/utf8_path.hpp"
#include "gui/containers.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "live/connect_diagnosis.hpp"
#include "live/csv_recorder.hpp"
#include "live/live_updater.hpp"
#include "live/protocols.hpp"
#include "live/record_path.hpp"
#include "live/ui/services.hpp"
#include "platform/thread.hpp"

namespace trazzo::live {

namespace {

constexpr float label_width = 140;
constexpr float progress_footer_height = 34;  // the separator and the button row below it
constexpr float muted_wrap = connect_dialog_width - 40;
const ImVec4 warning_color{0.95f, 0.70f, 0.20f, 1.0f};

ImVec4 muted_color() {
  return ImGui::GetCurrentContext() ? ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled)
                                    : ImVec4{0.6f, 0.6f, 0.6f, 1.0f};
}

std::shared_ptr<gui::Text> add_muted(gui::Item& parent, std::string text,
                                     std::optional<ImVec4> color = {}) {
  auto item = parent.add<gui::Text>(std::move(text));
  item->color = color.value_or(muted_color());
  item->wrap = true;
  return item;
}

// A modal window centred on the viewport and attached to the popup host.
std::shared_ptr<gui::Window> open_centred_modal(const std::string& title, float width,
                                                float height) {
  auto& registry = gui::popup_registry();
  registry.close_all_popups();
  auto window = std::make_shared<gui::Window>(title);
  window->theme = registry.border_theme;
  window->modal = true;
  window->no_resize = true;
  window->no_collapse = true;
  const ImVec2 viewport = registry.viewport_size();
  window->set_pos({(viewport.x - width) / 2, (viewport.y - height) / 2});
  window->set_size({width, height});
  if (auto host = registry.host()) host->attach(window);
  return window;
}

// The content area and the button row of a small modal dialog.
std::shared_ptr<gui::Item> dialog_body(gui::Window& window) {
  return window.add<gui::Group>("##body");
}
std::shared_ptr<gui::HorizontalLayout> dialog_footer(gui::Window& window) {
  window.add<gui::Separator>();
  auto footer = window.add<gui::HorizontalLayout>("##footer");
  footer->align = gui::HorizontalLayout::Align::right;
  return footer;
}

std::shared_ptr<gui::Button> footer_button(gui::Item& footer, std::string label, float width) {
  auto button = footer.add<gui::Button>(std::move(label));
  button->size = {width, 0};
  button->hover_cursor = ImGuiMouseCursor_Hand;
  return button;
}

// A labelled row: the label, then the field in the rest of the line.
std::shared_ptr<gui::SameLine> add_row(gui::Item& parent, std::string label) {
  auto row = parent.add<gui::SameLine>();
  row->second_x = label_width;
  row->add<gui::Text>(std::move(label));
  return row;
}

template <class Field>
std::shared_ptr<Field> add_field(gui::SameLine& row, std::string id) {
  std::shared_ptr<Field> field;
  if constexpr (std::is_same_v<Field, gui::Combo>)
    field = row.add<Field>(std::vector<std::string>{}, std::move(id));
  else
    field = row.add<Field>(std::move(id));
  field->width = -1;
  return field;
}

template <class Pairs>
std::string key_of(const Pairs& pairs, std::string_view label) {
  for (const auto& [k, l] : pairs)
    if (l == label) return std::string(k);
  return std::string(pairs.front().first);
}

template <class Pairs>
std::vector<std::string> labels(const Pairs& pairs) {
  std::vector<std::string> out;
  for (const auto& [k, label] : pairs) out.emplace_back(label);
  return out;
}

// What the dialog edits; shared by its callbacks and dropped with the window.
struct Work {
  live::ConnectionSettings settings;
  double retention_min = 10.0;
  bool record = false;
};

// A number field of the dialog (a port or an ID code, at most 65535, no step buttons) that
// shows and edits the setting `setting`.
std::shared_ptr<gui::InputInt> add_setting_field(gui::SameLine& row, std::string id, int min_value,
                                                 const std::shared_ptr<Work>& work,
                                                 int live::ConnectionSettings::*setting) {
  auto field = add_field<gui::InputInt>(row, std::move(id));
  field->step = 0;
  field->min_value = min_value;
  field->max_value = 65535;
  field->clamped = true;
  field->value = work->settings.*setting;
  field->hooks.callback.add([work, setting](gui::Item& f) {
    work->settings.*setting = static_cast<gui::InputInt&>(f).value;
  });
  return field;
}

struct DialogRows {
  std::weak_ptr<gui::Text> host_label;
  std::weak_ptr<gui::InputText> host_input;
  std::map<live::ConnectField, std::weak_ptr<gui::Item>> fields;
  std::map<std::string_view, std::weak_ptr<gui::Item>> notes;  // by protocol code
  std::weak_ptr<gui::InputInt> udp_input;
};

const live::LiveProtocol& protocol_of(const live::ConnectionSettings& s) {
  return live::live_protocol(s.protocol);
}

// The protocol's label, or a code no entry has as it stands.
std::string protocol_label(std::string_view code) {
  const live::LiveProtocol& protocol = live::live_protocol(code);
  return std::string(protocol.code == code ? protocol.label : code);
}

const live::LiveProtocol& protocol_labelled(std::string_view label) {
  for (const live::LiveProtocol& protocol : live::live_protocols())
    if (protocol.label == label) return protocol;
  return live::live_protocols().front();
}

// A listening connection's host is the filter on the sender's address, empty for any sender.
bool listens(const live::ConnectionSettings& s) { return protocol_of(s).listens_only(s); }

void refresh_rows(Work& work, const DialogRows& rows) {
  const live::LiveProtocol& protocol = protocol_of(work.settings);
  const std::vector<live::ConnectField> shown = protocol.fields(work.settings);
  const bool listen = listens(work.settings);
  const auto show = [](const std::weak_ptr<gui::Item>& item, bool on) {
    if (auto i = item.lock()) i->set_show(on);
  };
  for (const auto& [field, row] : rows.fields) show(row, std::ranges::count(shown, field) > 0);
  for (const auto& [code, note] : rows.notes) show(note, code == protocol.code);
  if (auto label = rows.host_label.lock())
    label->set_label(listen ? "Source IP (filter):" : "Host / IP:");
  if (listen && core::trim(work.settings.host) == "127.0.0.1") {
    work.settings.host.clear();
    if (auto input = rows.host_input.lock()) input->value.clear();
  }
  gui::ui::wake();
}

double stored_retention() {
  const core::Json value = core::preferences().get("pmu_retention_minutes", 10);
  return value.is_number() ? value.get<double>() : 10.0;
}

core::ThreadPool& connect_pool() {
  static core::ThreadPool pool("pmu_connect", 1);
  return pool;
}

std::string file_name_of(const std::string& path) {
  return core::path_from_utf8(path).filename().string();
}

}  // namespace

live::ConnectionSettings last_connection_settings() {
  const core::Json stored = core::preferences().get("pmu_last_connection");
  if (!stored.is_object()) return {};
  return live::ConnectionSettings::from_dict(nlohmann::ordered_json::parse(stored.dump()));
}

std::shared_ptr<gui::Window> show_connect_dialog() {
  auto work = std::make_shared<Work>();
  work->settings = last_connection_settings();
  work->retention_min = stored_retention();
  auto rows = std::make_shared<DialogRows>();

  auto window =
      open_centred_modal("Connect to PMU / Relay", connect_dialog_width, connect_dialog_height);
  auto body = dialog_body(*window);

  auto protocol_row = add_row(*body, "Protocol:");
  auto protocol = add_field<gui::Combo>(*protocol_row, "##protocol");
  for (const live::LiveProtocol& p : live::live_protocols())
    protocol->choices.emplace_back(p.label);
  protocol->value = protocol_label(work->settings.protocol);
  body->add<gui::Spacer>(ImVec2{0, 4});

  auto name = add_field<gui::InputText>(*add_row(*body, "Name (optional):"), "##name");
  name->hint = "station / relay name";
  name->value = work->settings.name;
  name->auto_select_all = true;  // a new name replaces the last one
  name->hooks.callback.add(
      [work](gui::Item& f) { work->settings.name = static_cast<gui::InputText&>(f).value; });

  auto host_row = add_row(*body, "Host / IP:");
  auto host = add_field<gui::InputText>(*host_row, "##host");
  host->value = work->settings.host;
  host->hooks.callback.add(
      [work](gui::Item& f) { work->settings.host = static_cast<gui::InputText&>(f).value; });
  rows->host_label = std::static_pointer_cast<gui::Text>(host_row->children().front());
  rows->host_input = host;

  // The protocols' fields, each shown while the protocol chosen has it.
  using live::ConnectField;
  auto port_row = add_row(*body, "Port:");
  add_setting_field(*port_row, "##port", 1, work, &live::ConnectionSettings::port);
  auto idcode_row = add_row(*body, "ID code:");
  add_setting_field(*idcode_row, "##idcode", 0, work, &live::ConnectionSettings::idcode);
  auto transport_row = add_row(*body, "Transport:");
  auto transport = add_field<gui::Combo>(*transport_row, "##transport");
  transport->choices = labels(live::TRANSPORT_LABELS);
  transport->value = label_of(live::TRANSPORT_LABELS, work->settings.transport);
  auto udp_row = add_row(*body, "Local UDP port:");
  auto udp =
      add_setting_field(*udp_row, "##udp_port", 0, work, &live::ConnectionSettings::udp_port);
  auto group_row = add_row(*body, "Multicast group:");
  auto group = add_field<gui::InputText>(*group_row, "##multicast_group");
  group->hint = "blank = unicast";
  group->value = work->settings.multicast_group;
  group->hooks.callback.add([work](gui::Item& f) {
    work->settings.multicast_group = static_cast<gui::InputText&>(f).value;
  });
  rows->fields = {{ConnectField::port, port_row},
                  {ConnectField::idcode, idcode_row},
                  {ConnectField::transport, transport_row},
                  {ConnectField::udp_port, udp_row},
                  {ConnectField::multicast_group, group_row}};
  rows->udp_input = udp;
  for (const live::LiveProtocol& p : live::live_protocols())
    if (!p.note.empty()) rows->notes[p.code] = add_muted(*body, std::string(p.note));
  add_muted(*body,
            "Listen-only streams: the last configuration seen is cached, so later connects decode "
            "straight away.");

  protocol->hooks.callback.add([work, rows](gui::Item& f) {
    const live::LiveProtocol& chosen = protocol_labelled(static_cast<gui::Combo&>(f).value);
    work->settings.protocol = chosen.code;
    if (work->settings.udp_port == live::ConnectionSettings{}.udp_port) {
      work->settings.udp_port = chosen.proposed_udp_port;
      if (auto input = rows->udp_input.lock()) input->value = chosen.proposed_udp_port;
    }
    refresh_rows(*work, *rows);
  });
  transport->hooks.callback.add([work, rows](gui::Item& f) {
    work->settings.transport = key_of(live::TRANSPORT_LABELS, static_cast<gui::Combo&>(f).value);
    refresh_rows(*work, *rows);
  });
  refresh_rows(*work, *rows);

  body->add<gui::Spacer>(ImVec2{0, 4});
  auto keep = add_field<gui::InputDouble>(*add_row(*body, "Keep last:"), "##keep_last");
  keep->step = 0;
  keep->min_value = 1;
  keep->max_value = 1440;
  keep->clamped = true;
  keep->format = "%.0f min";
  keep->value = work->retention_min;
  keep->hooks.callback.add(
      [work](gui::Item& f) { work->retention_min = static_cast<gui::InputDouble&>(f).value; });
  auto local =
      body->add<gui::Checkbox>("Show times in local time (" +
                               live::offset_label(live::local_utc_offset()) + ") instead of UTC");
  local->value = work->settings.local_time;
  local->hooks.callback.add(
      [work](gui::Item& f) { work->settings.local_time = static_cast<gui::Checkbox&>(f).value; });
  auto record = body->add<gui::Checkbox>("Record everything to a CSV file (asks where)");
  record->hooks.callback.add(
      [work](gui::Item& f) { work->record = static_cast<gui::Checkbox&>(f).value; });
  add_muted(
      *body,
      "The rolling window only limits what is kept in memory; a recording keeps every frame.");

  auto footer = dialog_footer(*window);
  std::weak_ptr<gui::Window> weak = window;
  footer_button(*footer, "Connect", 100)->hooks.callback.add([weak, work](gui::Item&) {
    if (auto w = weak.lock()) w->remove();
    live::ConnectionSettings s = work->settings;
    s.host = core::trim(s.host);
    if (s.host.empty() && !listens(s)) s.host = "127.0.0.1";
    s.name = core::trim(s.name);
    s.multicast_group = core::trim(s.multicast_group);
    const double retention = work->retention_min;
    if (!work->record) {
      connect_live_source(s, retention, std::nullopt);
      return;
    }
    const std::string base = s.name.empty() ? "PMU_" + std::to_string(s.idcode) : s.name;
    ask_record_path(base, [s, retention](std::string path) {
      connect_live_source(s, retention, std::move(path));
    });
  });
  footer_button(*footer, "Cancel", 100)->hooks.callback.add([weak](gui::Item&) {
    if (auto w = weak.lock()) w->remove();
  });
  gui::ui::wake();
  return window;
}

void connect_live_source(const live::ConnectionSettings& settings, double retention_min,
                         std::optional<std::string> record_path) {
  auto& prefs = core::preferences();
  prefs.set("pmu_last_connection", core::Json::parse(settings.as_dict().dump()));
  prefs.set("pmu_retention_minutes", retention_min);
  prefs.save_in_background();
  connect_pool().submit([settings, retention_min, record_path = std::move(record_path)] {
    try {
      auto source = live::connect(settings, retention_min, record_path);
      gui::ui::post([source] { show_connect_progress(source); }, "pmu_connect_progress");
    } catch (const std::exception& e) {
      gui::ui::post([text = std::string(
                         e.what())] { gui::show_error_notification("Can't connect: " + text); },
                    "pmu_connect_failed");
    }
  });
}

void ask_record_path(const std::string& name, std::function<void(std::string)> on_path) {
  const std::filesystem::path proposed = core::path_from_utf8(live::default_record_path(name));
  platform::SaveFileRequest request;
  request.title = "Record PMU data to";
  request.default_location = proposed.parent_path().string();
  request.current_name = proposed.filename().string();
  request.filters = {{"CSV files (*.csv)", {"csv"}}};
  const auto& services = core::app().services<LiveUiServices>();
  const auto dialog = services.file_dialog ? services.file_dialog() : nullptr;
  if (!dialog) return;
  if (services.dialog_parent) request.parent_window = services.dialog_parent();
  dialog->save_file(
      request, [on_path = std::move(on_path)](std::vector<std::filesystem::path> paths) {
        if (paths.empty()) return;
        gui::ui::post(
            [on_path, path = live::with_csv_extension(paths.front().string())] { on_path(path); },
            "record_path_chosen");
      });
}

// ---- progress window ----

namespace {

// The window's texts and its end, shared by the buttons and the watcher thread.
struct Progress {
  std::shared_ptr<live::LivePmuSource> source;
  std::weak_ptr<gui::Window> window;
  std::weak_ptr<gui::Text> status, detail, hint;
  std::atomic<bool> done{false};
  std::mutex wait_lock;
  std::condition_variable wait;

  void close() {
    {
      std::lock_guard lock(wait_lock);
      done = true;
    }
    wait.notify_all();
    gui::ui::post(
        [w = window] {
          if (auto win = w.lock()) win->remove();
          gui::ui::wake();
        },
        "pmu_connect_progress_close");
  }
};

void watch(const std::shared_ptr<Progress>& p) {
  const double start = live::monotonic_seconds();
  while (!p->done) {
    const auto streams = p->source->all_streams();
    if (std::any_of(streams.begin(), streams.end(),
                    [](const auto& s) { return s->file() != nullptr; }) ||
        p->source->stopped()) {
      p->close();
      return;
    }
    const double elapsed = live::monotonic_seconds() - start;
    std::pair<std::string, std::string> said;
    try {
      said = live::diagnose(*p->source, elapsed);
    } catch (const std::exception& e) {
      said = {p->source->state() + ": " + p->source->status_msg(), e.what()};
    }
    const std::string detail = p->source->settings().describe() + "  \xC2\xB7  " +
                               fmt::format("{:.0f}", std::round(elapsed)) + " s";
    gui::ui::post(
        [p, said, detail] {
          if (auto t = p->status.lock()) t->set_label(said.first);
          if (auto t = p->detail.lock()) t->set_label(detail);
          if (auto t = p->hint.lock()) t->set_label(said.second);
          gui::ui::wake();
        },
        "pmu_connect_progress_texts");
    std::unique_lock lock(p->wait_lock);
    p->wait.wait_for(lock, std::chrono::milliseconds(250), [&] { return p->done.load(); });
  }
}

core::ThreadPool& progress_pool() {
  static core::ThreadPool pool("pmu_connect_progress", 2);
  return pool;
}

}  // namespace

std::shared_ptr<gui::Window> show_connect_progress(std::shared_ptr<live::LivePmuSource> source) {
  const auto& settings = source->settings();
  const std::string title =
      "Connecting: " + (settings.name.empty() ? settings.describe() : settings.name);
  auto window = open_centred_modal(title, 440, 230);
  auto progress = std::make_shared<Progress>();
  progress->source = source;
  progress->window = window;
  // The texts change four times a second and wrap onto more or fewer lines: they sit in a
  // region of their own above the buttons, which stay where they are.
  auto body = window->add<gui::ChildWindow>("##progress_texts");
  body->size = {0, -progress_footer_height};
  body->no_scrollbar = true;
  body->extra_flags = ImGuiWindowFlags_NoBackground;
  auto status = body->add<gui::Text>("Starting...");
  status->wrap = true;
  progress->status = status;
  progress->detail = add_muted(*body, settings.describe());
  body->add<gui::Spacer>(ImVec2{0, 6});
  progress->hint = add_muted(*body, "", warning_color);
  auto footer = dialog_footer(*window);
  footer_button(*footer, "Keep Trying in Background", 210)
      ->hooks.callback.add([progress](gui::Item&) { progress->close(); });
  footer_button(*footer, "Cancel", 100)->hooks.callback.add([progress](gui::Item&) {
    progress->close();
    progress->source->close();
  });
  progress_pool().submit([progress] { watch(progress); });
  gui::ui::wake();
  return window;
}

// ---- live file menu ----

void start_recording(const std::shared_ptr<live::PmuStream>& stream, const std::string& path) {
  try {
    stream->start_recording(path, true);
  } catch (const std::exception& e) {
    gui::show_error_notification("Can't record to " + path + ": " + e.what());
    return;
  }
  gui::show_success_notification("Recording " + stream->label() + " to " + file_name_of(path));
}

void stop_recording(const std::shared_ptr<live::PmuStream>& stream) {
  const auto recorder = stream->stop_recording();
  if (!recorder) return;
  gui::show_info_notification("Saved " + core::group_thousands(recorder->rows()) + " frames to " +
                              file_name_of(recorder->path()));
}

void add_live_stream_menu_entries(const std::shared_ptr<live::PmuStream>& stream, gui::Item& menu) {
  const auto source = stream->source();
  menu.add<gui::Separator>("PMU: " + stream->status_tag());
  if (stream->retired() || !source) return;
  const auto entry = [&menu](gui::Item& parent, std::string label, std::function<void()> action) {
    (void)menu;
    parent.add<gui::MenuItem>(std::move(label))->hooks.callback.add([action](gui::Item&) {
      action();
    });
  };
  if (source->stopped())
    entry(menu, "Reconnect", [source] { source->reconnect(); });
  else
    entry(menu, "Disconnect", [source] { source->disconnect(); });
  if (!stream->recorder())
    entry(menu, "Start Recording...", [stream] {
      ask_record_path(stream->label(),
                      [stream](std::string path) { start_recording(stream, path); });
    });
  else
    entry(menu, "Stop Recording", [stream] { stop_recording(stream); });
  auto keep = menu.add<gui::Menu>("Keep Last");
  const double current = source->retention_s() / 60.0;
  for (const int minutes : live::RETENTION_CHOICES_MIN) {
    const std::string text =
        minutes < 60 ? std::to_string(minutes) + " min" : std::to_string(minutes / 60) + " h";
    const std::string mark(std::abs(minutes - current) < 1e-06 ? gui::icon_dot : gui::icon_blank);
    entry(*keep, mark + " " + text, [source, minutes] { source->set_retention_minutes(minutes); });
  }
}

}  // namespace trazzo::live
