// The trace of a piece of work reads back as trace-event JSON whatever its spans are named.

#include "core/span_trace.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace trazzo::core::span_trace {
namespace {

TEST(SpanTrace, SpansNamedByWhatTheyRunReadBackWithTheirNames) {
  // UI-queue entries are named after items, whose labels a user or a file chooses.
  const std::string names[] = {"frame", "release:\"S1\" \\ C:\\data", "tab\tnew\nline",
                               "bad \xff byte"};
  start();
  const auto origin = Clock::now();
  for (const std::string& name : names) record(name.c_str(), origin, origin);
  const auto events = nlohmann::json::parse(to_json(stop(), origin))["traceEvents"];
  ASSERT_EQ(events.size(), std::size(names));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(events[i]["name"], names[i]);
  EXPECT_TRUE(events[3]["name"].get<std::string>().starts_with("bad "));
}

}  // namespace
}  // namespace trazzo::core::span_trace
