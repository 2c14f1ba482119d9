#include "sidebar/group_model.hpp"

#include <algorithm>

#include "core/preferences.hpp"
#include "core/strings.hpp"
#include "core/workspace_state.hpp"
#include "gui/dialogs.hpp"
#include "gui/icon_glyphs.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

namespace {

std::shared_ptr<GroupModel>& installed() {
  static std::shared_ptr<GroupModel> model;
  return model;
}

// A valid name for a new or renamed group, or nothing.
std::optional<std::string> usable_name(const std::string& text) {
  std::string name(core::trim(text));
  if (name.empty() || name == unsorted_group) return std::nullopt;
  return name;
}

void mark_workspace_dirty() {
  try {
    core::workspace_state().mark_dirty();
  } catch (...) {  // a group change never fails on the workspace state
  }
}

void set_folder(FileHeader& file, const GroupName& name) { file.set_folder(name.value_or("")); }

}  // namespace

GroupName folder_of(const gui::Item& file) {
  const auto* header = dynamic_cast<const FileHeader*>(&file);
  if (!header || header->folder.empty()) return std::nullopt;
  return header->folder;
}

GroupModel* group_model() { return installed().get(); }
std::shared_ptr<GroupModel> installed_group_model() { return installed(); }
void install_group_model(std::shared_ptr<GroupModel> model) { installed() = std::move(model); }

FileHeaders GroupModel::files() const {
  FileHeaders out;
  if (auto area = file_area())
    for (const auto& child : area->children())
      if (auto file = std::dynamic_pointer_cast<FileHeader>(child)) out.push_back(std::move(file));
  return out;
}

void GroupModel::assign_color(const std::string& name) {
  if (group_colors.contains(name)) return;
  std::set<int> used;
  for (const auto& [key, index] : group_colors) used.insert(index);
  int index = 0;
  while (used.contains(index)) ++index;
  group_colors[name] = index;
}

std::optional<int> GroupModel::group_color_index(const GroupName& name) {
  if (!name) return std::nullopt;
  if (std::find(groups.begin(), groups.end(), *name) != groups.end()) assign_color(*name);
  auto found = group_colors.find(*name);
  return found == group_colors.end() ? std::nullopt : std::optional(found->second);
}

void GroupModel::add_group(const GroupName& name, const FileHeaders& files) {
  const auto usable = usable_name(name.value_or(""));
  if (!usable) return;
  if (std::find(groups.begin(), groups.end(), *usable) == groups.end()) {
    groups.push_back(*usable);
    assign_color(*usable);
  }
  for (const auto& file : files) set_folder(*file, usable);
  groups_changed();
}

void GroupModel::rename_group(const std::string& old_name, const std::string& new_name) {
  const auto usable = usable_name(new_name);
  if (!usable || *usable == old_name ||
      std::find(groups.begin(), groups.end(), *usable) != groups.end())
    return;
  std::replace(groups.begin(), groups.end(), old_name, *usable);
  if (auto colour = group_colors.extract(old_name)) {
    colour.key() = *usable;
    group_colors.insert(std::move(colour));
  }
  for (const auto& file : files())
    if (file->folder == old_name) file->set_folder(*usable);
  collapsed.erase(old_name);
  groups_changed();
}

void GroupModel::remove_group(const std::string& name) {
  std::erase(groups, name);
  group_colors.erase(name);
  for (const auto& file : files())
    if (file->folder == name) file->set_folder({});
  groups_changed();
}

void GroupModel::move_to_group(const FileHeaders& files, const GroupName& name) {
  if (name && std::find(groups.begin(), groups.end(), *name) == groups.end()) {
    groups.push_back(*name);
    assign_color(*name);
  }
  for (const auto& file : files) set_folder(*file, name);
  groups_changed();
}

void GroupModel::groups_changed(bool dirty) {
  if (dirty) mark_workspace_dirty();
  normalize_order(this);
  sync_stripes(this);
  if (refresh) refresh();
}

void GroupModel::prompt_new_group(const FileHeaders& files) {
  gui::show_text_edit_dialog(
      "New Group", "",
      [this, files](const std::string& text) {
        grouped([this](const FileHeaders& f, const GroupName& n) { add_group(n, f); }, files, text);
      },
      gui::DialogSize::width, "Group name");
}

