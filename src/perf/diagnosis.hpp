#pragma once
// The bottleneck diagnosis: one snapshot turned into a short ranked list of plain-language
// causes, each naming the thing to change. Rules are tested in a fixed order, most frequent
// real cause first, so the first entry is the likeliest explanation.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "perf/snapshot.hpp"

namespace trazzo::perf {

struct Cause {
  std::string severity;  // "warn", "info" or "ok"
  std::string headline;
  std::string detail;
  bool operator==(const Cause&) const = default;
};

// Never empty, at most nine entries, in rule order (not sorted by severity).
std::vector<Cause> diagnose(const Snapshot& s);

// The census labels holding the most points, as "PlotShadedLine x4 (800,000 pts), ...": by
// points, then label, then items, all descending; labels in `exclude` and labels without
// points left out; empty when none is left.
std::string heaviest(const Census& census, const std::vector<std::string_view>& exclude = {},
                     std::size_t limit = 3);

// Number forms of the readout's texts: fixed point rounded to nearest with ties to even, and
// integers with "," between groups of three digits.
std::string fixed(double value, int decimals);
std::string grouped(std::int64_t value);

}  // namespace trazzo::perf
