#pragma once
// The sidebar window with its toasts captured, and helpers to wait for the loading queue and
// read the rows it makes.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loaders/loading_queue.hpp"
#include "loaders/notifications.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/services.hpp"
#include "ui/sidebar_fixture.hpp"

namespace trazzo::sidebar {

class SidebarLoadingFixture : public SidebarUiFixture {
 protected:
  void SetUp() override {
    SidebarUiFixture::SetUp();
    core::app().services<SidebarServices>().toast = [this](ToastKind, std::string text) {
      std::lock_guard lock(mutex);
      toasts.push_back(std::move(text));
    };
    // The loaders' error toasts (a file that cannot be opened) land with the sidebar's.
    core::app().services<loaders::LoaderServices>().notify = [this](loaders::NotificationKind kind,
                                                                    const std::string& text) {
      if (kind != loaders::NotificationKind::error) return;
      std::lock_guard lock(mutex);
      toasts.push_back(text);
    };
    ui.frame(2);
  }
  void TearDown() override {
    EXPECT_TRUE(ui.frames_until([] { return !loaders::file_queue().is_loading(); }, 20,
                                "the file queue to finish"));
    SidebarUiFixture::TearDown();
  }
  std::vector<std::string> toast_texts() {
    std::lock_guard lock(mutex);
    return toasts;
  }
  std::vector<std::string> row_labels(const FileWidget& file) {
    std::vector<std::string> out;
    for (const auto& row : file.series_rows()) out.push_back(row->label());
    return out;
  }
  std::shared_ptr<FileWidget> file_named(const std::string& name) {
    for (const auto& item : selection().files())
      if (item->label() == name) return std::dynamic_pointer_cast<FileWidget>(item);
    return nullptr;
  }

  // The tests fill how files are read and how their errors show; both end with the test.
  core::ScopedOverride<loaders::OpenServices> open_services_{
      core::app().services<loaders::OpenServices>()};
  core::ScopedOverride<loaders::LoaderServices> loader_services_{
      core::app().services<loaders::LoaderServices>()};
  std::mutex mutex;
  std::vector<std::string> toasts;
};

}  // namespace trazzo::sidebar
