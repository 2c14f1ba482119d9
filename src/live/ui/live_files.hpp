#pragma once
// Live streams as sidebar files: a live stream's row is an ordinary file row whose header ends
// with the stream's status tag, and whose table the live updater replaces in place.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "live/live_services.hpp"
#include "live/pmu_stream.hpp"
#include "live/shared_value.hpp"
#include "platform/file_dialog.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::live {

// What the live threads may read of a live row without touching the widget.
struct LiveRowState {
  std::atomic<bool> gone{false};  // the row has left the sidebar and was released
  live::SharedValue<std::string> label;
};

// A FileWidget fed by a PmuStream. The header ends with the stream's status tag.
class LivePmuFileWidget : public sidebar::FileWidget {
 public:
  LivePmuFileWidget(std::string label, std::shared_ptr<sidebar::FileModel> model,
                    std::shared_ptr<live::PmuStream> stream,
                    std::shared_ptr<LiveRowState> shared = std::make_shared<LiveRowState>());
  ~LivePmuFileWidget() override;

  const std::shared_ptr<live::PmuStream>& live_stream() const { return live_stream_; }
  std::string status_tag() const override {
    return live_stream_ ? live_stream_->status_tag() : std::string();
  }
  // Makes `df` the file's table (UI thread).
  void set_table(data::DatasetPtr df);

 protected:
  void draw_content() override;

 private:
  std::shared_ptr<sidebar::FileModel> table_model_;
  std::shared_ptr<live::PmuStream> live_stream_;
  std::shared_ptr<LiveRowState> shared_;
};

// Whether a sidebar row shows a live stream.
bool is_live_file(const gui::Item& row);

// What the live rows and the connect dialog use of the main window.
struct LiveUiHost {
  std::function<std::shared_ptr<gui::Item>()> file_area;     // holds the sidebar's file rows
  std::function<std::shared_ptr<gui::Item>()> book_tab_bar;  // the plot books
  std::function<std::shared_ptr<platform::FileDialog>()> file_dialog;
  std::function<std::string()> dialog_parent;  // the window the file dialogs open over
};
const LiveUiHost& live_ui_host();

// Gives the live code its toasts, its sidebar rows, the plots it refreshes and the render
// loop's wake, and the file menu its live entries.
void install_live_services(LiveUiHost host);

}  // namespace trazzo::live
