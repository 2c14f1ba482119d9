#include "preferences/connection_test.hpp"

#include <algorithm>

#include "core/proxy.hpp"

namespace trazzo::preferences {

namespace {
constexpr std::string_view proxy_keys[] = {"proxy_url", "proxy_auth", "proxy_user", "proxy_pass"};
}  // namespace

std::optional<std::string> stage_proxy_settings(const WorkingCopy& working,
                                                core::Preferences& store) {
  const auto changed = working.changed_keys();
  Json values = Json::object();
  for (const auto key : proxy_keys) {
    const std::string name(key);
    values[name] = working.get(key, store.get(key));
    // Only edits are checked: a stored value is tested as it stands.
    if (std::find(changed.begin(), changed.end(), name) == changed.end()) continue;
    if (auto error = validate_setting(key, values[name], {})) return error->message;
  }
  for (const auto key : proxy_keys) store.set(key, values[std::string(key)]);
  return std::nullopt;
}

bool report_passed(std::string_view report) {
  const auto last_break = report.rfind('\n');
  const auto last_line =
      last_break == std::string_view::npos ? report : report.substr(last_break + 1);
  return last_line.find("FAILED") == std::string_view::npos;
}

ConnectionTestResult run_connection_test(const core::Preferences& store, std::string_view probe_url,
                                         std::stop_token stop) {
  try {
    std::string report = core::build_proxy_report(probe_url, store, stop);
    const bool passed = report_passed(report);
    return {std::move(report), passed};
  } catch (const std::exception& e) {
    return {"FAILED - the connection test could not run: " + std::string(e.what()), false};
  }
}

}  // namespace trazzo::preferences
