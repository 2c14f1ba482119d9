#pragma once
// The Network panel's connection test, apart from its window: the proxy values being edited
// go into the settings store (memory only), then one request goes out through them and the
// settings layer's report tells how it went.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/preferences.hpp"
#include "preferences/working_copy.hpp"

namespace trazzo::preferences {

inline constexpr std::string_view testing_connection_text = "Testing connection...";

// Checks the edited proxy values of the working copy and puts them into the store (memory only),
// proxy_url, proxy_auth, proxy_user, proxy_pass in this order; the store's own value stands in
// for a key the copy lacks. A value that breaks its rule stops it before anything is stored:
// the message says what is wrong.
std::optional<std::string> stage_proxy_settings(const WorkingCopy& working,
                                                core::Preferences& store);

struct ConnectionTestResult {
  std::string report;
  bool passed = false;
};

// Whether a report says the request got through: its last line holds no "FAILED".
bool report_passed(std::string_view report);

// Applies the store's proxy settings to the process and makes the request (blocks up to the
// request's time-out). A report that can't be built at all comes back as a failed result that
// says why; it never throws. Raising `stop` ends the request early (the program is closing).
ConnectionTestResult run_connection_test(const core::Preferences& store, std::string_view probe_url,
                                         std::stop_token stop = {});

}  // namespace trazzo::preferences
