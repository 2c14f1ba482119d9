#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/preferences.hpp"

namespace trazzo::core {

// The four proxy settings, trimmed as they are used.
struct ProxySettings {
  std::string url;  // as typed, blanks removed at both ends; empty = direct connection
  bool auth = false;
  std::string user;
  std::string password;  // exactly as stored
};

// The names of the four proxy settings, in the order they are read.
inline constexpr std::string_view proxy_setting_keys[] = {"proxy_url", "proxy_auth", "proxy_user",
                                                          "proxy_pass"};

// The names of the environment variables that the proxy set-up owns.
inline constexpr std::string_view proxy_environment_variables[] = {"HTTP_PROXY", "HTTPS_PROXY",
                                                                   "http_proxy", "https_proxy"};

// The address probed by the connection test, and the short name of its service.
inline constexpr std::string_view default_probe_url = "https://trazzo.app";
inline constexpr std::string_view probe_service_name = "Trazzo web service";
inline constexpr int default_probe_timeout_s = 10;

// "host:3128" -> "http://host:3128"; an address with "://" anywhere keeps its scheme.
std::string with_scheme(std::string_view address);
// Reads the settings; the empty record when they can't be used.
ProxySettings proxy_settings(const Preferences& prefs);
// The same from the four settings as a mapping (a missing or null one reads as empty or false).
ProxySettings proxy_settings(const Json& settings);
// The address as typed, for display; empty when no proxy is set.
std::string manual_proxy(const Preferences& prefs);
// The proxy address with the credentials of the settings folded in as percent-encoded user
// info when authentication is on; empty for a direct connection. Held in memory only.
std::string effective_proxy_url(const ProxySettings& settings);
// A password typed into the proxy address ("http://user:secret@host:3128") belongs with the
// proxy password, which only the secret store keeps: moves it there in `settings` (the
// settings as a mapping), with the user as proxy_user and authentication on, leaving the
// address without user info. Says whether it moved anything.
bool move_password_out_of_proxy_address(Json& settings);
// A user part without a password ("http://TOKEN@host:3128") is a secret too, kept by the secret
// store: leaves the address in `settings` without its user part and returns the address as
// typed, for the store. Returns nothing, changing nothing, when the address has no user part.
std::optional<std::string> take_user_part_out_of_proxy_address(Json& settings);
// Puts back an address that take_user_part_out_of_proxy_address returned, when `settings` still
// hold that address without its user part.
void restore_proxy_address_user_part(Json& settings, std::string_view typed);
// The address with its password shown as "***", or its whole user part when that holds no
// password (a token).
std::string mask_proxy_url(std::string_view url);
// The address without any user info: what other programs may see.
std::string without_credentials(std::string_view url);

// Applies the proxy settings: probes use the effective address from now on, and the environment
// variables hold that address without credentials (or are removed when there is no proxy), for
// other programs and add-ons. Our own requests never read the environment, so a connection
// test that rewrites it can't disturb them. Logs the masked address. Returns ("http", address) and
// ("https", address), or nothing for a direct connection.
std::vector<std::pair<std::string, std::string>> configure_proxies(
    const Preferences& prefs = preferences());
std::vector<std::pair<std::string, std::string>> configure_proxies(const ProxySettings& settings);

// The effective proxy address applied last (with credentials); empty means direct.
std::string applied_proxy_url();

// One GET of `url` through the applied proxy: "OK - reached <url> (HTTP <status>)", or a line
// that begins "FAILED - <url>: ". Never throws. Raising `stop` ends the request early, as a
// failure.
std::string probe(std::string_view url, int timeout_s = default_probe_timeout_s,
                  std::stop_token stop = {});

// Applies the proxy settings and returns the seven-line connection-test report; `stop` as for
// probe().
std::string build_proxy_report(std::string_view probe_url = default_probe_url,
                               const Preferences& prefs = preferences(), std::stop_token stop = {});
// The same for settings that need not be stored (values being edited).
std::string build_proxy_report(std::string_view probe_url, const ProxySettings& settings,
                               std::stop_token stop = {});

}  // namespace trazzo::core
