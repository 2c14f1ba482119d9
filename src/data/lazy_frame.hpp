#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/cast.hpp"
#include "data/dataset.hpp"

namespace trazzo::data {

// A column named for a lazy read, optionally converted (col(name).cast(type)); a non-strict
// conversion turns values that do not convert into nulls.
struct ColumnExpr {
  std::string name;
  std::optional<DataType> cast;
  CastMode mode = CastMode::Strict;
};

inline ColumnExpr col(std::string name, std::optional<DataType> cast = std::nullopt) {
  return {std::move(name), cast};
}

struct Schema {
  std::vector<std::pair<std::string, DataType>> fields;

  std::vector<std::string> names() const;
  // Throws ColumnNotFound.
  DataType type_of(std::string_view name) const;
};

// What a lazy read asks for: columns (all when empty), then every `every`-th row, then the
// first `head` rows of that.
struct LazyQuery {
  std::optional<std::vector<ColumnExpr>> columns;
  std::size_t every = 1;
  std::optional<std::size_t> head;
};

class LazySelection;

// A table over a whole dataset that is read on demand. Its first column is the time column
// in its stored form. Implementations are safe to read from several threads at once and
// never change once published.
class LazyFrameLike : public std::enable_shared_from_this<LazyFrameLike> {
 public:
  virtual ~LazyFrameLike() = default;

  virtual Schema collect_schema() const = 0;
  // Runs one query. A column the schema lacks throws ColumnNotFound; a read failure or a
  // value that does not convert throws an error that describes it.
  virtual Dataset run(const LazyQuery& query) const = 0;

  // The whole dataset, every column in schema order.
  Dataset collect() const { return run({}); }
  LazySelection select(std::vector<ColumnExpr> columns) const;
  LazySelection select(ColumnExpr column) const;
  LazySelection gather_every(std::size_t n) const;
  LazySelection head(std::size_t n) const;

  // New tables over this one, which stays as it is: a column held in memory (one value per
  // row) added at the end or put in place of the column of the same name; a column left out;
  // columns renamed by an old-to-new map. They read this table's columns as seconds where it
  // does (SecondsReading). Throw ColumnNotFound for a name the schema lacks and
  // std::invalid_argument when names would collide.
  std::shared_ptr<const LazyFrameLike> with_column(std::string name, ColumnPtr column) const;
  std::shared_ptr<const LazyFrameLike> drop(std::string_view name) const;
  std::shared_ptr<const LazyFrameLike> rename(
      const std::map<std::string, std::string>& old_to_new) const;
};

using LazyFramePtr = std::shared_ptr<const LazyFrameLike>;

// A lazy table that turns date-time columns into seconds as it reads them, so that memory never
// holds both forms of a column.
class SecondsReading {
 public:
  virtual ~SecondsReading() = default;
  // Whether `read` turns the named date-time column into seconds.
  virtual bool reads_as_seconds(std::string_view column) const = 0;
  // As LazyFrameLike::run; the columns whose entry in `seconds_since` (parallel to the query's
  // columns) is set, all of them read as seconds, come as Float64 seconds since that instant,
  // null rows null.
  virtual Dataset read(const LazyQuery& query,
                       const std::vector<std::optional<Instant>>& seconds_since) const = 0;
};

// A lazy table that reads columns of every row a window of rows at a time in one pass over its
// file, so that memory holds one window however large the file.
class WindowedReading {
 public:
  virtual ~WindowedReading() = default;
  // Hands `take` the named columns, as LazyFrameLike::run reads them, of each window of rows in
  // turn: every row once, in order.
  virtual void read_windows(const std::vector<ColumnExpr>& columns,
                            const std::function<void(const Dataset& window)>& take) const = 0;
  // The rows every read gives, where each gives them all and they are known without a read;
  // none where a read may leave rows out (a row whose cells it cannot read).
  virtual std::optional<std::size_t> rows_of_every_read() const = 0;
};

// A deferred read: refined by head and gather_every, read by collect. Keeps its frame alive.
class LazySelection {
 public:
  LazySelection(LazyFramePtr frame, LazyQuery query)
      : frame_(std::move(frame)), query_(std::move(query)) {}

  LazySelection head(std::size_t n) const;
  LazySelection gather_every(std::size_t n) const;
  Dataset collect() const { return frame_->run(query_); }
  const LazyQuery& query() const { return query_; }

 private:
  LazyFramePtr frame_;
  LazyQuery query_;
};

// A LazyFrameLike over a dataset already in memory.
class DatasetLazyFrame final : public LazyFrameLike {
 public:
  explicit DatasetLazyFrame(DatasetPtr dataset) : dataset_(std::move(dataset)) {}

  Schema collect_schema() const override;
  Dataset run(const LazyQuery& query) const override;

 private:
  DatasetPtr dataset_;
};

}  // namespace trazzo::data
