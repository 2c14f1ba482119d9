#pragma once
// User-created file groups: the ordered group names, each group's lasting colour index, and
// membership through each file header's `folder` (empty: in no group, the pseudo-group
// "Unsorted"). Every change ends in one step, `groups_changed`: the workspace is marked unsaved
// (except while restoring), the tree's file area is regrouped and restriped, and the view that
// shows the groups redraws. Names are compared exactly (letter case counts); blank names,
// "Unsorted" and a rename to a name in use are ignored without a message. UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/context_menu.hpp"
#include "gui/item.hpp"
#include "sidebar/rows.hpp"

namespace trazzo::sidebar {

inline constexpr std::string_view unsorted_group = "Unsorted";

using GroupName = std::optional<std::string>;  // nullopt: Unsorted
using FileHeaders = std::vector<std::shared_ptr<FileHeader>>;

// The group a file is in: nullopt for none.
GroupName folder_of(const gui::Item& file);

class GroupModel {
 public:
  explicit GroupModel(std::weak_ptr<gui::Item> file_area) : file_area_(std::move(file_area)) {}

  std::vector<std::string> groups;  // in creation order: the order of menus and of the file area
  std::map<std::string, int> group_colors;  // each group's colour index, kept for its life
  std::set<GroupName> collapsed;            // group headers shown collapsed where groups are listed
  // Redraws a view that lists the groups (the split view); called after every change.
  std::function<void()> refresh;
  // The split view's share of the workspace record: it gives "view" and "split_ratio", restores
  // them (and its mode) from a record, and forgets its checked files when the workspace clears.
  std::function<nlohmann::ordered_json()> view_state;
  std::function<void(const nlohmann::ordered_json&)> apply_view_state;
  std::function<void()> reset_view;

  std::shared_ptr<gui::Item> file_area() const { return file_area_.lock(); }
  // The file headers of the file area, in display order.
  FileHeaders files() const;

  // Gives `name` the smallest colour index no entry holds, unless it has one.
  void assign_color(const std::string& name);
  // The colour index of `name`; a group without one gets one first.
  std::optional<int> group_color_index(const GroupName& name);

  void add_group(const GroupName& name, const FileHeaders& files = {});
  void rename_group(const std::string& old_name, const std::string& new_name);
  void remove_group(const std::string& name);
  // Files `files` in `name` (nullopt: Unsorted), creating the group when needed.
  void move_to_group(const FileHeaders& files, const GroupName& name);
  void groups_changed(bool dirty = true);

  // The "New Group" and "Rename Group" dialogs.
  void prompt_new_group(const FileHeaders& files);
  void prompt_rename_group(const std::string& old_name);

  // The workspace's sidebar record: "view", "split_ratio", "groups", "group_colors".
  nlohmann::ordered_json get_state() const;
  // Restores groups and colours on files already loaded, without marking the workspace unsaved;
  // an empty record changes nothing.
  void apply_state(const nlohmann::ordered_json& state);
  // The workspace was cleared: no groups, colours, collapsed headers or checked files (files keep
  // their folder).
  void reset();

 private:
  std::weak_ptr<gui::Item> file_area_;
};

// The one group model, installed with the sidebar; nullptr before.
GroupModel* group_model();
std::shared_ptr<GroupModel> installed_group_model();  // the same, for those that keep it
void install_group_model(std::shared_ptr<GroupModel> model);

// Runs `action` with `files` and `name`, then clears the whole selection when files were given,
// so that filed files do not stay selected.
void grouped(const std::function<void(const FileHeaders&, const GroupName&)>& action,
             const FileHeaders& files, const GroupName& name);

// The "Add to Group" submenu for `files`: a dot marks their group when they share one.
std::vector<gui::ContextMenuItem> group_menu_children(const FileHeaders& files);

}  // namespace trazzo::sidebar
