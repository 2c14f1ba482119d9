#include "preferences/connection_test.hpp"

#include <algorithm>

namespace trazzo::preferences {

ProxyToTest proxy_to_test(const WorkingCopy& working, const core::Preferences& store) {
  const auto changed = working.changed_keys();
  Json values = Json::object();
  for (const auto key : core::proxy_setting_keys) {
    const std::string name(key);
    values[name] = working.get(key, store.get(key));
    // Only edits are checked: a stored value is tested as it stands.
    if (std::find(changed.begin(), changed.end(), name) == changed.end()) continue;
    if (auto error = validate_setting(key, values[name], {})) return {{}, error->message};
  }
  return {core::proxy_settings(values), {}};
}

bool report_passed(std::string_view report) {
  const auto last_break = report.rfind('\n');
  const auto last_line =
      last_break == std::string_view::npos ? report : report.substr(last_break + 1);
  return last_line.find("FAILED") == std::string_view::npos;
}

ConnectionTestResult run_connection_test(const core::ProxySettings& proxy,
                                         std::string_view probe_url, std::stop_token stop) {
  try {
    std::string report = core::build_proxy_report(probe_url, proxy, stop);
    const bool passed = report_passed(report);
    return {std::move(report), passed};
  } catch (const std::exception& e) {
    return {"FAILED - the connection test could not run: " + std::string(e.what()), false};
  }
}

}  // namespace trazzo::preferences
