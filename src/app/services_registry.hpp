#pragma once
// Every services struct the program fills at start-up, in one list, and the hooks it leaves
// unset on purpose. The wiring test walks the list after the program's own start-up and checks
// every hook of every struct is set (each struct lists its hooks below it, core/hooks.hpp), and
// that the list holds every struct the program made (core::AppContext::services_made): a new
// services struct goes into for_each_services.

#include <string_view>
#include <utility>

#include "addons/adapter.hpp"
#include "app/main_window.hpp"
#include "app/workspace_commands.hpp"
#include "core/app_context.hpp"
#include "export/screenshot.hpp"
#include "live/live_services.hpp"
#include "live/ui/services.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/notifications.hpp"
#include "platform/mapped_file.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/markup_steps.hpp"
#include "plotting/bands/band_legend_popup.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/downsampling/display_scale.hpp"
#include "plotting/drops/drop_sources.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/gestures/gesture_support.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/toolbar_actions.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/services.hpp"
#include "templates/record_tab.hpp"
#include "templates/template_binding.hpp"
#include "templates/template_widgets.hpp"
#include "workspace/services.hpp"

namespace trazzo::app {

// Calls visit(name, services) for each services struct the program fills, and for each lone
// hook outside a struct (then `services` is the hook itself).
template <class Visit>
void for_each_services(Visit&& visit) {
  const auto shared = [&]<class S>(std::string_view name, std::type_identity<S>) {
    visit(name, core::app().services<S>());
  };
  shared("app::ShellServices", std::type_identity<ShellServices>{});
  shared("app::WorkspaceCommandServices", std::type_identity<WorkspaceCommandServices>{});
  shared("exporting::ExportServices", std::type_identity<exporting::ExportServices>{});
  shared("workspace::WorkspaceServices", std::type_identity<workspace::WorkspaceServices>{});
  shared("addons::AdapterServices", std::type_identity<addons::AdapterServices>{});
  shared("templates::TemplateUiServices", std::type_identity<templates::TemplateUiServices>{});
  shared("templates::TemplateViewServices", std::type_identity<templates::TemplateViewServices>{});
  shared("templates::TemplateRecordServices",
         std::type_identity<templates::TemplateRecordServices>{});
  shared("loaders::LoaderServices", std::type_identity<loaders::LoaderServices>{});
  shared("loaders::OpenServices", std::type_identity<loaders::OpenServices>{});
  shared("platform::MappedFileServices", std::type_identity<platform::MappedFileServices>{});
  shared("sidebar::SidebarServices", std::type_identity<sidebar::SidebarServices>{});
  shared("sidebar::GroupServices", std::type_identity<sidebar::GroupServices>{});
  shared("sidebar::EquationServices", std::type_identity<sidebar::EquationServices>{});
  shared("live::LiveUiServices", std::type_identity<live::LiveUiServices>{});
  shared("plotting::ToolbarActions", std::type_identity<plotting::ToolbarActions>{});
  shared("plotting::SeriesServices", std::type_identity<plotting::SeriesServices>{});
  shared("plotting::BandServices", std::type_identity<plotting::BandServices>{});
  shared("plotting::MarkupStepServices", std::type_identity<plotting::MarkupStepServices>{});
  shared("plotting::MarkupColors", std::type_identity<plotting::MarkupColors>{});
  shared("plotting::SubplotServices", std::type_identity<plotting::SubplotServices>{});
  shared("plotting::PlotTabParts", std::type_identity<plotting::PlotTabParts>{});
  shared("plotting::PlotEventServices", std::type_identity<plotting::PlotEventServices>{});
  shared("plotting::PlotBookServices", std::type_identity<plotting::PlotBookServices>{});
  shared("plotting::DropServices", std::type_identity<plotting::DropServices>{});
  shared("plotting::FileDropServices", std::type_identity<plotting::FileDropServices>{});
  shared("plotting::TabDocumentServices", std::type_identity<plotting::TabDocumentServices>{});
  shared("plotting::GestureInput", std::type_identity<plotting::GestureInput>{});
  shared("plotting::downsampling::DisplayScale",
         std::type_identity<plotting::downsampling::DisplayScale>{});
  shared("plotting::live::LiveLinesServices",
         std::type_identity<plotting::live::LiveLinesServices>{});
  shared("plotting::live::LiveModeHooks", std::type_identity<plotting::live::LiveModeHooks>{});
  shared("plotting::TabCompletion", std::type_identity<plotting::TabCompletion>{});
  visit("live::LiveServices", live::live_services());
  visit("plotting::PlotTab::binding()", plotting::PlotTab::binding());
  visit("plotting::PlotCell::binding()", plotting::PlotCell::binding());
  visit("plotting::PlotCell::before_drawing()", plotting::PlotCell::before_drawing());
  visit("plotting::PlotCell::module_host_maker()", plotting::PlotCell::module_host_maker());
}

// Hooks the program leaves unset, named as "<struct>::<hook>", each with why: its feature then
// falls back to the program's own behaviour.
inline constexpr std::pair<std::string_view, std::string_view> hooks_unset_on_purpose[] = {
    {"app::ShellServices::file_dialog", "the native file dialog, else the program's own"},
    {"plotting::GestureInput::pointer", "Dear ImGui's pointer"},
    {"plotting::GestureInput::ctrl_down", "Dear ImGui's keys"},
    {"platform::MappedFileServices::reported", "the file system's own look at a file"},
};

}  // namespace trazzo::app
