#include "sidebar/search_pass.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/natural_sort.hpp"
#include "core/strings.hpp"
#include "core/thread_pool.hpp"
#include "data/dataset.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string collapse_blanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (core::is_ascii_space(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

bool is_operator(TokenKind kind) {
  return kind == TokenKind::AND || kind == TokenKind::OR || kind == TokenKind::NOT;
}

std::string share(double part, double whole) {
  return whole > 0 ? fmt::format("{:.1f}", part / whole * 100.0) : std::string("n/a");
}

// --- the sidebar's search -------------------------------------------------------------------

struct Target {
  std::shared_ptr<FileHeader> header;
  std::vector<std::shared_ptr<ChannelRow>> rows;
};

struct SearchState {
  std::weak_ptr<gui::InputText> bar;
  std::weak_ptr<gui::Item> area;
  std::unique_ptr<SearchScheduler> scheduler;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> pending{false};
  std::vector<Target> pending_targets;  // UI thread only: the rows of the pass on the worker
};

SearchState& state() {
  static SearchState instance;
  return instance;
}

core::ThreadPool& search_pool() {
  static core::ThreadPool pool("search", 1, [](std::string_view, std::string_view what) {
    core::error_logger().error("Search pass failed: {}", what);
  });
  return pool;
}

std::pair<std::vector<Target>, std::vector<FileSnapshot>> take_snapshot(gui::Item& area,
                                                                        const SearchPlan& plan) {
  std::vector<Target> targets;
  std::vector<FileSnapshot> files;
  for (const auto& child : area.children()) {
    auto header = std::dynamic_pointer_cast<FileHeader>(child);
    if (!header) continue;
    Target target{header, {}};
    FileSnapshot file;
    file.label = std::string(header->display_label());
    file.group_passes = plan.groups.empty() || file_passes(*header, plan.groups);
    if (auto* widget = dynamic_cast<FileWidget*>(header.get())) file.model = widget->model();
    // Room for every row at once: a list grown row by row holds half as much again while it
    // moves.
    target.rows.reserve(header->children().size());
    if (!plan.rest_query.empty()) file.rows.reserve(header->children().size());
    for (const auto& grandchild : header->children()) {
      auto row = std::dynamic_pointer_cast<ChannelRow>(grandchild);
      if (!row) continue;
      if (!plan.rest_query.empty()) {
        auto* series = dynamic_cast<SeriesWidget*>(row.get());
        file.rows.push_back({std::string(row->display_label()),
                             series ? series->original_column_name() : std::string()});
      }
      target.rows.push_back(std::move(row));
    }
    file.row_count = target.rows.size();
    targets.push_back(std::move(target));
    files.push_back(std::move(file));
  }
  return {std::move(targets), std::move(files)};
}

void apply_verdict(const Target& target, const FileVerdict& verdict) {
  if (verdict.rows) {
    const bool open = target.header->open;
    for (std::size_t i = 0; i < target.rows.size() && i < verdict.rows->size(); ++i) {
      const bool match = (*verdict.rows)[i];
      target.rows[i]->search_match = match;
      target.rows[i]->set_show(match && open);
    }
  }
  target.header->set_show(verdict.show);
}

void finish_pass(const std::string& text, Clock::time_point start) {
  sync_stripes();
  selection().refresh();
  const auto wake_start = Clock::now();
  gui::ui::wake();
  const auto& perf = core::perf_logger();
  perf.debug(fmt::format("Search wake: {:.2f}ms", seconds_since(wake_start) * 1000));
  perf.debug(
      fmt::format("Search TOTAL: {:.2f}ms for query '{}'", seconds_since(start) * 1000, text));
}

