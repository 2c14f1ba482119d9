#pragma once
// A tab's template in use lives in the tab's record in the live document: the block
// {"data": the template mapping, "state": {name, path, is_dirty}} and whether its path came from
// a workspace file. Every writer goes through the two writes below, which edit the record; the
// binder shows each change of the record on the tab's template side (its applied template, its
// state and the text of its "Template:" control). A tab outside the live document keeps its
// template on itself. UI thread.

#include <functional>
#include <memory>

#include "core/hooks.hpp"
#include "document/fwd.hpp"
#include "plot/plot_item.hpp"
#include "templates/template.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates {

// The record's block for a template (none: a state alone) and its state.
document::Json template_block(const Template* tmpl, const TemplateState& state);

// Makes `tmpl` (or none) the tab's template in use, with `state`'s name, path, modified mark and
// where the path came from. A tab with neither a template nor a name, path or mark holds no
// block.
void write_template(TemplateTab& tab, std::shared_ptr<Template> tmpl, const TemplateState& state);
// The same write into the record of the tab `tab` of `model`.
void write_template(document::Model& model, document::Id tab, std::shared_ptr<Template> tmpl,
                    const TemplateState& state);
// Sets or clears the modified mark of the tab's template.
void write_template_modified(TemplateTab& tab, bool modified);

// The binder's half: shows the record's template and state on the tab, or only its mark.
void show_template(TemplateTab& tab, const document::Tab& record);
void show_template_modified(TemplateTab& tab, const document::Tab& record);

// What a template sets that only the window holds, for the template commands, which edit the
// records: a cell's axis ends and locks (view state a save never writes as such) live on the plot
// that shows the cell record, and a tab whose records a template reshaped redraws. Set by the
// app; a document with no window has none, and its records change alone.
struct TemplateViewServices {
  // The plot that shows a cell record; null where none does.
  std::function<plot::Plot*(document::Id cell)> shown_cell;
  // After the series records of a cell changed: its raster, annotations and analysis follow.
  std::function<void(document::Id cell)> content_changed;
  // After a template reshaped the records of a tab: it draws them.
  std::function<void(document::Id tab)> redraw;
};
// Every hook above, for the wiring test; a hook added to TemplateViewServices goes here too.
constexpr auto hooks_of(std::type_identity<TemplateViewServices>) {
  return std::tuple{core::hook("shown_cell", &TemplateViewServices::shown_cell),
                    core::hook("content_changed", &TemplateViewServices::content_changed),
                    core::hook("redraw", &TemplateViewServices::redraw)};
}

}  // namespace trazzo::templates
