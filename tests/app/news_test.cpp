#include "app/news.hpp"

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/config_file.hpp"
#include "core/scope_guard.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_http_server.hpp"
#include "support/temp_home.hpp"

namespace trazzo::app {
namespace {

// A loopback server that the news check fetches from while the object lives.
class NewsServer {
 public:
  NewsServer(int status, std::string body) : server_(status, std::move(body)) {
    set_news_url_for_tests(server_.url() + "news.txt");
  }
  ~NewsServer() { set_news_url_for_tests({}); }

 private:
  test::LoopbackHttpServer server_;
};

TEST(News, FetchTrimsTheTextAndRejectsFailures) {
  {
    NewsServer server(200, "\xc2\xa0 Version 0.3 is out.\n\n");
    EXPECT_EQ(fetch_notification_content(), "Version 0.3 is out.");
  }
  {
    NewsServer server(204, "ignored");
    EXPECT_FALSE(fetch_notification_content());
  }
  {
    NewsServer server(200, " \n\t ");
    EXPECT_FALSE(fetch_notification_content());
  }
  {
    NewsServer server(200, std::string(news_max_bytes + 1, 'x'));
    EXPECT_FALSE(fetch_notification_content());
  }
  set_news_url_for_tests("http://127.0.0.1:1/nothing-listens-here");
  const core::AtExit real_url([] { set_news_url_for_tests({}); });
  EXPECT_FALSE(fetch_notification_content());
}

TEST(News, AFetchTheServerNeverAnswersEndsAsTheProgramCloses) {
  NewsServer server(0, "");  // holds the connection without answering
  test::LogCapture news_log{"NOTIFICATION"};
  std::stop_source closing;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closing.request_stop();
  });
  EXPECT_FALSE(fetch_notification_content(closing.get_token()));
  closer.join();
  EXPECT_EQ(news_log.lines(),
            std::vector<std::string>{"debug Failed to fetch notification: Callback aborted"});
}

TEST(News, FirstTextIsRecordedThenOnlyChangesShow) {
  test::TempHome home;
  EXPECT_FALSE(should_show_notification("hello"));  // first launch
  EXPECT_EQ(core::read_config()["last_push_notification"], "hello");
  EXPECT_FALSE(should_show_notification("hello"));
  EXPECT_TRUE(should_show_notification("news"));
  mark_notification_seen("news");
  EXPECT_FALSE(should_show_notification("news"));
  disable_future_notifications();
  EXPECT_FALSE(should_show_notification("more news"));
  const auto config = core::read_config();
  EXPECT_EQ(config["push_notifications_disabled"], true);
  EXPECT_EQ(config["last_push_notification"], "news");
}

TEST(News, AnUnreadableConfigIsReplacedOnTheFirstLaunchPath) {
  test::TempHome home;
  test::write_file(core::config_path(), "{broken");
  EXPECT_FALSE(should_show_notification("caf\u00e9"));
  EXPECT_EQ(test::read_file(core::config_path()),
            "{\n  \"last_push_notification\": \"caf\\u00e9\"\n}");
}

}  // namespace
}  // namespace trazzo::app
