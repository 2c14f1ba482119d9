#include "data/lazy_frame.hpp"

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
  for (const auto& field : dataset_->fields()) schema.fields.emplace_back(field.name, field.column->type());
  return schema;
}

Dataset DatasetLazyFrame::run(const LazyQuery& query) const {
  Dataset rows = dataset_->every_nth(query.every);
  if (query.head) rows = rows.head(*query.head);
  if (!query.columns) return rows;
  std::vector<Field> out;
  for (const auto& expr : *query.columns) {
    ColumnPtr column = rows.column_ptr(expr.name);
    if (expr.cast) column = cast(column, *expr.cast, CastMode::Strict).column;
    out.push_back({expr.name, std::move(column)});
  }
  return Dataset(std::move(out));
}

}  // namespace trazzo::data