void GroupModel::prompt_rename_group(const std::string& old_name) {
  gui::show_text_edit_dialog(
      "Rename Group", old_name,
      [this, old_name](const std::string& text) { rename_group(old_name, text); },
      gui::DialogSize::width, "Group name");
}

nlohmann::ordered_json GroupModel::get_state() const {
  nlohmann::ordered_json colours = nlohmann::ordered_json::object();
  for (const auto& [name, index] : group_colors) colours[name] = index;
  nlohmann::ordered_json view;
  if (view_state) {
    view = view_state();
  } else {
    const auto ratio = core::preferences().get("sidebar_split_ratio", 0.5);
    view = {{"view", "tree"}, {"split_ratio", ratio.is_number() ? ratio.get<double>() : 0.5}};
  }
  return {{"view", view.value("view", "tree")},
          {"split_ratio", view.value("split_ratio", 0.5)},
          {"groups", groups},
          {"group_colors", std::move(colours)}};
}

namespace {

// The text form of a saved value: names that read as numbers or booleans come back as text.
std::string text_form(const nlohmann::ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::optional<int> integer_form(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) return value.get<int>();
  if (value.is_number_float()) return static_cast<int>(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    try {
      std::size_t used = 0;
      const std::string text(core::trim(value.get<std::string>()));
      const int index = std::stoi(text, &used);
      if (used == text.size()) return index;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

}  // namespace

void GroupModel::apply_state(const nlohmann::ordered_json& state) {
  if (!state.is_object() || state.empty()) return;
  groups.clear();
  if (const auto saved = state.find("groups"); saved != state.end() && saved->is_array())
    for (const auto& name : *saved)
      if (!name.is_null() && !text_form(name).empty()) groups.push_back(text_form(name));
  group_colors.clear();
  if (const auto saved = state.find("group_colors"); saved != state.end() && saved->is_object())
    for (const auto& [name, index] : saved->items())
      if (const auto value = integer_form(index)) group_colors[name] = *value;
  for (const auto& name : groups) assign_color(name);
  if (apply_view_state) apply_view_state(state);
  groups_changed(false);
}

void GroupModel::reset() {
  groups.clear();
  group_colors.clear();
  collapsed.clear();
  if (reset_view) reset_view();
  if (refresh) refresh();
}

void grouped(const std::function<void(const FileHeaders&, const GroupName&)>& action,
             const FileHeaders& files, const GroupName& name) {
  action(files, name);
  if (!files.empty()) selection().clear(true);
}

std::vector<gui::ContextMenuItem> group_menu_children(const FileHeaders& files) {
  GroupModel* model = group_model();
  if (!model) return {};
  std::set<GroupName> folders;
  for (const auto& file : files) folders.insert(folder_of(*file));
  // The files' one group; a marker that names no group when they have several (or none).
  std::optional<GroupName> current;
  if (folders.size() == 1) current.emplace(*folders.begin());
  const auto is_current = [&current](const GroupName& name) {
    return current.has_value() && *current == name;
  };
  const auto mark = [](const std::string& name, bool is_current) {
    return std::string(is_current ? gui::icon_dot : gui::icon_blank) + " " + name;
  };
  const auto move_to = [model, files](GroupName name) {
    return [model, files, name] {
      grouped([model](const FileHeaders& f, const GroupName& n) { model->move_to_group(f, n); },
              files, name);
    };
  };
  std::vector<gui::ContextMenuItem> out;
  for (const auto& name : model->groups)
    out.push_back(gui::ContextMenuItem::entry(mark(name, is_current(name)), move_to(name)));
  if (!model->groups.empty()) {
    out.push_back(gui::ContextMenuItem::entry(
        mark(std::string(unsorted_group), is_current(std::nullopt)), move_to(std::nullopt)));
    out.push_back(gui::ContextMenuItem::separator());
  }
  out.push_back(gui::ContextMenuItem::entry("New Group...",
                                            [model, files] { model->prompt_new_group(files); }));
  return out;
}

}  // namespace trazzo::sidebar
