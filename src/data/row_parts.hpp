#pragma once
// The parts of a column cut at rows, each read its own way (two exports appended, their dates in
// two orders): which part holds a row, and where the next part starts. The one home of that walk,
// for the CSV block reader and the loaders alike.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>

namespace trazzo::data {

// A walk over parts of `Part`, each with its `first_row`: a part holds the rows from its first
// up to the next part's first, the first part from row 0, the last up to the column's end. Rows
// asked for in order find their part without a search; a row outside the part at hand (the next
// part's, or a window read out of order) is looked for among them all.
template <class Part>
class RowPartCursor {
 public:
  // `parts` in order of rows, one at least, outliving the cursor; `rows` the column's size,
  // where the caller knows it.
  explicit RowPartCursor(std::span<const Part> parts,
                         std::size_t rows = std::numeric_limits<std::size_t>::max())
      : parts_(parts), rows_(rows) {
    end_ = parts_.size() > 1 ? parts_[1].first_row : rows_;
  }

  // Moves to the part that holds `row`: whether it is another than the part at hand, the first
  // before any move.
  bool move_to(std::size_t row) {
    if (row >= begin_ && row < end_) return false;
    const auto after =
        std::upper_bound(parts_.begin(), parts_.end(), row,
                         [](std::size_t r, const Part& part) { return r < part.first_row; });
    const auto at = static_cast<std::size_t>(std::prev(after) - parts_.begin());
    begin_ = parts_[at].first_row;
    end_ = after == parts_.end() ? rows_ : after->first_row;
    const bool moved = at != at_;
    at_ = at;
    return moved;
  }

  // The part at hand, and its place among the parts.
  const Part& part() const { return parts_[at_]; }
  std::size_t index() const { return at_; }
  // Where the rows of the part after it start: the column's size past the last part.
  std::size_t next_start() const { return end_; }

 private:
  std::span<const Part> parts_;
  std::size_t rows_;
  std::size_t at_ = 0;
  std::size_t begin_ = 0, end_ = 0;  // the rows of the part at hand
};

}  // namespace trazzo::data
