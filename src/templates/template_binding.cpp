#include "templates/template_binding.hpp"

#include <utility>

#include "document/model.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::templates {
namespace {

using document::Json;

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

std::optional<std::string> text_of(const Json& state, const char* key) {
  const auto found = state.find(key);
  if (found == state.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The template a write hands to the record, which the record shows as this very object: the
// applied tab and its editor share it.
std::shared_ptr<Template>& being_written() {
  static std::shared_ptr<Template> written;
  return written;
}

void keep_on_tab(TemplateTab& tab, std::shared_ptr<Template> tmpl, const TemplateState& state) {
  tab.current_template = std::move(tmpl);
  tab.state.current_template_name = state.current_template_name;
  tab.state.current_template_path = state.current_template_path;
  tab.state.is_dirty = state.is_dirty;
  tab.state.path_from_workspace = state.path_from_workspace;
  update_template_display(tab);
}

// The name, path, modified mark and origin of the path that a tab record's block holds.
TemplateState template_state(const document::Tab& record) {
  const Json empty = Json::object();
  const Json& block =
      record.template_block && record.template_block->is_object() ? *record.template_block : empty;
  const auto found = block.find("state");
  const Json& state = found != block.end() && found->is_object() ? *found : empty;
  TemplateState shown;
  shown.current_template_name = text_of(state, "name");
  shown.current_template_path = text_of(state, "path");
  shown.is_dirty = document::template_modified(record);
  shown.path_from_workspace = record.template_path_from_file && shown.current_template_path &&
                              !shown.current_template_path->empty();
  return shown;
}

}  // namespace

Json template_block(const Template* tmpl, const TemplateState& state) {
  Json block = Json::object();
  if (tmpl) block["data"] = TemplateManager::template_to_dict(*tmpl);
  block["state"] = Json{{"name", text_or_null(state.current_template_name)},
                        {"path", text_or_null(state.current_template_path)},
                        {"is_dirty", state.is_dirty}};
  return block;
}

void write_template(TemplateTab& tab, std::shared_ptr<Template> tmpl, const TemplateState& state) {
  if (const auto record = tab.record())
    write_template(*record->model, record->uid, std::move(tmpl), state);
  else
    keep_on_tab(tab, std::move(tmpl), state);
}

void write_template(document::Model& model, document::Id tab, std::shared_ptr<Template> tmpl,
                    const TemplateState& state) {
  std::optional<Json> block;
  if (tmpl || state.current_template_name || state.current_template_path || state.is_dirty)
    block = template_block(tmpl.get(), state);
  being_written() = std::move(tmpl);
  try {
    model.set_template(tab, std::move(block), state.path_from_workspace);
  } catch (...) {
    being_written() = nullptr;
    throw;
  }
  being_written() = nullptr;
}

void write_template_modified(TemplateTab& tab, bool modified) {
  if (const auto record = tab.record()) {
    record->model->set_template_modified(record->uid, modified);
    return;
  }
  tab.state.is_dirty = modified;
  update_template_display(tab);
}

void show_template(TemplateTab& tab, const document::Tab& record) {
  std::shared_ptr<Template> tmpl;
  if (record.template_block && record.template_block->is_object()) {
    const auto data = record.template_block->find("data");
    if (data != record.template_block->end() && data->is_object())
      tmpl = being_written()
                 ? being_written()
                 : std::make_shared<Template>(TemplateManager::dict_to_template(*data, false));
  }
  keep_on_tab(tab, std::move(tmpl), template_state(record));
}

void show_template_modified(TemplateTab& tab, const document::Tab& record) {
  tab.state.is_dirty = document::template_modified(record);
  update_template_display(tab);
}

}  // namespace trazzo::templates
