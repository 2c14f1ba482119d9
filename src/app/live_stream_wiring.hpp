#pragma once
// Live streams as sidebar files: a live stream's row is an ordinary file row whose header ends
// with the stream's status tag, and whose table the live updater replaces in place. The row
// joins a stream of live/ to a file row of sidebar/ and to the plot tabs of plotting/ that
// follow it, so it is made here, in the wiring between those features.

#include <atomic>
#include <memory>
#include <string>

#include "live/live_services.hpp"
#include "live/pmu_stream.hpp"
#include "live/shared_value.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::app {

// What the live threads may read of a live row without touching the widget.
struct LiveRowState {
  std::atomic<bool> gone{false};         // the file was closed, or its row released
  live::SharedValue<std::string> label;  // the file's name, as its record holds it
};

// The row of a live file, whose stream the live updater reads: the header ends with the
// stream's status tag. The stream's handle replaces the file's table in the file store's model.
class LivePmuFileWidget : public sidebar::FileWidget {
 public:
  LivePmuFileWidget(document::Id uid, std::shared_ptr<live::PmuStream> stream,
                    std::shared_ptr<LiveRowState> shared = std::make_shared<LiveRowState>());
  ~LivePmuFileWidget() override;

  const std::shared_ptr<live::PmuStream>& live_stream() const { return live_stream_; }
  std::string status_tag() const override {
    return live_stream_ ? live_stream_->status_tag() : std::string();
  }

 private:
  std::shared_ptr<live::PmuStream> live_stream_;
  std::shared_ptr<LiveRowState> shared_;
};

// The live entries of a file row's menu (live::add_live_stream_menu_entries), added to `menu`;
// nothing for an ordinary file.
void add_live_file_menu_entries(sidebar::FileWidget& file, gui::Item& menu);

// Gives the live code its toasts, its sidebar rows in the main window's file area, the plots
// of the main window's books it refreshes and the render loop's wake, the connect dialog the
// program's file dialogs, and the file menu its live entries.
void install_live_services();

}  // namespace trazzo::app
