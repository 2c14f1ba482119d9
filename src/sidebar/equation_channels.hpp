#pragma once
// Equation channels: columns of a sidebar file that an equation computes from the file's
// other columns. The definition is kept in the file's metadata under "equations"; the values
// are a real column of the file, so plotting, export and workspace files treat a channel like
// a loaded column:
//   - eager file: a 64-bit column of the table, data columns in natural order, "__index__" last;
//   - lazy file: a 32-bit column held in memory behind the lazy table (the file keeps it as a
//     column already read), plus its values at the preview's sample times and its statistics.
// A file's data is one immutable model shared by the file row and all its series rows; every
// change builds a new model and points all of them at it together.
//
// Threads: the questions, the stores and deleting run on the UI thread. apply_equation blocks
// (a lazy file reads its inputs from disk) and runs on a worker: it computes there on a
// snapshot of the file's data and hands each store to the UI thread. Called on the UI thread
// it runs wholly there (tests and tools).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "equations/equation.hpp"
#include "files/file_columns.hpp"
#include "gui/context_menu.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::sidebar {

// --- the file's view ------------------------------------------------------------------------

// A lazy file reads its columns from disk on demand.
bool is_lazy(const FileWidget& file);
// A file row with a table or a lazy table that no live stream feeds.
bool supports_equations(const gui::Item& item);
// The data column names in table order, without the time column (lazy files: the lazy
// table's schema after its first name). Equation channels included.
std::vector<std::string> columns(const FileWidget& file);
std::vector<std::shared_ptr<SeriesWidget>> series_widgets(const FileWidget& file);
// (label, original column name) of each series row, in display order.
std::vector<std::pair<std::string, std::string>> series_choices(const FileWidget& file);
// The definitions stored on the file, in stored order.
std::vector<equations::Equation> file_equations(const FileWidget& file);
// The stored definition of the row's column, the first of that name; none for a loaded
// column or a row without a file.
std::optional<equations::Equation> equation_for(const SeriesWidget& series);
// "\n= " and the formula for an equation channel's row; "" for any other row.
std::string equation_caption(const SeriesWidget& series);
// The gate of the equation menu items: the experimental-features preference, read at each call.
bool menu_enabled();

// Reads one file's time axis and columns as 64-bit floats for one computation. Each column
// is read once (a lazy file: one read of that column from disk) and kept. Any thread.
class FileData {
 public:
  // Reads the time axis (a lazy file reads it from disk once per file).
  FileData(files::FileModelPtr model, std::string label);

  std::span<const double> t() const { return time_.view; }
  // Throws EquationError "Series '<name>' is not in '<label>'" for a column the file lacks.
  std::span<const double> column(const std::string& name);
  // Serves `values` for `name` from now on (a column just rewritten).
  void replace(const std::string& name, std::vector<double> values);

  struct Doubles {
    data::ColumnPtr keep;  // the column viewed in place, when it is 64-bit already
    std::vector<double> own;
    std::span<const double> view;
  };

 private:
  files::FileModelPtr model_;
  std::string label_;
  std::vector<std::string> columns_;
  Doubles time_;
  std::map<std::string, Doubles> cache_;
};

// The definition's values on the file's time axis. Throws EquationError when it does not
// validate against `file_columns` or cannot be evaluated.
std::vector<double> evaluate_on_file(FileData& data, std::span<const std::string> file_columns,
                                     const equations::Equation& eq);

// Creates the channel `eq` on the file (replace none) or applies an edited definition to the
// channel named `replace`, renaming it when the names differ; then recomputes the channels
// that depend on it and re-points their plotted lines. Returns the names of the columns
// written: eq's first, then each recomputed dependent. Throws EquationError before anything
// changes when the definition cannot be applied. Blocking: call it on a worker. Calls on any
// files are applied one at a time (a call on the UI thread must not meet one on a worker,
// which waits for the UI thread).
std::vector<std::string> apply_equation(const std::shared_ptr<FileWidget>& file,
                                        const equations::Equation& eq,
                                        const std::optional<std::string>& replace = std::nullopt);

// --- storage (UI thread, except prepare_channel) --------------------------------------------

// A channel's values are made ready and stored in the file's data below the sidebar
// (files/file_columns.hpp); the rows follow the data.
using files::ChannelValues;
using files::model_columns;
using files::ordered;
using files::prepare_channel;
using files::set_column;

// Stores a channel: as a new column with its own series row (is_new), or as new values of
// the existing column, whose rows stay and rebuild their tooltips. A new row takes its place
// among the rows in their order, or with `append_row` stands below them all.
void set_column(FileWidget& file, const ChannelValues& values, bool is_new,
                bool append_row = false);
// The data half, files::set_column, stores in open file `file` whether a row shows it or not:
// the rows that show it get the new channel's row at the end.
// Renames a channel's column in the file's tables and rows; a label the user gave a row stays.
void rename_column(FileWidget& file, const std::string& old_name, const std::string& new_name);
// The table a plotted line of `column` reads: an eager file's table; for a lazy file the time
// axis and the column when both are in memory, else none.
data::DatasetPtr line_frame(const FileWidget& file, const std::string& column);
// A lazy file's freshly sampled preview (and its statistics) with the equation channels put
// back: each channel held in memory on `model` that the sample lacks, at the sample's times.
struct PreviewWithChannels {
  data::DatasetPtr table;
  nlohmann::json column_stats;
};
PreviewWithChannels with_equation_columns(const files::FileModel& model, data::DatasetPtr table,
                                          nlohmann::json column_stats);

// Removes the channel of `series`: its column, its stored definition and its row. Plotted
// lines keep their data; channels that use it keep theirs. No undo step.
void delete_equation(SeriesWidget& series);

// --- menus ----------------------------------------------------------------------------------

// The "Equation" section of a series row's menu: for the clicked row and the rows the click
// acts on. Empty while the gate is closed or the file takes no channels.
std::vector<gui::ContextMenuItem> series_menu_items(
    SeriesWidget& clicked, const std::vector<std::shared_ptr<gui::Item>>& series_list);
// "New Equation Channel..." of a single file's menu, or nothing.
std::vector<gui::ContextMenuItem> file_menu_item(FileWidget& file);

// --- what the program lends the channels ----------------------------------------------------

struct EquationServices {
  // Re-points the plotted lines that show these columns of the file at the file's current
  // data (line_frame). On a rename (old name, new name) the lines of the old column follow
  // it to the new one. Called on the thread that applied the equation, after the columns
  // were stored. Unset: plotted lines keep their data.
  using Renamed = std::optional<std::pair<std::string, std::string>>;
  std::function<void(const std::shared_ptr<FileWidget>& file,
                     const std::vector<std::string>& columns, const Renamed& renamed)>
      refresh_plotted;
};
// Every hook above, for the wiring test; a hook added to EquationServices goes here too.
constexpr auto hooks_of(std::type_identity<EquationServices>) {
  return std::tuple{core::hook("refresh_plotted", &EquationServices::refresh_plotted)};
}

}  // namespace trazzo::sidebar
