#include "core/proxy.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/http.hpp"
#include "core/logging.hpp"
#include "core/strings.hpp"

namespace trazzo::core {
namespace {

const Logger& logger() {
  static const Logger instance = get_logger("DEBUG");
  return instance;
}

// An address split the way URL libraries do: scheme://userinfo@host:port/path?query#fragment.
struct UrlParts {
  std::string scheme;
  std::optional<std::string> userinfo;
  std::string hostinfo;  // host and port as written
  std::string path, query, fragment;
  std::string host;                 // lower case, an IPv6 literal inside its brackets
  std::optional<std::string> port;  // decimal 0..65535
  bool port_valid = true;
};

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  if (const auto colon = url.find(':');
      colon != std::string_view::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(url[0])) &&
      std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    parts.scheme = to_lower(url.substr(0, colon));
    url.remove_prefix(colon + 1);
  }
  std::string_view netloc;
  if (url.starts_with("//")) {
    url.remove_prefix(2);
    const auto end = std::min(url.find_first_of("/?#"), url.size());
    netloc = url.substr(0, end);
    url.remove_prefix(end);
  }
  if (const auto hash = url.find('#'); hash != std::string_view::npos) {
    parts.fragment = url.substr(hash + 1);
    url = url.substr(0, hash);
  }
  if (const auto question = url.find('?'); question != std::string_view::npos) {
    parts.query = url.substr(question + 1);
    url = url.substr(0, question);
  }
  parts.path = url;

  if (const auto at = netloc.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = std::string(netloc.substr(0, at));
    netloc.remove_prefix(at + 1);
  }
  parts.hostinfo = netloc;
  std::string_view host = netloc, port;
  if (netloc.starts_with('[')) {
    const auto close = netloc.find(']');
    host = netloc.substr(0, close == std::string_view::npos ? netloc.size() : close + 1);
    const auto rest = netloc.substr(host.size());
    if (rest.starts_with(':')) port = rest.substr(1);
  } else if (const auto colon = netloc.rfind(':'); colon != std::string_view::npos) {
    host = netloc.substr(0, colon);
    port = netloc.substr(colon + 1);
  }
  parts.host = to_lower(host);
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    parts.port_valid = ec == std::errc() && end == port.data() + port.size() && value <= 65535;
    parts.port = std::string(port);
  }
  return parts;
}

// host[:port] lower-cased, or the host part as written when its port can't be read.
std::string host_part(const UrlParts& parts) {
  if (!parts.port_valid) return parts.hostinfo;
  return parts.port ? parts.host + ":" + *parts.port : parts.host;
}

// The address with `userinfo` (none when empty) in front of the host.
std::string rebuild(const UrlParts& parts, const std::string& userinfo) {
  std::string url = parts.scheme + "://" + (userinfo.empty() ? "" : userinfo + "@") +
                    host_part(parts) + parts.path;
  if (!parts.query.empty()) url += "?" + parts.query;
  if (!parts.fragment.empty()) url += "#" + parts.fragment;
  return url;
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Json setting(const Json& settings, std::string_view key) {
  const auto it = settings.find(key);
  return it == settings.end() ? Json() : *it;
}

std::string text_setting(const Json& settings, std::string_view key) {
  const Json value = setting(settings, key);
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  throw std::invalid_argument("not a text");
}

bool truth_setting(const Json& settings, std::string_view key) {
  const Json value = setting(settings, key);
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return false;
}

void set_environment(std::string_view name, const std::string* value) {
  const std::string key(name);
#ifdef _WIN32
  _putenv_s(key.c_str(), value ? value->c_str() : "");
#else
  if (value)
    ::setenv(key.c_str(), value->c_str(), 1);
  else
    ::unsetenv(key.c_str());
#endif
}

std::mutex applied_mutex;
std::string& applied() {
  static std::string address;
  return address;
}

}  // namespace

std::string with_scheme(std::string_view address) {
  const auto trimmed = trim(address);
  if (trimmed.empty() || trimmed.find("://") != std::string_view::npos) return std::string(trimmed);
  return "http://" + std::string(trimmed);
}

ProxySettings proxy_settings(const Json& settings) {
  try {
    ProxySettings s;
    s.url = trim(text_setting(settings, "proxy_url"));
    s.auth = truth_setting(settings, "proxy_auth");
    s.user = trim(text_setting(settings, "proxy_user"));
    s.password = text_setting(settings, "proxy_pass");
    return s;
  } catch (...) {
    return {};
  }
}

ProxySettings proxy_settings(const Preferences& prefs) {
  Json settings = Json::object();
  for (const auto key : proxy_setting_keys) settings[std::string(key)] = prefs.get(key);
  return proxy_settings(settings);
}

std::string manual_proxy(const Preferences& prefs) { return proxy_settings(prefs).url; }

std::string effective_proxy_url(const ProxySettings& settings) {
  if (settings.url.empty()) return {};
  const std::string address = with_scheme(settings.url);
  if (!settings.auth || settings.user.empty()) return address;
  std::string userinfo = percent_encode(settings.user);
  if (!settings.password.empty()) userinfo += ":" + percent_encode(settings.password);
  return rebuild(split_url(address), userinfo);
}

