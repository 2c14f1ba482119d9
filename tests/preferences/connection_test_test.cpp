#include "preferences/connection_test.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stop_token>
#include <thread>

#include "core/proxy.hpp"
#include "support/desktop_secret_store.hpp"
#include "support/loopback_http_server.hpp"
#include "support/temp_home.hpp"

namespace trazzo::preferences {
namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    // Requests to the loopback servers must not bypass the proxy.
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
  }
  ~ConnectionTest() override {
    store_.set("proxy_url", "");
    core::configure_proxies(store_);  // leave the process direct
  }

  WorkingCopy edited(const std::string& url, bool auth = false, const std::string& user = "",
                     const std::string& password = "") {
    WorkingCopy copy(store_.as_dict());
    copy.set("proxy_url", url);
    copy.set("proxy_auth", auth);
    copy.set("proxy_user", user);
    copy.set("proxy_pass", password);
    return copy;
  }

  test::TempFolder folder_;
  core::Preferences store_{folder_.path() / "preferences.json", test::desktop_secret_store()};
};

TEST_F(ConnectionTest, StagingPutsTheEditedProxyIntoTheStoresMemoryOnly) {
  ASSERT_FALSE(stage_proxy_settings(edited("proxy.corp:3128", true, "jo", " pw "), store_));
  EXPECT_EQ(store_.get("proxy_url"), "proxy.corp:3128");
  EXPECT_EQ(store_.get("proxy_auth"), true);
  EXPECT_EQ(store_.get("proxy_user"), "jo");
  EXPECT_EQ(store_.get("proxy_pass"), " pw ");
  EXPECT_FALSE(std::filesystem::exists(store_.file()));
}

TEST_F(ConnectionTest, AWrongAddressIsRefusedBeforeAnythingIsStored) {
  const auto problem = stage_proxy_settings(edited("proxy:http", true, "jo", "pw"), store_);
  EXPECT_EQ(problem, "Proxy URL: the port must be a number from 1 to 65535.");
  EXPECT_EQ(store_.get("proxy_url"), "");
  EXPECT_EQ(store_.get("proxy_auth"), false);
}

TEST_F(ConnectionTest, AStoredValueTheUserDidNotTouchIsTestedAsItStands) {
  store_.set("proxy_auth", "yes");  // hand-edited
  WorkingCopy copy(store_.as_dict());
  copy.set("proxy_url", "proxy.corp:3128");
  EXPECT_FALSE(stage_proxy_settings(copy, store_));
  EXPECT_EQ(store_.get("proxy_auth"), "yes");
}

TEST_F(ConnectionTest, OnlyTheLastLineDecides) {
  EXPECT_TRUE(report_passed("Proxy: FAILED.example\n  OK - reached x (HTTP 200)"));
  EXPECT_FALSE(report_passed("Proxy: x\n  FAILED - x: boom"));
  EXPECT_FALSE(report_passed("FAILED"));
}

TEST_F(ConnectionTest, DirectRequestToALoopbackServerPasses) {
  test::LoopbackHttpServer server(500);
  ASSERT_FALSE(stage_proxy_settings(edited(""), store_));
  const auto result = run_connection_test(store_, server.url());
  EXPECT_TRUE(result.passed) << result.report;
  EXPECT_NE(result.report.find("Proxy: (none -- direct connection)"), std::string::npos);
  EXPECT_NE(result.report.find("  OK - reached " + server.url() + " (HTTP 500)"),
            std::string::npos);
}

TEST_F(ConnectionTest, ATestTheServerNeverAnswersEndsAsTheProgramCloses) {
  test::LoopbackHttpServer server(0);  // holds the connection without answering
  ASSERT_FALSE(stage_proxy_settings(edited(""), store_));
  std::stop_source closing;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closing.request_stop();
  });
  const auto result = run_connection_test(store_, server.url(), closing.get_token());
  closer.join();
  EXPECT_FALSE(result.passed);
  EXPECT_NE(result.report.find("  FAILED - " + server.url() +
                               ": Operation was aborted by an application callback: "),
            std::string::npos)
      << result.report;
}

TEST_F(ConnectionTest, AProxyAskingForCredentialsFailsWithoutShowingThePassword) {
  test::LoopbackHttpServer proxy(407);
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  ASSERT_FALSE(stage_proxy_settings(edited(address, true, "alice", "s3cretPW"), store_));
  const auto result = run_connection_test(store_, "http://probe.invalid/");
  EXPECT_FALSE(result.passed);
  EXPECT_NE(result.report.find("Applied: http://alice:***@" + address), std::string::npos)
      << result.report;
  EXPECT_NE(result.report.find("requires authentication (HTTP 407)"), std::string::npos)
      << result.report;
  EXPECT_EQ(result.report.find("s3cretPW"), std::string::npos);
}

TEST_F(ConnectionTest, AProxyThatAnswersPasses) {
  test::LoopbackHttpServer proxy(200);
  ASSERT_FALSE(
      stage_proxy_settings(edited("http://127.0.0.1:" + std::to_string(proxy.port())), store_));
  const auto result = run_connection_test(store_, "http://probe.invalid/");
  EXPECT_TRUE(result.passed) << result.report;
  EXPECT_NE(result.report.find("  OK - reached http://probe.invalid/ (HTTP 200)"),
            std::string::npos);
}

}  // namespace
}  // namespace trazzo::preferences
