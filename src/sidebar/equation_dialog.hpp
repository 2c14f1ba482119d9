#pragma once
// The equation dialog: the non-modal window in which the user creates an equation channel on
// one sidebar file, or edits one. Name and description (with the saved-equation library),
// the expression with its status line and functions panel, one variable row per name of the
// expression (bound to a series of the file or set to a constant), parked constants, a live
// preview of the result with its statistics, and the choice to add the same channel to the
// other open files that have the series it uses. At most one dialog is open at a time.
//
// Threads: the dialog lives on the UI thread. The preview is evaluated on a worker (the
// latest request wins); creating or updating the channel runs on the "equation" worker, which
// reports back through the UI queue.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "equations/equation.hpp"
#include "files/channel.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::sidebar {

class FileWidget;
class SeriesWidget;

inline constexpr float DIALOG_WIDTH = 1000;
inline constexpr float DIALOG_HEIGHT = 580;
inline constexpr float DIALOG_MIN_WIDTH = 760;
inline constexpr float DIALOG_MIN_HEIGHT = 400;
inline constexpr float LEFT_WIDTH = 450;
inline constexpr float SYM_WIDTH = 56;
inline constexpr float TOGGLE_WIDTH = 66;
inline constexpr std::size_t PREVIEW_ROWS = 1000000;
inline constexpr std::size_t PLOT_POINTS = 4000;
inline constexpr std::size_t PICKER_MAX_ROWS = 300;

enum class StatusKind { ok, warn, error, muted };

// A name of the expression: bound to a column of the file, or a constant. The other half is
// kept while the kind is switched, so switching back restores it.
struct Variable {
  enum class Kind { series, constant };
  Kind kind = Kind::series;
  std::optional<std::string> column;
  double value = 1.0;
};
using VariablePtr = std::shared_ptr<Variable>;

// A constant added with "+ Add variable" that the expression does not use yet. Identified by
// the record itself: two with the same name and value are two rows.
struct ParkedConstant {
  std::string name;
  double value = 1.0;
};
using ParkedPtr = std::shared_ptr<ParkedConstant>;

// The time axis and cached column reader the preview evaluates on: an eager file thinned to
// at most PREVIEW_ROWS rows (every step-th row), or a lazy file's preview sample. Built on
// the UI thread, read on the preview worker.
class PreviewSource;

class EquationDialog : public std::enable_shared_from_this<EquationDialog> {
 public:
  EquationDialog(std::shared_ptr<FileWidget> file,
                 std::vector<std::shared_ptr<SeriesWidget>> input_series = {},
                 std::shared_ptr<SeriesWidget> edit_series = nullptr,
                 std::vector<std::shared_ptr<FileWidget>> other_files = {});
  ~EquationDialog();

  // Builds and shows the window and runs the first refresh.
  void open();
  // Deletes the window; a second call does nothing.
  void close();
  bool is_open() const { return window != nullptr; }

  // The refresh every edit ends in: variables, rows, preview, status, OK button, apply-to line.
  void update(bool force_rows = false);
  // Whether a preview evaluation is still running (tests wait for it).
  bool preview_pending() const { return pending_generation_ != 0; }

  // The definition in its current state, with only the names the expression uses. Throws
  // EquationError "Choose a series for <name>" for a used series variable without a column.
  equations::Equation equation() const;
  // The check of the new series' name; none when it is acceptable.
  std::optional<std::string> name_problem(const std::string& name) const;
  void set_status(const std::string& text, StatusKind kind);

  // --- variables and the expression ---
  VariablePtr new_var(const std::string& sym) const;
  void sync_vars(const std::vector<std::string>& used);
  std::vector<std::string> taken_names() const;
  void add_constant();
  void set_kind(const std::string& sym, Variable::Kind kind);
  void insert_parked(const ParkedPtr& parked);
  void remove_parked(const ParkedPtr& parked);
  void rename_parked(const ParkedPtr& parked, gui::InputText& input);
  void set_expression(const std::string& text, bool focus = true);
  void toggle_functions();
  void rebuild_rows(bool force = false);

  // --- series drops and the picker ---
  // The dragged rows that are series of this dialog's file it offers; `refused` tells whether
  // the drag carried others (the status line then says so).
  std::vector<std::shared_ptr<SeriesWidget>> dropped_series(const files::ChannelRefs& carried,
                                                            bool& refused);
  void on_drop(const files::ChannelRefs& carried);
  void on_row_drop(const VariablePtr& var, const files::ChannelRefs& carried);
  void open_picker(const VariablePtr& var);

  // --- library, commit, other files ---
  void show_library();
  void apply_library_entry(const equations::Equation& entry);
  void save_to_library();
  std::vector<std::shared_ptr<FileWidget>> target_files() const;
  void refresh_apply_to();
  void on_ok();

