#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hooks.hpp"
#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"

namespace trazzo::live {

class PmuStream;

// The live code's handle on the open file that shows one live stream. The live code sits
// beside the sidebar, not on top of it, so the program opens the files through LiveServices; a
// handle marshals its work to the UI thread itself. Every method may be called from any live
// thread.
class LiveFileHandle {
 public:
  virtual ~LiveFileHandle() = default;
  // False once the file is closed (or could not be opened).
  virtual bool is_open() const = 0;
  // The file's name as the live document's record holds it; the user may have renamed it.
  virtual std::string label() const = 0;
  // Makes `df` the file's data: series rows, their tooltips and later drops use it.
  virtual void publish(std::shared_ptr<const data::Dataset> df) = 0;
  // Re-renders the header (and the split view's file labels) so that the status tag is current.
  virtual void refresh_header() = 0;
};

// What a new live file is made from.
struct NewLiveFile {
  std::shared_ptr<PmuStream> stream;
  std::shared_ptr<const data::Dataset> df;
  std::string label;
  data::DatasetMetadata metadata;
  std::string file_uuid;
};

// Identity of a plot cell, as the plotting code hands it out.
using PlotCellId = std::uint64_t;
using LiveTables =
    std::vector<std::pair<std::shared_ptr<LiveFileHandle>, std::shared_ptr<const data::Dataset>>>;

// What the live code uses of the rest of the program. Every member is optional: a missing
// one does nothing (tests and a program without plots run without them).
struct LiveServices {
  // A toast of the kind "info", "success", "warning" or "error"; callable from any thread.
  std::function<void(std::string_view kind, std::string_view message)> notify;
  // Opens the file of a stream (its sidebar row re-applies the sidebar search).
  std::function<std::shared_ptr<LiveFileHandle>(NewLiveFile file)> open_file;
  // Live data in plots: whether a mouse button is held, the refresh of plotted lines of the
  // given files (returns the cells it changed), the throttled recompute, the follow
  // controls, and the end of every glide.
  std::function<bool()> mouse_down;
  std::function<std::vector<PlotCellId>(const LiveTables& tables, bool mouse_down)>
      refresh_live_plots;
  std::function<void(const std::vector<PlotCellId>& cells)> recompute_plots;
  std::function<void()> update_all_follow_controls;
  std::function<void()> stop_all_glides;
  // Asks the render loop for a frame.
  std::function<void()> wake;
  // Runs the work handed to the UI thread meanwhile, when called there: the updater waits for
  // such work, so stopping it from the UI thread keeps serving it until the updater has ended.
  std::function<void()> serve_ui;
};
// Every hook above, for the wiring test; a hook added to LiveServices goes here too.
constexpr auto hooks_of(std::type_identity<LiveServices>) {
  return std::tuple{
      core::hook("notify", &LiveServices::notify),
      core::hook("open_file", &LiveServices::open_file),
      core::hook("mouse_down", &LiveServices::mouse_down),
      core::hook("refresh_live_plots", &LiveServices::refresh_live_plots),
      core::hook("recompute_plots", &LiveServices::recompute_plots),
      core::hook("update_all_follow_controls", &LiveServices::update_all_follow_controls),
      core::hook("stop_all_glides", &LiveServices::stop_all_glides),
      core::hook("wake", &LiveServices::wake),
      core::hook("serve_ui", &LiveServices::serve_ui)};
}

void set_live_services(LiveServices services);
LiveServices live_services();

}  // namespace trazzo::live