void log_iteration(double loop_s, const PassCounters& counters) {
  const auto& perf = core::perf_logger();
  perf.debug(fmt::format("Search iteration: {:.2f}ms ({} files, {} series)", loop_s * 1000,
                         counters.files, counters.series));
  perf.debug(fmt::format("  - Matching logic: {:.2f}ms ({}%)", counters.matching_s * 1000,
                         share(counters.matching_s, loop_s)));
  perf.debug(fmt::format("  - Widget configure: {:.2f}ms ({}%)", counters.configure_s * 1000,
                         share(counters.configure_s, loop_s)));
}

std::string bar_text() {
  auto bar = state().bar.lock();
  return bar ? bar->value : std::string();
}

}  // namespace

// --- query pieces ---------------------------------------------------------------------------

std::pair<std::vector<std::string>, std::string> split_search(std::string_view search_text) {
  const std::string text = strip_group_tokens(search_text);
  std::vector<std::string> file_terms;
  std::string rest;
  std::size_t i = 0;
  constexpr std::string_view prefix = "file:";
  for (;;) {
    const auto at = text.find(prefix, i);
    rest.append(text, i, at == std::string::npos ? std::string::npos : at - i);
    if (at == std::string::npos) break;
    std::size_t end = at + prefix.size();
    while (end < text.size() && !core::is_ascii_space(text[end])) ++end;
    if (end > at + prefix.size())
      file_terms.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
    rest += ' ';
    i = end;
  }
  return {std::move(file_terms), collapse_blanks(rest)};
}

std::vector<std::string> SearchPlan::value_terms() const {
  std::vector<std::string> terms;
  for (const auto& token : contents_tokens)
    if (token.kind == TokenKind::TERM) terms.push_back(token.text);
  return terms;
}

SearchPlan make_search_plan(std::string_view search_text) {
  SearchPlan plan;
  plan.text = std::string(search_text);
  plan.groups = parse_group_terms(search_text);
  std::tie(plan.file_terms, plan.rest_query) = split_search(search_text);
  plan.name_query = NameQuery(plan.rest_query);
  const SearchTokens tokens = parse_query(plan.rest_query);
  plan.has_contents = std::any_of(tokens.begin(), tokens.end(), [](const SearchToken& token) {
    return token.kind == TokenKind::TERM && is_value_term(token.text);
  });
  if (!plan.has_contents) return plan;
  // Operators travel with the term before them; phrases, brackets and stray operators drop out.
  for (std::size_t i = 0; i < tokens.size();) {
    if (tokens[i].kind != TokenKind::TERM) {
      ++i;
      continue;
    }
    SearchTokens& list = is_value_term(tokens[i].text) ? plan.contents_tokens : plan.name_tokens;
    list.push_back(tokens[i++]);
    while (i < tokens.size() && is_operator(tokens[i].kind)) list.push_back(tokens[i++]);
  }
  return plan;
}

// --- row data -------------------------------------------------------------------------------

RowChannelData::RowChannelData(files::FileModelPtr model, std::string column)
    : model_(std::move(model)), column_(std::move(column)) {
  if (!model_ || !model_->df || model_->is_lazy()) return;
  names_.emplace();
  for (const auto& field : model_->df->fields())
    if (field.name != data::index_column_name) names_->push_back(field.name);
  core::natural_sort(*names_);
}

std::vector<std::string> RowChannelData::column_names() const {
  if (!model_ || !model_->df) throw std::runtime_error("the row has no table");
  if (model_->is_lazy()) return {column_};
  return *names_;
}

std::optional<ChannelData::Verdict> RowChannelData::known_verdict(std::string_view term) const {
  auto found = verdicts_.find(term);
  return found == verdicts_.end() ? std::nullopt : std::optional(found->second);
}

void RowChannelData::remember_verdict(std::string_view term, Verdict verdict) const {
  if (names_) verdicts_.emplace(std::string(term), verdict);  // only shared eager data
}

