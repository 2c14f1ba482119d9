#pragma once
// A column's stamps read one after another, one equal to the stamp above it not read again: a
// column of dates writes the same text on every row of a day, a logger's coarse clock the same
// time on a run of rows. The one home of that shortcut, for the CSV block reader (by the file's
// bytes) and the loaders (by a column's text).

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "data/column.hpp"

namespace trazzo::data {

class RepeatedStamps {
 public:
  // What `read(text)` gives, read only where `text` is not the text kept last. The text is
  // kept for the next call where `keep`: the caller holds it in memory that outlives that call
  // (else the one kept before is forgotten). `read` must read a text alike every time.
  template <class Read>
  std::optional<Instant> read(std::string_view text, bool keep, Read&& read) {
    bool otherwise = false;
    return read_either(text, keep, otherwise,
                       [&](std::string_view cell, bool&) { return read(cell); });
  }

  // As `read`, for a read that tells whether it took the column's other way of reading its
  // stamps (`read(text, otherwise)` sets `otherwise`): a text kept gives back what its read told.
  template <class Read>
  std::optional<Instant> read_either(std::string_view text, bool keep, bool& otherwise,
                                     Read&& read) {
    Instant instant;
    if (!read_into(text, keep, otherwise, instant, std::forward<Read>(read))) return std::nullopt;
    return instant;
  }

  // As `read_either`, the instant written to `instant` where the text reads, which it returns.
  // For a reader of millions of stamps: every instant is copied field by field, as the read
  // stored it, since a copy of a whole optional loads it wider than it was stored, and the
  // processor then stalls on every stamp.
  template <class Read>
  bool read_into(std::string_view text, bool keep, bool& otherwise, Instant& instant, Read&& read) {
    if (kept_ && same_as_last(text)) {
      otherwise = otherwise_;
      instant.micros = instant_.micros;
      instant.nanos = instant_.nanos;
      return read_;
    }
    otherwise = false;
    const std::optional<Instant> read_now = read(text, otherwise);
    kept_ = keep;
    last_ = text;
    otherwise_ = otherwise;
    read_ = read_now.has_value();
    if (read_) {
      instant.micros = instant_.micros = read_now->micros;
      instant.nanos = instant_.nanos = read_now->nanos;
    }
    return read_;
  }
  // The next read reads its text whatever text was kept.
  void forget() { kept_ = false; }

 private:
  bool same_as_last(std::string_view text) const {
    if (text.size() != last_.size() || text.empty()) return false;
    // Stamps that differ from row to row mostly differ in their last digits: looked at first.
    if (text.size() >= sizeof(std::uint64_t)) {
      std::uint64_t end = 0;
      std::uint64_t last_end = 0;
      std::memcpy(&end, text.data() + text.size() - sizeof end, sizeof end);
      std::memcpy(&last_end, last_.data() + last_.size() - sizeof end, sizeof end);
      if (end != last_end) return false;
    } else if (text.back() != last_.back()) {
      return false;
    }
    return text == last_;
  }

  bool kept_ = false;
  std::string_view last_;
  bool read_ = false;  // whether the text kept read, as `instant_`
  Instant instant_;
  bool otherwise_ = false;  // of the text kept
};

}  // namespace trazzo::data