  // --- state ---
  std::shared_ptr<FileWidget> file;
  std::vector<std::pair<std::string, std::string>>
      choices;                                  // (label, column) the variables may bind to
  std::map<std::string, std::string> label_of;  // column to label, the last row of a column wins
  std::optional<std::string> edit_name;
  bool busy = false;
  bool valid = false;
  std::vector<std::shared_ptr<FileWidget>> extra_files;
  equations::OrderedMap<VariablePtr> vars;
  std::vector<ParkedPtr> unused;
  std::vector<std::string> used;
  std::string name;
  std::string expression;
  std::string description;

  // --- items, set by open ---
  std::shared_ptr<gui::Window> window;
  std::shared_ptr<gui::InputText> name_input, description_input, expr_input;
  std::shared_ptr<gui::Text> status, stats, apply_all_info;
  std::shared_ptr<gui::Item> func_box, vars_box;
  std::shared_ptr<plot::Plot> plot;
  std::shared_ptr<plot::PlotInfLines> zero_line;
  std::shared_ptr<plot::PlotLine> curve;
  std::shared_ptr<gui::Checkbox> apply_all;
  std::shared_ptr<gui::Button> ok_button;
  std::shared_ptr<gui::Popup> popup;  // the series picker or the library list, while open
  StatusKind status_kind = StatusKind::muted;

  struct Themes {
    std::shared_ptr<gui::Theme> clear_child, active, error, muted_text, accent_text, curve, stale,
        zero;
  } themes;

 private:
  struct PreviewResult;
  std::optional<std::string> label_for(const std::string& column) const;
  void build_themes();
  void build_left_pane(gui::Item& pane);
  void build_right_pane(gui::Item& pane);
  void build_footer(gui::Item& parent);
  void evaluate_preview(const equations::Equation& eq);
  void show_preview(const PreviewResult& result);
  void show_error(const std::string& error, bool expression_empty);
  void draw(const PreviewResult& result);
  std::shared_ptr<gui::Popup> make_popup(float width);
  void commit(const equations::Equation& eq,
              const std::vector<std::shared_ptr<FileWidget>>& targets);

  // What the rows were built from: used names with kind and column, parked records (their
  // addresses: each row holds its record, so an address is never reused while its row stands).
  std::optional<std::string> rows_sig_;
  std::shared_ptr<PreviewSource> preview_;
  // The newest preview request; the worker skips requests that a newer one has replaced.
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t pending_generation_ = 0;
  std::string last_key_;  // what the last shown result was computed from
  std::shared_ptr<const PreviewResult> last_result_;
};

// Closes the open dialog, if any, then opens a new one on `file`.
void open_equation_dialog(const std::shared_ptr<FileWidget>& file,
                          std::vector<std::shared_ptr<SeriesWidget>> input_series = {},
                          std::shared_ptr<SeriesWidget> edit_series = nullptr,
                          std::vector<std::shared_ptr<FileWidget>> other_files = {});
// The dialog that is open, or null.
std::shared_ptr<EquationDialog> open_dialog();

// Creates the "mean", "sum", "product", "diff" or "ratio" channel over rows of one file at
// once, on the "equation" worker; failures become an error toast. Throws
// std::invalid_argument for another op or too few rows.
void quick_equation(const std::vector<std::shared_ptr<SeriesWidget>>& series_list,
                    const std::string& op);

// `name`, or the first of "name (2)", "name (3)", ... that is no column of the file.
std::string unique_name(const FileWidget& file, const std::string& name);

// The column a new variable binds to: a column named like it (any case), a series labelled
// like it, or the first whose column or label ends with "_" and the name; none.
std::optional<std::string> default_binding(
    const std::string& sym, std::span<const std::pair<std::string, std::string>> choices);
// The expression with a name appended: alone, after "(", after an operator or a comma with a
// space, else joined with " * ".
std::string append_name(std::string_view expression, std::string_view name);
// The expression with "name(" appended, after a space unless it ends in a space or "(".
std::string append_function(std::string_view expression, std::string_view name);
// 4 significant digits, exponent form below 0.001 and from 100000 on.
std::string format_number(double v);
// At most n_out points chosen by MinMaxLTTB; non-finite values become NaN.
std::pair<std::vector<double>, std::vector<double>> downsample_preview(
    std::span<const double> t, std::span<const double> y, std::size_t n_out = PLOT_POINTS);
// The files of the sidebar, other than `exclude`, that take equation channels and have every
// one of `columns`.
std::vector<std::shared_ptr<FileWidget>> files_with_columns(const std::vector<std::string>& columns,
                                                            const FileWidget* exclude);

}  // namespace trazzo::sidebar
