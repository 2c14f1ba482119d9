#pragma once
// The Network panel's connection test, apart from its window: one request goes out through the
// proxy values being edited, and the settings layer's report tells how it went. The test puts
// nothing into the settings store: what the user typed is kept only by Apply.

#include <stop_token>
#include <string>
#include <string_view>

#include "core/preferences.hpp"
#include "core/proxy.hpp"
#include "preferences/working_copy.hpp"

namespace trazzo::preferences {

inline constexpr std::string_view testing_connection_text = "Testing connection...";

// The proxy values to test: the working copy's, the store's own standing in for a key the copy
// lacks; or, when an edited value breaks its rule, what is wrong with it.
struct ProxyToTest {
  core::ProxySettings settings;
  std::string problem;  // empty when the values can be tested
};
ProxyToTest proxy_to_test(const WorkingCopy& working, const core::Preferences& store);

struct ConnectionTestResult {
  std::string report;
  bool passed = false;
};

// Whether a report says the request got through: its last line holds no "FAILED".
bool report_passed(std::string_view report);

// Applies the proxy settings to the process (where the program's later requests go through them
// until the next start) and makes the request (blocks up to the request's time-out). A report
// that can't be built at all comes back as a failed result that says why; it never throws.
// Raising `stop` ends the request early (the program is closing).
ConnectionTestResult run_connection_test(const core::ProxySettings& proxy,
                                         std::string_view probe_url, std::stop_token stop = {});

}  // namespace trazzo::preferences
