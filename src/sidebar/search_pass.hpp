#pragma once
// The search pass of the sidebar tree: for every file header of the file area, the group
// filter, the `file:` words on the file's name, then either a name query over its series rows
// or channel-contents conditions that pick files while the name words pick rows. Each series
// row keeps its own verdict in `search_match`; a row shows while it matches and its file is open.
//
// Threads: the bar's edits are debounced (0.15 s of quiet) and the pass runs on the UI thread.
// Name queries are decided there at once (a few microseconds a row). A query with
// channel-contents conditions is decided on the "search" worker from a snapshot of the rows'
// names and data models (lazy columns read there, once per file) and applied on the UI thread
// when it is done, unless a newer pass has started since.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/item.hpp"
#include "gui/widgets.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/search_query.hpp"

namespace trazzo::sidebar {

inline constexpr double search_debounce_ms = 150;

// The `file:` words of a text (after its group tokens are removed), and the rest of it.
std::pair<std::vector<std::string>, std::string> split_search(std::string_view search_text);

// A query taken apart once for a whole pass.
struct SearchPlan {
  std::string text;
  GroupTerms groups;
  std::vector<std::string> file_terms;
  std::string rest_query;
  NameQuery name_query{""};  // the rest query, prepared for the name path
  bool has_contents = false;
  SearchTokens contents_tokens;  // value terms, each with the operators right after it
  SearchTokens name_tokens;      // other terms, likewise
  std::vector<std::string> value_terms() const;
};
SearchPlan make_search_plan(std::string_view search_text);

// What a pass reads of one file: taken on the UI thread, read on any.
struct FileSnapshot {
  std::string label;
  bool group_passes = true;
  files::FileModelPtr model;
  struct Row {
    std::string label;   // the display name, which the user may have changed
    std::string column;  // the data column behind the row
  };
  std::size_t row_count = 0;
  // The rows' names, gathered only for a search that reads them: the pass that shows every row
  // of a file of a million columns copies none.
  std::vector<Row> rows;
};

// The data of one series row: for an eager file every channel of the file (one object serves
// all its rows and remembers each term's verdict), for a lazy file the row's own channel (read
// from disk when not in memory).
class RowChannelData : public ChannelData {
 public:
  RowChannelData(files::FileModelPtr model, std::string column);
  std::vector<std::string> column_names() const override;
  data::ColumnPtr column(const std::string& name) const override;
  std::optional<Verdict> known_verdict(std::string_view term) const override;
  void remember_verdict(std::string_view term, Verdict verdict) const override;

 private:
  files::FileModelPtr model_;
  std::string column_;
  std::optional<std::vector<std::string>> names_;  // eager files: the file's channels, sorted once
  mutable std::map<std::string, Verdict, std::less<>> verdicts_;
};

// A pass's verdict on one file: whether its header shows and, when the pass decided them, its
// rows' own matches (none: the rows keep the verdicts of an earlier pass).
struct FileVerdict {
  bool show = false;
  std::optional<std::vector<bool>> rows;
};

struct PassCounters {
  std::size_t files = 0;
  std::size_t series = 0;
  double matching_s = 0;
  double configure_s = 0;
};

// Reads, in one go, every column of a lazy file that the value terms name.
void prefetch_lazy_columns(const FileSnapshot& file, const std::vector<std::string>& terms);
// Decides one file. Reads data (and, for a lazy file, the disk) when the plan has contents terms.
FileVerdict decide_file(const SearchPlan& plan, const FileSnapshot& file, PassCounters& counters);

// --- the pass in the sidebar ----------------------------------------------------------------

// Hands the search its bar and file area, makes the bar's edits search (debounced) and the
// group filter's rewrites search at once.
void install_search(const std::shared_ptr<gui::InputText>& bar,
                    const std::shared_ptr<gui::Item>& file_area);

// One pass over the file area with `text` (the bar's text when none). UI thread.
void apply_file_search(gui::Item& file_area, std::optional<std::string> text = std::nullopt);
// One pass now with the bar's current text over the installed file area. UI thread.
void apply_file_search_global();
// The bar's edit: a pass 0.15 s after the last edit.
void apply_file_search_throttled();
// The installed search bar, once the main window has built it.
std::shared_ptr<gui::InputText> search_bar();
// The series part of the bar's text (no group tokens, no file words); "" without a bar.
std::string current_series_query();
// Whether a contents pass is being decided on the worker.
bool search_pending();

// The debounce: every edit restarts a one-shot timer; only the latest edit's timer searches.
class SearchScheduler {
 public:
  using StartTimer = std::function<void(double seconds, std::function<void()> action)>;
  SearchScheduler(std::function<void(std::string)> search_function, StartTimer start_timer,
                  double debounce_delay_ms = search_debounce_ms);
  void search_sync(std::string search_text);
  const std::optional<std::string>& latest_search_text() const { return latest_; }

 private:
  std::function<void(std::string)> search_function_;
  StartTimer start_timer_;
  double debounce_delay_;
  std::shared_ptr<std::uint64_t> edits_ = std::make_shared<std::uint64_t>(0);
  std::optional<std::string> latest_;
};

}  // namespace trazzo::sidebar
