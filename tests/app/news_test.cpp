#include "app/news.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/config_file.hpp"
#include "support/temp_home.hpp"

namespace trazzo::app {
namespace {

// Answers every request on 127.0.0.1 with `status` and `body`.
class NewsServer {
 public:
  NewsServer(int status, std::string body) : status_(status), body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
    set_news_url_for_tests("http://127.0.0.1:" + std::to_string(port_) + "/news.txt");
  }
  ~NewsServer() {
    set_news_url_for_tests({});
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string response = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                   "Content-Length: " + std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
      ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int status_;
  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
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
  EXPECT_FALSE(fetch_notification_content());
  set_news_url_for_tests({});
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
  EXPECT_EQ(test::read_file(core::config_path()), "{\n  \"last_push_notification\": \"caf\\u00e9\"\n}");
}

TEST(News, TrimsUnicodeSpaceOnly) {
  EXPECT_EQ(trim_unicode_space("\u3000 a b \u2003\n"), "a b");
  EXPECT_EQ(trim_unicode_space("caf\u00e9"), "caf\u00e9");
  EXPECT_EQ(trim_unicode_space("\xc2\xa0"), "");
}

}  // namespace
}  // namespace trazzo::app