data::ColumnPtr RowChannelData::column(const std::string& name) const {
  if (!model_ || !model_->df) throw std::runtime_error("the row has no table");
  if (!model_->is_lazy()) return model_->df->column_ptr(name);
  if (name == data::index_column_name) return model_->time_seconds();
  if (name != column_) throw std::runtime_error("column '" + name + "' is not the row's own");
  return model_->column(name);
}

// --- deciding one file ----------------------------------------------------------------------

void prefetch_lazy_columns(const FileSnapshot& file, const std::vector<std::string>& terms) {
  if (!file.model || !file.model->is_lazy()) return;
  std::vector<std::string> patterns;
  for (const auto& term : terms)
    if (auto column = modifier_column(term)) patterns.push_back(std::move(*column));
  std::vector<std::string> wanted;
  for (const auto& row : file.rows) {
    const std::vector<std::string> names{row.column};
    const bool named = std::any_of(
        patterns.begin(), patterns.end(),
        [&](const std::string& pattern) { return !find_matching_columns(pattern, names).empty(); });
    if (named && !file.model->in_memory(row.column) &&
        std::find(wanted.begin(), wanted.end(), row.column) == wanted.end())
      wanted.push_back(row.column);
  }
  if (wanted.empty()) return;
  try {
    file.model->load_columns(wanted, file.label);
  } catch (const std::exception& error) {
    // The conditions then read row by row, and a row whose column cannot be read is matched as
    // text.
    core::error_logger().error("materialize_columns failed for {}: {}", file.label, error.what());
  }
}

FileVerdict decide_file(const SearchPlan& plan, const FileSnapshot& file, PassCounters& counters) {
  ++counters.files;
  if (!plan.groups.empty() && !file.group_passes) return {false, std::nullopt};
  for (const auto& term : plan.file_terms)
    if (!everything_match(file.label, term)) return {false, std::nullopt};

  const std::size_t n = file.row_count;
  if (plan.rest_query.empty()) {
    counters.series += n;
    return {true, std::vector<bool>(n, true)};
  }

  if (plan.has_contents) {
    prefetch_lazy_columns(file, plan.value_terms());
    bool file_matches = false;
    const bool eager = file.model && !file.model->is_lazy();
    std::optional<RowChannelData> shared;
    if (eager) shared.emplace(file.model, std::string());
    for (const auto& row : file.rows) {
      ++counters.series;
      std::optional<RowChannelData> own;
      if (!eager) own.emplace(file.model, row.column);
      if (evaluate_tokens(plan.contents_tokens, row.label, eager ? &*shared : &*own)) {
        file_matches = true;
        break;
      }
    }
    if (!file_matches) return {false, std::nullopt};
    if (plan.name_tokens.empty()) {
      counters.series += n;
      return {true, std::vector<bool>(n, true)};
    }
    std::vector<bool> rows(n);
    for (std::size_t i = 0; i < n; ++i)
      rows[i] = evaluate_tokens(plan.name_tokens, file.rows[i].label);
    counters.series += n;
    return {std::find(rows.begin(), rows.end(), true) != rows.end(), std::move(rows)};
  }

  const auto start = Clock::now();
  std::vector<bool> rows(n);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i)
    any |= (rows[i] = plan.name_query.matches(file.rows[i].label));
  counters.series += n;
  counters.matching_s += seconds_since(start);
  return {any, std::move(rows)};
}

// --- the pass in the sidebar ----------------------------------------------------------------

