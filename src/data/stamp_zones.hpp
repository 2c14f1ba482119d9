#pragma once
// How the stamps read of a column of date-time text write their zone: the one count of it, for
// the CSV block reader (cell by cell as the file is read) and the loaders (by a column's text).

#include <cstddef>
#include <string>
#include <string_view>

namespace trazzo::data {

// The stamps a read of a column read, by whether their text writes a zone: the column is zoned
// where one does, and those that write none were read as UTC (the first of them named).
struct StampZones {
  std::size_t zoned = 0;
  std::size_t unzoned = 0;
  std::size_t first_unzoned_row = 0;  // its data row, from 0
  std::string first_unzoned_text;

  // The stamp `text` of data row `row`, read, which writes its zone or not.
  void count(bool writes_zone, std::string_view text, std::size_t row) {
    if (writes_zone) {
      ++zoned;
    } else if (unzoned++ == 0) {
      first_unzoned_row = row;
      first_unzoned_text = text;
    }
  }
  // Counts those of later rows too.
  void add(const StampZones& later) {
    zoned += later.zoned;
    if (unzoned == 0 && later.unzoned > 0) {
      first_unzoned_row = later.first_unzoned_row;
      first_unzoned_text = later.first_unzoned_text;
    }
    unzoned += later.unzoned;
  }
};

}  // namespace trazzo::data
