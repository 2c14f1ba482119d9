#include "sidebar/file_area_commands.hpp"

#include <algorithm>
#include <set>

#include "core/logging.hpp"
#include "files/open_files.hpp"
#include "gui/ui_queue.hpp"
#include "gui/virtual_list.hpp"
#include "platform/memory.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/progress_popup.hpp"
#include "sidebar/search_query.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"

namespace trazzo::sidebar {

void sort_file_area(gui::Item& file_area, bool ascending) {
  std::vector<std::pair<std::string, std::shared_ptr<gui::Item>>> files;
  std::vector<std::shared_ptr<gui::Item>> others;
  for (const auto& child : file_area.children()) {
    if (is_file_header(*child))
      files.emplace_back(lowercase(child->display_label()), child);
    else
      others.push_back(child);
  }
  std::stable_sort(files.begin(), files.end(), [ascending](const auto& a, const auto& b) {
    return ascending ? a.first < b.first : b.first < a.first;
  });
  file_area.clear_children();
  for (const auto& item : others) file_area.attach(item);
  for (const auto& [key, item] : files) file_area.attach(item);
  normalize_order();
  invalidate(&file_area);
  selection().refresh();
  gui::ui::wake();
}

std::size_t purge_unused_files(gui::Item& file_area, const UsedFiles& used,
                               PurgeProgress progress) {
  std::set<const gui::Item*> in_use;
  for (const auto& file : used()) in_use.insert(file.get());
  std::vector<std::shared_ptr<FileWidget>> unused;
  for (const auto& child : file_area.children())
    if (auto file = std::dynamic_pointer_cast<FileWidget>(child);
        file && !in_use.contains(file.get()))
      unused.push_back(std::move(file));
  if (unused.empty()) return 0;

  const bool own_window = !progress;
  if (own_window) {
    progress = [](float fraction, const std::string& status) {
      show_progress_window(purge_title, status, fraction);
    };
    show_progress_window(purge_title, "Initializing...", 0.0f);
  }
  const std::size_t n = unused.size();
  std::size_t closed = 0;
  try {
    for (const auto& file : unused) {
      file->remove();
      ++closed;
      progress(static_cast<float>(closed) / static_cast<float>(n),
               "Purged " + std::to_string(closed) + " / " + std::to_string(n) + " files");
    }
  } catch (const std::exception& error) {
    // The window has no close button: close it, and say what stopped the purge.
    core::error_logger().error("Purging unused files failed after {} of {} files: {}", closed, n,
                               error.what());
    show_toast(ToastKind::error, "Purging unused files failed: " + std::string(error.what()));
  }
  unused.resize(closed);
  std::vector<document::Id> uids;
  for (const auto& file : unused) uids.push_back(file->record_uid());
  unused.clear();
  files::close_files(uids);
  invalidate(&file_area);
  selection().refresh();
  platform::trim_process_memory();
  if (own_window) close_progress_window(purge_title);
  return closed;
}

}  // namespace trazzo::sidebar
