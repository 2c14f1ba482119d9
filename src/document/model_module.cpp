// The live document's edits of a cell's analysis module.

#include "document/model.hpp"

namespace trazzo::document {

const Json& module_settings(const Cell& cell) {
  static const Json empty = Json::object();
  return cell.module && cell.module->settings ? *cell.module->settings : empty;
}

Json series_setting(Id series) { return {{"series_record", series}}; }

std::optional<Id> series_of_setting(const Json& setting) {
  if (!setting.is_object()) return std::nullopt;
  const auto uid = setting.find("series_record");
  if (uid == setting.end() || !uid->is_number_unsigned()) return std::nullopt;
  return uid->get<Id>();
}

bool results_table_shown(const Cell& cell) {
  if (!cell.module || !cell.module->results_table || !cell.module->results_table->is_object())
    return false;
  const auto visible = cell.module->results_table->find("visible");
  return visible != cell.module->results_table->end() && visible->is_boolean() &&
         visible->get<bool>();
}

namespace {

void set_table_shown(Module& module, bool shown) {
  Json& table =
      module.results_table ? *module.results_table : module.results_table.emplace(Json::object());
  if (!table.is_object()) table = Json::object();
  table["visible"] = shown;
}

Module& module_of(Cell& cell) { return cell.module ? *cell.module : cell.module.emplace(); }

}  // namespace

void Model::configure_module(Id uid, const Json& values, std::optional<bool> results_table) {
  const CellPlace& place = cell_place(uid);
  if (!values.is_object())
    throw BadModuleSettings("The settings of an analysis module must be a mapping");
  Module& module = module_of(*place.cell);
  Json& settings = module.settings ? *module.settings : module.settings.emplace(Json::object());
  if (!settings.is_object()) settings = Json::object();
  ModuleConfigured change{place.tab, uid, {}, results_table.has_value()};
  for (const auto& [key, value] : values.items()) {
    settings[key] = value;
    change.keys.push_back(key);
  }
  if (results_table) set_table_shown(module, *results_table);
  tell(change);
}

void Model::show_results_table(Id uid, bool shown) {
  const CellPlace& place = cell_place(uid);
  set_table_shown(module_of(*place.cell), shown);
  tell(ResultsTableShown{place.tab, uid});
}

}  // namespace trazzo::document
