#pragma once
// The series transforms of one plot tab. Every change of a series' six factors goes through
// apply_transform_values, which stores the record at once and derives the drawn data again
// from the series' untouched data: the full-resolution data and every pyramid level, on a
// worker. The result comes back to the UI thread and replaces the series' snapshots whole.
// One job per series runs at a time: a request made meanwhile waits for it, and a newer one
// takes its place, so a slider drag costs the UI thread nothing, queues at most one job per
// series and still shows its progress. Nothing here records an undo step: the
// commands in plotting/commands/transform do, built by the popup's gestures
// (plotting/menus/transform_popup).
//
// Series of one sidebar file entry in this tab can share their X factors ("Link files").

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "plot/plot_item.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/transforms/transform_math.hpp"

namespace trazzo::plotting {
class CellGrid;
}

namespace trazzo::plotting::transforms {

class TransformManager {
 public:
  explicit TransformManager(CellGrid& grid);
  ~TransformManager();
  TransformManager(const TransformManager&) = delete;
  TransformManager& operator=(const TransformManager&) = delete;

  // Stores `values` as the series' factors in the record of the live document it shows, whose
  // binder then shows them: re-derives its data from its untouched data and shows the values in
  // its legend sliders. An item that shows no record is shown the values, which it keeps
  // nowhere. Records nothing. Throws std::invalid_argument for an item without draw data.
  void apply_transform_values(plot::PlotSeries& line, const TransformValues& values);
  // Shows `values` on the series item: its drawn data, derived again, and its sliders. Writes
  // no factors anywhere: they are the record's (series_transforms).
  void show_transform_values(plot::PlotSeries& line, const TransformValues& values);

  // Files the series' untouched data under `series_id` once. False while the series has no
  // data yet (a drop still reading it): its factors then wait for the data.
  bool ensure_registered(plot::PlotSeries& line, const std::string& series_id);

  // Derives the series' drawn data from the data registered under `series_id` with `values`
  // and the grid's date-time offset. A key that is not registered changes nothing (logged).
  // Never throws.
  void apply_base_transform(const std::string& series_id, plot::PlotSeries& line,
                            const TransformValues& values);

  // One live step of a slider: one factor changes, the rest stay. With "Link files" on, an
  // X factor moves the X factors of the series' same-file group as well.
  void update_transform_and_apply(plot::PlotSeries& line, Factor factor, double value);

  // The series' legend sliders show `values`; their callbacks do not run.
  static void sync_sliders(const plot::PlotSeries& line, const TransformValues& values);

  // --- "Link files" ---
  // The other series of this tab's 15 cells made from the same sidebar file entry, cell by
  // cell, in child order; empty for a series without a file entry.
  std::vector<std::shared_ptr<plot::PlotSeries>> linked_lines(const plot::PlotSeries& line) const;
  // Pushes the series' X factors onto its group (live, records nothing).
  void propagate_x_transform(const plot::PlotSeries& line);
  // For a series item being made to show `record`: `given` with the X factors of the first
  // flagged member of the series' group, whose flag `record` then takes; `given` unchanged when
  // `record` is flagged itself or no member is.
  TransformValues inherited_x_factors(const plot::PlotSeries& line, document::Series& record,
                                      const TransformValues& given) const;
  // While one lasts, series added to the tab in numbers (a rebuild of a saved tab, a drop of a
  // whole file) find whether their file has a flagged series without a walk of every series
  // each: one walk notes the files that have one, and the series added meanwhile keep that up
  // to date.
  class ManySeriesAdded {
   public:
    explicit ManySeriesAdded(TransformManager& manager);
    ~ManySeriesAdded();
    ManySeriesAdded(const ManySeriesAdded&) = delete;
    ManySeriesAdded& operator=(const ManySeriesAdded&) = delete;

   private:
    TransformManager& manager_;
    bool outermost_;
  };
  // Switches the flag (and every popup's box) for the series and its group, which it returns
  // (linked_lines). Records nothing.
  std::vector<std::shared_ptr<plot::PlotSeries>> set_link_files(plot::PlotSeries& line,
                                                                bool enabled);
  // Shows a series' flag on its item's popup box.
  static void show_link_files(const plot::PlotSeries& line, bool enabled);

  // A series item that was just placed on one of the tab's cells: its data are derived
  // from its untouched data when it is transformed or sits on a date-time axis.
  void settle_new_series(plot::PlotSeries& line);
  // Every series of the tab whose data depend on the time axis or on factors is derived
  // again: the tab's time axis was switched.
  void reapply_for_time_axis();

  // Whether a re-transform of some series is still under way.
  bool busy() const;
  // Runs `fn` on the UI thread once no re-transform is under way: at once when none is.
  // What needs the new data (fitting an axis to it) waits here.
  void when_idle(std::function<void()> fn);

 private:
  struct Job;
  struct Work {
    std::shared_ptr<Job> waiting;  // the newest request made while the series' job runs
  };
  void start(std::shared_ptr<Job> job);
  struct Result;
  // On a worker: the series' data, levels and drawing for the job's factors.
  static Result derive(const Job& job);
  void finish(const Job& job, const Result& result);
  // Writes a result into the series.
  void update_series(const Job& job, const Result& result);
  // Once the transforms in flight are in: the cells of the series they changed hear of it
  // (which thaws them) and their confidence bands follow.
  void settle_updated();
  double time_offset_of(const plot::PlotSeries& line, const SeriesDrawData& draw_data) const;

  // Hands each series of the tab other than `line` whose record reads `file` (an open file's
  // record uid; none for 0) to `visit`, in the order of linked_lines, until it returns false.
  void visit_linked_lines(
      const plot::PlotSeries& line, document::Id file,
      const std::function<bool(const std::shared_ptr<plot::PlotSeries>&)>& visit) const;

  CellGrid& grid_;
  // While ManySeriesAdded lasts: the file entries that have a flagged series on the tab.
  mutable std::optional<std::unordered_set<document::Id>> files_with_flag_;
  std::map<std::uint64_t, Work> work_;  // by series item id, while its job runs
  std::vector<std::function<void()>> when_idle_;
  // Series whose transform came in since the last time no transform was under way.
  std::vector<std::weak_ptr<plot::PlotSeries>> updated_;
  // Results posted to the UI thread find the manager through this; gone with the manager.
  std::shared_ptr<TransformManager*> alive_;
};

}  // namespace trazzo::plotting::transforms
