#pragma once
// Start-up news: once per start the news text is fetched in the background and shown in the
// "Trazzo News" window when it differs from the last text the user dismissed. The first text
// a user ever gets is recorded as seen without being shown; a checkbox switches news off.
// State lives in ~/.trazzo/config.json.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace trazzo::app {

inline constexpr std::string_view news_url = "https://trazzo.app/news.txt";
inline constexpr long news_timeout_s = 10;
// The largest news text accepted; a longer body counts as a failed fetch.
inline constexpr std::size_t news_max_bytes = 64 * 1024;

// Tests point the fetch at a loopback server; an empty url restores the real one.
void set_news_url_for_tests(std::string url);

// The trimmed text of one GET with certificate checks through the applied proxy, or none
// (failures are logged at debug level). Raising `stop` (the program is closing) ends it early.
std::optional<std::string> fetch_notification_content(std::stop_token stop = {});
// Whether to show `content`; on a first launch it is recorded as seen instead.
bool should_show_notification(const std::string& content);
void mark_notification_seen(const std::string& content);
void disable_future_notifications();

// UI thread: the "Trazzo News" window with its Close button and "Don't show future news".
void show_notification_window(const std::string& content, float dpi);
// Starts the news thread, as the program's background work, and returns at once.
void check_push_notifications_background();

}  // namespace trazzo::app
