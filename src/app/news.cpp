#include "app/news.hpp"

#include <mutex>

#include <curl/curl.h>

#include "app/main_window.hpp"
#include "core/background_work.hpp"
#include "core/config_file.hpp"
#include "core/http.hpp"
#include "core/logging.hpp"
#include "core/proxy.hpp"
#include "core/strings.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::app {

namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("NOTIFICATION");
  return log;
}

std::mutex url_mutex;
std::string url_override;

std::string current_url() {
  std::lock_guard lock(url_mutex);
  return url_override.empty() ? std::string(news_url) : url_override;
}

struct Body {
  std::string text;
  bool too_long = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (body.text.size() + n > news_max_bytes) {
    body.too_long = true;
    return 0;  // ends the transfer
  }
  body.text.append(data, n);
  return n;
}

bool truthy(const nlohmann::ordered_json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_null()) return false;
  if (value.is_number()) return value.get<double>() != 0;
  return !value.empty();
}

nlohmann::ordered_json load_config() {
  try {
    return core::read_config();
  } catch (const std::exception& e) {
    logger().error("Failed to load config: {}", e.what());
    return nlohmann::ordered_json::object();
  }
}

void save_value(std::string_view key, const nlohmann::ordered_json& value) {
  try {
    core::write_config_value(key, value);
  } catch (const std::exception& e) {
    logger().error("Failed to save config: {}", e.what());
  }
}

}  // namespace

void set_news_url_for_tests(std::string url) {
  std::lock_guard lock(url_mutex);
  url_override = std::move(url);
}

std::optional<std::string> fetch_notification_content(std::stop_token stop) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    logger().error("Unexpected error fetching notification: the HTTP client could not start");
    return std::nullopt;
  }
  const std::string url = current_url();
  const std::string proxy = core::applied_proxy_url();
  Body body;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY,
                   proxy.c_str());  // empty: direct, never the environment
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, news_timeout_s);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, news_timeout_s);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  core::abort_request_on_stop(curl.get(), stop);
  const CURLcode result = curl_easy_perform(curl.get());
  if (body.too_long) {
    logger().debug("Failed to fetch notification: the news text is longer than {} bytes",
                   news_max_bytes);
    return std::nullopt;
  }
  if (result != CURLE_OK) {
    logger().debug("Failed to fetch notification: {}",
                   error[0] ? error : curl_easy_strerror(result));
    return std::nullopt;
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    logger().debug("Notification fetch returned status {}", status);
    return std::nullopt;
  }
  std::string text(core::trim_unicode(body.text));
  if (text.empty()) {
    logger().debug("Notification content is empty");
    return std::nullopt;
  }
  return text;
}

bool should_show_notification(const std::string& content) {
  const auto config = load_config();
  if (config.contains("push_notifications_disabled") &&
      truthy(config["push_notifications_disabled"])) {
    logger().debug("Push notifications are disabled");
    return false;
  }
  if (!config.contains("last_push_notification")) {
    logger().debug("First launch: marking news as seen without displaying");
    mark_notification_seen(content);
    return false;
  }
  const auto& last = config["last_push_notification"];
  if (last.is_string() && last.get<std::string>() == content) {
    logger().debug("Notification content unchanged");
    return false;
  }
  return true;
}

void mark_notification_seen(const std::string& content) {
  save_value("last_push_notification", content);
}

void disable_future_notifications() { save_value("push_notifications_disabled", true); }

void show_notification_window(const std::string& content, float dpi) {
  auto* context = main_window().context;
  if (!context) return;
  auto window = context->viewport().root().add<gui::Window>("Trazzo News");
  window->set_size({300 * dpi, 200 * dpi});
  window->no_collapse = false;
  auto text = window->add<gui::InputText>("##news");
  text->multiline = true;
  text->value = content;
  text->size = {-1, 200 * dpi - 60 * dpi - 30};
  auto row = window->add<gui::SameLine>();
  auto close = row->add<gui::Button>("Close");
  close->size = {100, 0};
  auto never = row->add<gui::Checkbox>("Don't show future news");
  std::weak_ptr<gui::Checkbox> weak_never = never;
  std::weak_ptr<gui::Window> weak_window = window;
  close->hooks.callback.add([content, weak_never, weak_window](gui::Item&) {
    mark_notification_seen(content);
    if (auto n = weak_never.lock(); n && n->value) {
      disable_future_notifications();
      logger().info("Future push notifications disabled by user");
    }
    if (auto w = weak_window.lock()) w->set_show(false);
  });
}

void check_push_notifications_background() {
  core::background_work().start("push_notifications", [](std::stop_token stop) {
    logger().debug("Checking for push notifications...");
    const auto content = fetch_notification_content(stop);
    if (!content) {
      logger().debug("No notification content to display");
      return;
    }
    if (!should_show_notification(*content)) {
      logger().debug("Notification should not be shown");
      return;
    }
    gui::ui::post(
        [content = *content] {
          auto* context = main_window().context;
          show_notification_window(content, context ? context->viewport().dpi() : 1.0f);
          gui::ui::wake();
          logger().info("Push notification displayed");
        },
        "news_window");
  });
}

}  // namespace trazzo::app
