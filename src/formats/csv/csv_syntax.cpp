#include "formats/csv/csv_syntax.hpp"

#include <algorithm>
#include <cstring>

namespace trazzo::formats::csv {

bool row_is_blank(std::string_view data, std::size_t q) {
  return q >= data.size() || data[q] == '\n' ||
         (data[q] == '\r' && (q + 1 == data.size() || data[q + 1] == '\n'));
}

ChunkScan scan_rows(std::string_view data, std::size_t begin, std::size_t end, bool in_quote,
                    bool begin_is_row_start, char quote, std::size_t max_rows) {
  ChunkScan scan;
  scan.starts.reserve(std::min<std::size_t>(max_rows, (end - begin) / 64 + 16));
  auto add = [&](std::size_t q) {
    // A logger that appends to its file may start every line with a byte order mark, which is
    // no part of the line's first field.
    if (data.substr(q, 3) == "\xEF\xBB\xBF") q += 3;
    if (!row_is_blank(data, q)) scan.starts.push_back(q);
  };
  if (begin_is_row_start) add(begin);
  // Windows small enough to stay in cache: a quote-free window outside quotes is searched for
  // line ends only; a window with quotes is walked byte by byte.
  constexpr std::size_t window = 64 * 1024;
  const char* base = data.data();
  bool inside = in_quote;
  for (std::size_t w = begin; w < end && scan.starts.size() < max_rows; w += window) {
    const std::size_t w_end = std::min(end, w + window);
    if (!inside && std::memchr(base + w, quote, w_end - w) == nullptr) {
      const char* p = base + w;
      while (scan.starts.size() < max_rows) {
        const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(base + w_end - p));
        if (!hit) break;
        const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - base) + 1;
        if (q < end) add(q);
        p = base + q;
      }
      continue;
    }
    for (std::size_t i = w; i < w_end && scan.starts.size() < max_rows; ++i) {
      const char c = base[i];
      if (c == quote) {
        inside = !inside;
      } else if (c == '\n' && !inside && i + 1 < end) {
        add(i + 1);
      }
    }
  }
  scan.quote_parity = inside != in_quote;
  return scan;
}

FieldEnd scan_field(std::string_view data, std::size_t pos, char separator, char quote) {
  bool inside = false;
  bool has_quote = false;
  const char* base = data.data();
  const std::size_t size = data.size();
  std::size_t i = pos;
  for (; i < size; ++i) {
    const char c = base[i];
    if (c == quote) {
      inside = !inside;
      has_quote = true;
    } else if (!inside && (c == separator || c == '\n')) {
      break;
    }
  }
  return {i, has_quote};
}

void unquote(std::string_view raw, char quote, std::string& out) {
  out.clear();
  bool inside = false;
  // The text between quote characters is copied a stretch at a time.
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t at = raw.find(quote, i);
    out.append(raw.substr(i, at == std::string_view::npos ? std::string_view::npos : at - i));
    if (at == std::string_view::npos) break;
    if (inside && at + 1 < raw.size() && raw[at + 1] == quote) {
      out.push_back(quote);
      i = at + 2;
    } else {
      inside = !inside;
      i = at + 1;
    }
  }
}

RowFields split_row_views(std::string_view data, std::size_t pos, char separator, char quote,
                          std::size_t& next_row) {
  RowFields row;
  // Room for the fields of most rows at once, not grown a field at a time.
  row.fields.reserve(8);
  std::shared_ptr<std::deque<std::string>> unquoted;
  for (;;) {
    const FieldEnd field = scan_field(data, pos, separator, quote);
    const bool row_ends = field.end >= data.size() || data[field.end] == '\n';
    std::string_view raw = data.substr(pos, field.end - pos);
    if (row_ends && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Most fields hold no quote: their text is the raw bytes. A deque keeps each unquoted text
    // where it was made while more are added.
    if (field.has_quote) {
      if (!unquoted) unquoted = std::make_shared<std::deque<std::string>>();
      unquote(raw, quote, unquoted->emplace_back());
      row.fields.emplace_back(unquoted->back());
    } else {
      row.fields.push_back(raw);
    }
    pos = field.end + 1;
    if (row_ends) break;
  }
  next_row = std::min(pos, data.size());
  row.unquoted = std::move(unquoted);
  return row;
}

std::vector<std::string> split_row(std::string_view data, std::size_t pos, char separator,
                                   char quote, std::size_t& next_row) {
  const RowFields row = split_row_views(data, pos, separator, quote, next_row);
  return {row.fields.begin(), row.fields.end()};
}

}  // namespace trazzo::formats::csv
