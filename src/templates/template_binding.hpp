#pragma once
// A tab's template in use lives in the tab's record in the live document: the block
// {"data": the template mapping, "state": {name, path, is_dirty}} and whether its path came from
// a workspace file. Every writer goes through the two writes below, which edit the record; the
// binder shows each change of the record on the tab's template side (its applied template, its
// state and the text of its "Template:" control). A tab outside the live document keeps its
// template on itself. UI thread.

#include <memory>

#include "document/model.hpp"
#include "templates/template.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates {

// The record's block for a template (none: a state alone) and its state.
document::Json template_block(const Template* tmpl, const TemplateState& state);

// Makes `tmpl` (or none) the tab's template in use, with `state`'s name, path, modified mark and
// where the path came from. A tab with neither a template nor a name, path or mark holds no
// block.
void write_template(TemplateTab& tab, std::shared_ptr<Template> tmpl, const TemplateState& state);
// Sets or clears the modified mark of the tab's template.
void write_template_modified(TemplateTab& tab, bool modified);

// The binder's half: shows the record's template and state on the tab, or only its mark.
void show_template(TemplateTab& tab, const document::Tab& record);
void show_template_modified(TemplateTab& tab, const document::Tab& record);

}  // namespace trazzo::templates
