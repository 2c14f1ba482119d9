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

// The test goes through the values on screen and puts none of them into the store, so that
// no later save writes what the user typed and did not apply.
TEST_F(ConnectionTest, TheEditedProxyIsTestedAndTheStoreKeepsItsOwn) {
  const ProxyToTest proxy = proxy_to_test(edited("proxy.corp:3128", true, "jo", " pw "), store_);
  EXPECT_EQ(proxy.problem, "");
  EXPECT_EQ(proxy.settings.url, "proxy.corp:3128");
  EXPECT_TRUE(proxy.settings.auth);
  EXPECT_EQ(proxy.settings.user, "jo");
  EXPECT_EQ(proxy.settings.password, " pw ");
  EXPECT_EQ(store_.as_dict(), core::builtin_defaults());
  EXPECT_FALSE(std::filesystem::exists(store_.file()));
}

TEST_F(ConnectionTest, AWrongAddressIsRefusedBeforeAnythingIsTested) {
  const auto proxy = proxy_to_test(edited("proxy:http", true, "jo", "pw"), store_);
  EXPECT_EQ(proxy.problem, "Proxy URL: the port must be a number from 1 to 65535.");
  EXPECT_EQ(proxy.settings.url, "");
}

TEST_F(ConnectionTest, AStoredValueTheUserDidNotTouchIsTestedAsItStands) {
  store_.set("proxy_auth", "yes");  // hand-edited
  store_.set("proxy_user", "kim");
  WorkingCopy copy(store_.as_dict());
  copy.set("proxy_url", "proxy.corp:3128");
  const auto proxy = proxy_to_test(copy, store_);
  EXPECT_EQ(proxy.problem, "");
  EXPECT_TRUE(proxy.settings.auth);
  EXPECT_EQ(proxy.settings.user, "kim");
}

TEST_F(ConnectionTest, OnlyTheLastLineDecides) {
  EXPECT_TRUE(report_passed("Proxy: FAILED.example\n  OK - reached x (HTTP 200)"));
  EXPECT_FALSE(report_passed("Proxy: x\n  FAILED - x: boom"));
  EXPECT_FALSE(report_passed("FAILED"));
}

TEST_F(ConnectionTest, DirectRequestToALoopbackServerPasses) {
  test::LoopbackHttpServer server(500);
  const auto result = run_connection_test(proxy_to_test(edited(""), store_).settings, server.url());
  EXPECT_TRUE(result.passed) << result.report;
  EXPECT_NE(result.report.find("Proxy: (none -- direct connection)"), std::string::npos);
  EXPECT_NE(result.report.find("  OK - reached " + server.url() + " (HTTP 500)"),
            std::string::npos);
}

TEST_F(ConnectionTest, ATestTheServerNeverAnswersEndsAsTheProgramCloses) {
  test::LoopbackHttpServer server(0);  // holds the connection without answering
  const auto direct = proxy_to_test(edited(""), store_).settings;
  std::stop_source closing;
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closing.request_stop();
  });
  const auto result = run_connection_test(direct, server.url(), closing.get_token());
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
  const auto edits = edited(address, true, "alice", "s3cretPW");
  const auto result =
      run_connection_test(proxy_to_test(edits, store_).settings, "http://probe.invalid/");
  EXPECT_FALSE(result.passed);
  EXPECT_NE(result.report.find("Applied: http://alice:***@" + address), std::string::npos)
      << result.report;
  EXPECT_NE(result.report.find("requires authentication (HTTP 407)"), std::string::npos)
      << result.report;
  EXPECT_EQ(result.report.find("s3cretPW"), std::string::npos);
}

TEST_F(ConnectionTest, AProxyThatAnswersPasses) {
  test::LoopbackHttpServer proxy(200);
  const auto edits = edited("http://127.0.0.1:" + std::to_string(proxy.port()));
  const auto result =
      run_connection_test(proxy_to_test(edits, store_).settings, "http://probe.invalid/");
  EXPECT_TRUE(result.passed) << result.report;
  EXPECT_NE(result.report.find("  OK - reached http://probe.invalid/ (HTTP 200)"),
            std::string::npos);
}

}  // namespace
}  // namespace trazzo::preferences
