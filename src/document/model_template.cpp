// The live document's edits of the template a plot tab uses.

#include "document/model.hpp"

namespace trazzo::document {

bool template_modified(const Tab& tab) {
  if (!tab.template_block || !tab.template_block->is_object()) return false;
  const auto state = tab.template_block->find("state");
  if (state == tab.template_block->end() || !state->is_object()) return false;
  const auto dirty = state->find("is_dirty");
  return dirty != state->end() && dirty->is_boolean() && dirty->get<bool>();
}

void Model::set_template(Id uid, std::optional<Json> block, bool path_from_file) {
  Tab& record = *tab_place(uid).tab;
  record.template_block = std::move(block);
  record.template_path_from_file = path_from_file;
  tell(TemplateChanged{uid});
}

void Model::set_template_modified(Id uid, bool modified) {
  Tab& record = *tab_place(uid).tab;
  Json& block = record.template_block && record.template_block->is_object()
                    ? *record.template_block
                    : record.template_block.emplace(Json::object());
  Json& state = block["state"];
  if (!state.is_object()) state = Json{{"name", nullptr}, {"path", nullptr}};
  state["is_dirty"] = modified;
  tell(TemplateModifiedChanged{uid});
}

void Model::mark_template_modified(Id uid) {
  if (!template_modified(*tab_place(uid).tab)) set_template_modified(uid, true);
}

}  // namespace trazzo::document
