#include "data/lazy_frame.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "data/cast.hpp"

namespace trazzo::data {

std::vector<std::string> Schema::names() const {
  std::vector<std::string> out;
  out.reserve(fields.size());
  for (const auto& field : fields) out.push_back(field.first);
  return out;
}

DataType Schema::type_of(std::string_view name) const {
  for (const auto& [field_name, type] : fields) {
    if (field_name == name) return type;
  }
  throw ColumnNotFound(name);
}

LazySelection LazyFrameLike::select(std::vector<ColumnExpr> columns) const {
  LazyQuery query;
  query.columns = std::move(columns);
  return {shared_from_this(), std::move(query)};
}

LazySelection LazyFrameLike::select(ColumnExpr column) const {
  return select(std::vector<ColumnExpr>{std::move(column)});
}

LazySelection LazyFrameLike::gather_every(std::size_t n) const {
  return LazySelection(shared_from_this(), {}).gather_every(n);
}

LazySelection LazyFrameLike::head(std::size_t n) const {
  return LazySelection(shared_from_this(), {}).head(n);
}

LazySelection LazySelection::head(std::size_t n) const {
  LazyQuery query = query_;
  query.head = query.head ? std::min(*query.head, n) : n;
  return {frame_, std::move(query)};
}

LazySelection LazySelection::gather_every(std::size_t n) const {
  if (n == 0) throw std::invalid_argument("gather_every needs a step of at least 1");
  LazyQuery query = query_;
  query.every *= n;
  // Every n-th of the first h rows are the first ceil(h / n) of every n-th row.
  if (query.head) query.head = (*query.head + n - 1) / n;
  return {frame_, std::move(query)};
}

Schema DatasetLazyFrame::collect_schema() const {
  Schema schema;
  for (const auto& field : dataset_->fields())
    schema.fields.emplace_back(field.name, field.column->type());
  return schema;
}

Dataset DatasetLazyFrame::run(const LazyQuery& query) const {
  Dataset rows = dataset_->every_nth(query.every);
  if (query.head) rows = rows.head(*query.head);
  if (!query.columns) return rows;
  std::vector<Field> out;
  for (const auto& expr : *query.columns) {
    ColumnPtr column = rows.column_ptr(expr.name);
    if (expr.cast) column = cast(column, *expr.cast, expr.mode).column;
    out.push_back({expr.name, std::move(column)});
  }
  return Dataset(std::move(out));
}

namespace {

// A lazy table that renames, drops or adds columns in memory over another lazy table. The base
// table's columns read as seconds where it reads them so; a column in memory is read as it is.
class OverlayLazyFrame final : public LazyFrameLike, public SecondsReading {
 public:
  // Either a column of the base table, by its name there, or a column held in memory.
  struct Entry {
    std::string name;
    std::string base_name;
    ColumnPtr column;
  };

  OverlayLazyFrame(LazyFramePtr base, std::vector<Entry> entries)
      : base_(std::move(base)), entries_(std::move(entries)) {
    std::set<std::string_view> seen;
    for (const auto& entry : entries_) {
      if (!seen.insert(entry.name).second)
        throw std::invalid_argument("column name \"" + entry.name + "\" appears twice");
    }
  }

  static std::pair<LazyFramePtr, std::vector<Entry>> unwrap(const LazyFrameLike& frame,
                                                            LazyFramePtr self) {
    if (const auto* overlay = dynamic_cast<const OverlayLazyFrame*>(&frame))
      return {overlay->base_, overlay->entries_};
    std::vector<Entry> entries;
    for (auto& name : frame.collect_schema().names()) entries.push_back({name, name, nullptr});
    return {std::move(self), std::move(entries)};
  }

  Schema collect_schema() const override {
    const Schema base = base_->collect_schema();
    Schema schema;
    for (const auto& entry : entries_) {
      schema.fields.emplace_back(
          entry.name, entry.column ? entry.column->type() : base.type_of(entry.base_name));
    }
    return schema;
  }

  Dataset run(const LazyQuery& query) const override { return read(query, {}); }

