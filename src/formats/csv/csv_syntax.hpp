#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The byte-level grammar of CSV rows and fields, shared by the row index and the parsers.
namespace trazzo::formats::csv {

// True when the row starting at `q` holds nothing (end of data, LF or CRLF).
bool row_is_blank(std::string_view data, std::size_t q);

struct ChunkScan {
  std::vector<std::uint64_t> starts;
  bool quote_parity = false;  // an odd number of quote characters in the chunk
};

// The starts of the non-blank rows that begin in [begin, end), at most `max_rows`, given
// whether `begin` lies inside quotes and whether a row starts there. A line end counts only
// outside quotes; each quote character toggles the state.
ChunkScan scan_rows(std::string_view data, std::size_t begin, std::size_t end, bool in_quote,
                    bool begin_is_row_start, char quote, std::size_t max_rows);

struct FieldEnd {
  std::size_t end;  // position of the separator or line end that closes the field, or size
  bool has_quote;
};

FieldEnd scan_field(std::string_view data, std::size_t pos, char separator, char quote);

// The text of a raw field: quote characters removed, a doubled quote inside quotes kept once.
void unquote(std::string_view raw, char quote, std::string& out);

// The texts of the fields of the row at `pos` (header rows); `next_row` receives the
// position after the row.
std::vector<std::string> split_row(std::string_view data, std::size_t pos, char separator,
                                   char quote, std::size_t& next_row);

// The same texts as views, for a look at many rows that keeps none of them: of `data` where a
// field holds no quote, else of its unquoted text, held by `unquoted` (shared by copies, none
// where no field holds a quote).
struct RowFields {
  std::vector<std::string_view> fields;
  std::shared_ptr<const std::deque<std::string>> unquoted;
};
RowFields split_row_views(std::string_view data, std::size_t pos, char separator, char quote,
                          std::size_t& next_row);

}  // namespace trazzo::formats::csv