void apply_file_search(gui::Item& file_area, std::optional<std::string> text) {
  const auto start = Clock::now();
  if (!text) text = bar_text();
  auto& st = state();
  const std::uint64_t generation = ++st.generation;
  st.pending = false;
  st.pending_targets.clear();

  const auto parse_start = Clock::now();
  auto plan = std::make_shared<const SearchPlan>(make_search_plan(*text));
  core::perf_logger().debug(
      fmt::format("Search parse: {:.2f}ms", seconds_since(parse_start) * 1000));

  auto [targets, files] = take_snapshot(file_area, *plan);
  if (!plan->has_contents) {
    const auto loop_start = Clock::now();
    PassCounters counters;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const FileVerdict verdict = decide_file(*plan, files[i], counters);
      const auto configure_start = Clock::now();
      apply_verdict(targets[i], verdict);
      counters.configure_s += seconds_since(configure_start);
    }
    log_iteration(seconds_since(loop_start), counters);
    finish_pass(plan->text, start);
    return;
  }

  // Contents conditions read data: decide on the worker, apply here when still current.
  st.pending = true;
  st.pending_targets = std::move(targets);
  auto shared_files = std::make_shared<const std::vector<FileSnapshot>>(std::move(files));
  search_pool().submit([generation, plan, shared_files, start] {
    const auto loop_start = Clock::now();
    PassCounters counters;
    auto verdicts = std::make_shared<std::vector<FileVerdict>>();
    try {
      for (const auto& file : *shared_files) {
        if (state().generation != generation) return;  // a newer pass took over
        verdicts->push_back(decide_file(*plan, file, counters));
      }
    } catch (const std::exception& error) {
      // The pass ends here; the files decided so far take their verdicts.
      core::error_logger().error("Search pass for '{}' failed: {}", plan->text, error.what());
    }
    const double loop_s = seconds_since(loop_start);
    gui::ui::post(
        [generation, plan, verdicts, counters, loop_s, start] {
          auto& st = state();
          if (st.generation != generation) return;
          st.pending = false;
          const auto targets = std::move(st.pending_targets);
          for (std::size_t i = 0; i < verdicts->size() && i < targets.size(); ++i)
            apply_verdict(targets[i], (*verdicts)[i]);
          log_iteration(loop_s, counters);
          finish_pass(plan->text, start);
        },
        "search_apply");
  });
}

void apply_file_search_global() {
  if (auto area = state().area.lock()) apply_file_search(*area);
}

void apply_file_search_throttled() {
  if (auto& scheduler = state().scheduler) scheduler->search_sync(bar_text());
}

std::shared_ptr<gui::InputText> search_bar() { return state().bar.lock(); }

std::string current_series_query() { return split_search(bar_text()).second; }

bool search_pending() { return state().pending; }

void install_search(const std::shared_ptr<gui::InputText>& bar,
                    const std::shared_ptr<gui::Item>& file_area) {
  auto& st = state();
  st.bar = bar;
  st.area = file_area;
  st.scheduler = std::make_unique<SearchScheduler>(
      [](std::string text) {
        // A pass for a text the bar no longer holds gives way to the newer one.
        if (auto bar = state().bar.lock(); bar && bar->value != text) return;
        if (auto area = state().area.lock()) apply_file_search(*area, std::move(text));
      },
      [](double seconds, std::function<void()> action) {
        gui::ui::post_after(seconds, std::move(action), "search_debounce");
      });
  auto& groups = core::app().services<GroupServices>();
  groups.search_bar = bar;
  groups.run_search = apply_file_search_global;
  bar->hooks.callback.add([](gui::Item&) { apply_file_search_throttled(); });
}

// --- debounce -------------------------------------------------------------------------------

SearchScheduler::SearchScheduler(std::function<void(std::string)> search_function,
                                 StartTimer start_timer, double debounce_delay_ms)
    : search_function_(std::move(search_function)),
      start_timer_(std::move(start_timer)),
      debounce_delay_(debounce_delay_ms / 1000.0) {}

void SearchScheduler::search_sync(std::string search_text) {
  latest_ = search_text;
  const std::uint64_t edit = ++*edits_;
  std::weak_ptr<std::uint64_t> edits = edits_;
  start_timer_(debounce_delay_,
               [edits, edit, run = search_function_, text = std::move(search_text)] {
                 auto latest = edits.lock();
                 if (latest && *latest == edit) run(text);  // a later edit cancelled this timer
               });
}

}  // namespace trazzo::sidebar
