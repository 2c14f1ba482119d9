#pragma once
// Where templates meet plot tabs: every plot tab gets its template bookkeeping and its
// "Template:" control, template commands act on tabs through a TemplateTab over the tab's
// grid, drops follow the tab's template, and a book's "+" offers "New Plot from Template".

#include <functional>
#include <memory>

#include "platform/file_dialog.hpp"
#include "plotting/plot_tab.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::app {

// The template side of a plot tab, made with the tab's control; null for a tab that has none.
std::shared_ptr<templates::TemplateTab> template_tab_of(const plotting::PlotTab& subplot);

// Installs the hooks; `file_dialog` gives the program's file dialogs.
void wire_templates(std::function<std::shared_ptr<platform::FileDialog>()> file_dialog);

}  // namespace trazzo::app