  bool reads_as_seconds(std::string_view column) const override {
    const auto* base = dynamic_cast<const SecondsReading*>(base_.get());
    const Entry* entry = find_entry(column);
    return base && entry && !entry->column && base->reads_as_seconds(entry->base_name);
  }

  Dataset read(const LazyQuery& query,
               const std::vector<std::optional<Instant>>& seconds_since) const override {
    std::vector<ColumnExpr> wanted;
    if (query.columns) {
      wanted = *query.columns;
    } else {
      for (const auto& entry : entries_) wanted.push_back({entry.name, std::nullopt});
    }
    LazyQuery base_query{std::vector<ColumnExpr>{}, query.every, query.head};
    std::vector<std::optional<Instant>> base_seconds;
    std::vector<const Entry*> chosen;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const ColumnExpr& expr = wanted[i];
      const Entry& entry = find(expr.name);
      chosen.push_back(&entry);
      if (entry.column) continue;
      base_query.columns->push_back({entry.base_name, expr.cast, expr.mode});
      base_seconds.push_back(i < seconds_since.size() ? seconds_since[i] : std::nullopt);
    }
    const auto* base_in_seconds = dynamic_cast<const SecondsReading*>(base_.get());
    Dataset from_base;
    if (!base_query.columns->empty())
      from_base = base_in_seconds ? base_in_seconds->read(base_query, base_seconds)
                                  : base_->run(base_query);
    std::vector<Field> out;
    std::size_t next_base = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const Entry& entry = *chosen[i];
      ColumnPtr column;
      if (entry.column) {
        // Every row is the column itself, not a copy of it.
        const bool every_row =
            query.every == 1 && query.head.value_or(entry.column->size()) >= entry.column->size();
        column = every_row ? entry.column
                           : entry.column->slice(0, query.head.value_or(entry.column->size()),
                                                 query.every);
        if (wanted[i].cast) column = cast(column, *wanted[i].cast, wanted[i].mode).column;
      } else {
        column = from_base.fields()[next_base++].column;
      }
      out.push_back({entry.name, std::move(column)});
    }
    return Dataset(std::move(out));
  }

 private:
  const Entry* find_entry(std::string_view name) const {
    for (const auto& entry : entries_) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
  const Entry& find(std::string_view name) const {
    if (const Entry* entry = find_entry(name)) return *entry;
    throw ColumnNotFound(name);
  }

  LazyFramePtr base_;
  std::vector<Entry> entries_;
};

}  // namespace

LazyFramePtr LazyFrameLike::with_column(std::string name, ColumnPtr column) const {
  auto [base, entries] = OverlayLazyFrame::unwrap(*this, shared_from_this());
  auto same =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
  if (same != entries.end()) {
    same->column = std::move(column);
  } else {
    entries.push_back({std::move(name), {}, std::move(column)});
  }
  return std::make_shared<OverlayLazyFrame>(std::move(base), std::move(entries));
}

LazyFramePtr LazyFrameLike::drop(std::string_view name) const {
  auto [base, entries] = OverlayLazyFrame::unwrap(*this, shared_from_this());
  auto it =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
  if (it == entries.end()) throw ColumnNotFound(name);
  entries.erase(it);
  return std::make_shared<OverlayLazyFrame>(std::move(base), std::move(entries));
}

LazyFramePtr LazyFrameLike::rename(const std::map<std::string, std::string>& old_to_new) const {
  auto [base, entries] = OverlayLazyFrame::unwrap(*this, shared_from_this());
  for (const auto& names : old_to_new) {
    const std::string& old_name =
        names.first;  // a plain name: clang 14 lambdas cannot capture a binding
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const auto& e) { return e.name == old_name; })) {
      throw ColumnNotFound(old_name);
    }
  }
  for (auto& entry : entries) {
    if (auto it = old_to_new.find(entry.name); it != old_to_new.end()) entry.name = it->second;
  }
  return std::make_shared<OverlayLazyFrame>(std::move(base), std::move(entries));
}

}  // namespace trazzo::data
