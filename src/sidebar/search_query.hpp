#pragma once
// The query language of the sidebar search bar: words that occur in a name, whole-name
// wildcards (`*`, `?`, `[set]`), exact phrases in double quotes, `file:` words, channel-contents
// conditions (`col:>5`, `col:>5@2`, `col:>5@2-7.5`) and the operators space or `&` (AND), `|`
// (OR), `!` (NOT) with `<` and `>` grouping. A query never fails: malformed parts are dropped
// or read as text. The text is typed by the user, so every step is a single bounded scan
// (no regular expressions); queries longer than `max_query_length` are cut.
//
// Everything here is a pure function safe on any thread, except that a channel-contents
// condition reads data through its ChannelData, which may read a lazy file from disk.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/column.hpp"

namespace trazzo::sidebar {

inline constexpr std::size_t max_query_length = 4096;  // bytes of query text looked at

enum class TokenKind { TERM, PHRASE, AND, OR, NOT, GROUP_START, GROUP_END };
std::string_view to_string(TokenKind kind);

struct SearchToken {
  TokenKind kind;
  std::string text;
  bool operator==(const SearchToken&) const = default;
};
using SearchTokens = std::vector<SearchToken>;

// Lower-cases every letter (ICU simple case mapping, code point by code point).
std::string lowercase(std::string_view text);

// Whole-name wildcard match, ignoring letter case, `/` and `\` alike.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The data a channel-contents condition is tested against: a series row's table.
class ChannelData {
 public:
  virtual ~ChannelData() = default;
  // The data column names other than the time column, in natural order; reads no data.
  virtual std::vector<std::string> column_names() const = 0;
  // A whole column, "__index__" being the time axis in seconds. Throws when it is missing or
  // cannot be read.
  virtual data::ColumnPtr column(const std::string& name) const = 0;

  // Data shared by several rows (the rows of an eager file share one table) may remember what
  // a term gave, so that each term is decided once for them all.
  enum class Verdict { no, yes, undecided };
  virtual std::optional<Verdict> known_verdict(std::string_view /*term*/) const {
    return std::nullopt;
  }
  virtual void remember_verdict(std::string_view /*term*/, Verdict /*verdict*/) const {}
};

SearchTokens parse_query(std::string_view query);
// An empty list gives true. `data` tests the channel-contents terms; without it they are text.
bool evaluate_tokens(const SearchTokens& tokens, std::string_view name,
                     const ChannelData* data = nullptr);
bool everything_match(std::string_view name, std::string_view query,
                      const ChannelData* data = nullptr);

// A query prepared once for testing many names (no channel data): the same answers as
// everything_match, without tokenizing and lower-casing the query for every name.
class NameQuery {
 public:
  explicit NameQuery(std::string_view query);
  ~NameQuery();
  NameQuery(NameQuery&&) noexcept;
  NameQuery& operator=(NameQuery&&) noexcept;
  bool matches(std::string_view name) const;

 private:
  struct Prepared;
  std::unique_ptr<Prepared> prepared_;
};

// Whether a term is a channel-contents condition (and not a `file:` word).
bool is_value_term(std::string_view term);
// The column part of a value term without its quotes, trimmed: the text before the first colon.
std::optional<std::string> modifier_column(std::string_view term);
// The names of `columns` that a column pattern names: an exact name alone, else the wildcard
// matches when the pattern holds `*` or `?`, else every name that contains it (case kept).
std::vector<std::string> find_matching_columns(std::string_view pattern,
                                               const std::vector<std::string>& columns);
// Whether the row's data meet one value term. Throws on data access errors (the caller then
// matches the term as text).
bool evaluate_time_series_modifier(std::string_view term, const ChannelData& data);

}  // namespace trazzo::sidebar
