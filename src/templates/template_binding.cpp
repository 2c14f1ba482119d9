#include "templates/template_binding.hpp"

#include <utility>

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

void keep_on_tab(TemplateTab& tab, std::shared_ptr<Template> tmpl, const TemplateState& state) {
  tab.current_template = std::move(tmpl);
  tab.state.current_template_name = state.current_template_name;
  tab.state.current_template_path = state.current_template_path;
  tab.state.is_dirty = state.is_dirty;
  tab.state.path_from_workspace = state.path_from_workspace;
  update_template_display(tab);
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
  const auto record = tab.record();
  if (!record) {
    keep_on_tab(tab, std::move(tmpl), state);
    return;
  }
  std::optional<Json> block;
  if (tmpl || state.current_template_name || state.current_template_path || state.is_dirty)
    block = template_block(tmpl.get(), state);
  // The record shows the very template written, which the applied tab and its editor share.
  tab.written_template = std::move(tmpl);
  try {
    record->model->set_template(record->uid, std::move(block), state.path_from_workspace);
  } catch (...) {
    tab.written_template = nullptr;
    throw;
  }
  tab.written_template = nullptr;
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
  const Json empty = Json::object();
  const Json& block =
      record.template_block && record.template_block->is_object() ? *record.template_block : empty;
  const auto data = block.find("data");
  std::shared_ptr<Template> tmpl;
  if (data != block.end() && data->is_object())
    tmpl = tab.written_template
               ? tab.written_template
               : std::make_shared<Template>(TemplateManager::dict_to_template(*data, false));
  const auto found = block.find("state");
  const Json& state = found != block.end() && found->is_object() ? *found : empty;
  TemplateState shown;
  shown.current_template_name = text_of(state, "name");
  shown.current_template_path = text_of(state, "path");
  shown.is_dirty = document::template_modified(record);
  shown.path_from_workspace = record.template_path_from_file && shown.current_template_path &&
                              !shown.current_template_path->empty();
  keep_on_tab(tab, std::move(tmpl), shown);
}

void show_template_modified(TemplateTab& tab, const document::Tab& record) {
  tab.state.is_dirty = document::template_modified(record);
  update_template_display(tab);
}

}  // namespace trazzo::templates