bool move_password_out_of_proxy_address(Json& settings) {
  const auto it = settings.find("proxy_url");
  if (it == settings.end() || !it->is_string()) return false;
  const std::string typed(trim(it->get<std::string>()));
  if (typed.empty()) return false;
  const UrlParts parts = split_url(with_scheme(typed));
  if (!parts.userinfo) return false;
  const auto colon = parts.userinfo->find(':');
  if (colon == std::string::npos) return false;
  settings["proxy_url"] = rebuild(parts, "");
  settings["proxy_user"] = percent_decode(parts.userinfo->substr(0, colon));
  settings[std::string(proxy_password_key)] = percent_decode(parts.userinfo->substr(colon + 1));
  settings["proxy_auth"] = true;
  return true;
}

std::optional<std::string> take_user_part_out_of_proxy_address(Json& settings) {
  const auto it = settings.find("proxy_url");
  if (it == settings.end() || !it->is_string()) return std::nullopt;
  const std::string typed(trim(it->get<std::string>()));
  if (typed.empty()) return std::nullopt;
  const UrlParts parts = split_url(with_scheme(typed));
  if (!parts.userinfo) return std::nullopt;
  *it = rebuild(parts, "");
  return typed;
}

void restore_proxy_address_user_part(Json& settings, std::string_view typed) {
  const auto it = settings.find("proxy_url");
  if (it == settings.end() || !it->is_string()) return;
  const UrlParts parts = split_url(with_scheme(typed));
  // A secret kept for another address is not attached to this one.
  if (parts.userinfo && it->get_ref<const std::string&>() == rebuild(parts, ""))
    *it = std::string(typed);
}

std::string mask_proxy_url(std::string_view url) {
  const UrlParts parts = split_url(url);
  if (!parts.userinfo) return std::string(url);
  // A user part without a password is a token: hidden whole.
  const auto colon = parts.userinfo->find(':');
  if (colon == std::string::npos) return rebuild(parts, "***");
  return rebuild(parts, parts.userinfo->substr(0, colon) + ":***");
}

std::string without_credentials(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto netloc_start = scheme_end + 3;
  const auto netloc_end = std::min(url.find_first_of("/?#", netloc_start), url.size());
  const auto at = url.substr(netloc_start, netloc_end - netloc_start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, netloc_start)) + std::string(url.substr(netloc_start + at + 1));
}

std::vector<std::pair<std::string, std::string>> configure_proxies(const Preferences& prefs) {
  return configure_proxies(proxy_settings(prefs));
}

std::vector<std::pair<std::string, std::string>> configure_proxies(const ProxySettings& settings) {
  const std::string address = effective_proxy_url(settings);
  std::lock_guard lock(applied_mutex);
  applied() = address;
  if (address.empty()) {
    for (const auto name : proxy_environment_variables) set_environment(name, nullptr);
    logger().info("No proxy configured; using direct connection");
    return {};
  }
  // Other programs and add-ons see the proxy, never its credentials.
  const std::string visible = without_credentials(address);
  for (const auto name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"})
    set_environment(name, &visible);
  logger().info("Using proxy: {}", mask_proxy_url(address));
  return {{"http", address}, {"https", address}};
}

std::string applied_proxy_url() {
  std::lock_guard lock(applied_mutex);
  return applied();
}

std::string probe(std::string_view url, int timeout_s, std::stop_token stop) {
  const std::string target(url);
  try {
    const auto outcome = http_get(url, applied_proxy_url(), timeout_s, stop);
    const auto auth_required = [&] {
      return "FAILED - " + target +
             ": reached the proxy but it requires authentication (HTTP 407). Turn on "
             "Authentication and enter a "
             "username and password.";
    };
    if (const auto* status = std::get_if<HttpStatus>(&outcome)) {
      if (status->code == 407) return auth_required();
      return "OK - reached " + target + " (HTTP " + std::to_string(status->code) + ")";
    }
    const auto& failure = std::get<HttpFailure>(outcome);
    if (failure.connect_code == 407) return auth_required();
    return "FAILED - " + target + ": " + failure.kind + ": " + failure.message;
  } catch (const std::exception& e) {
    return "FAILED - " + target + ": error: " + e.what();
  }
}

std::string build_proxy_report(std::string_view probe_url, const Preferences& prefs,
                               std::stop_token stop) {
  return build_proxy_report(probe_url, proxy_settings(prefs), std::move(stop));
}

std::string build_proxy_report(std::string_view probe_url, const ProxySettings& settings,
                               std::stop_token stop) {
  const auto applied_map = configure_proxies(settings);
  const std::string& typed = settings.url;
  std::string shown = typed;
  if (!typed.empty()) {
    // A password inside the typed address is never shown.
    const bool had_scheme = typed.find("://") != std::string::npos;
    const std::string masked = mask_proxy_url(with_scheme(typed));
    if (masked != with_scheme(typed))
      shown = had_scheme ? masked : masked.substr(masked.find("://") + 3);
  }
  std::string report = "=== Trazzo connection test ===\n\n";
  report += "Proxy: " + (typed.empty() ? std::string("(none -- direct connection)") : shown) + "\n";
  report +=
      "Applied: " +
      (applied_map.empty() ? std::string("(direct)") : mask_proxy_url(applied_map.front().second)) +
      "\n";
  report += "\n";
  report += "Live connection test to " + std::string(probe_service_name) + " (" +
            std::string(probe_url) + "):\n";
  report += "  " + probe(probe_url, default_probe_timeout_s, stop);
  return report;
}

}  // namespace trazzo::core
