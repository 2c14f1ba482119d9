#include "core/proxy.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "support/desktop_secret_store.hpp"
#include "support/loopback_http_server.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace trazzo::core {
namespace {

class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest() {
    // Requests to the loopback servers must not bypass the proxy.
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
  }
  ~ProxyTest() override { configure_proxies(prefs_); }  // leave the process direct

  void settings(std::string url, bool auth = false, std::string user = "",
                std::string password = "") {
    prefs_.set("proxy_url", url);
    prefs_.set("proxy_auth", auth);
    prefs_.set("proxy_user", user);
    prefs_.set("proxy_pass", password);
  }
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
  }

  test::TempFolder folder_;
  Preferences prefs_{folder_.path() / "preferences.json", test::desktop_secret_store()};
};

TEST_F(ProxyTest, EffectiveAddressFoldsInEncodedCredentials) {
  struct Case {
    std::string url;
    bool auth;
    std::string user, password, effective;
  };
  const Case cases[] = {
      {"", true, "u", "p", ""},
      {"   ", true, "u", "p", ""},
      {" proxy.corp:3128 ", false, "", "", "http://proxy.corp:3128"},
      {"socks5://proxy:1080", false, "", "", "socks5://proxy:1080"},
      {"https://proxy:443", false, "u", "p", "https://proxy:443"},
      {"proxy:3128", true, "CORP\\jo", "p@ss:w rd%",
       "http://CORP%5Cjo:p%40ss%3Aw%20rd%25@proxy:3128"},
      {"proxy:3128", true, "jo", "", "http://jo@proxy:3128"},
      {"proxy:3128", true, "", "secret", "http://proxy:3128"},
      {"http://old:pw@proxy:3128", false, "", "", "http://old:pw@proxy:3128"},
      {"http://old:pw@proxy:3128", true, "new", "pw2", "http://new:pw2@proxy:3128"},
      {"HTTP://Proxy.Corp:8080/path?q=1#frag", true, "u", "p",
       "http://u:p@proxy.corp:8080/path?q=1#frag"},
      {"Proxy.Corp:8080", false, "", "", "http://Proxy.Corp:8080"},
      {"http://[FE80::1]:3128", true, "u", "p", "http://u:p@[fe80::1]:3128"},
      {"proxy:99999", true, "u", "p", "http://u:p@proxy:99999"},
  };
  for (const auto& c : cases) {
    settings(c.url, c.auth, c.user, c.password);
    EXPECT_EQ(effective_proxy_url(proxy_settings(prefs_)), c.effective) << c.url;
  }
}

TEST_F(ProxyTest, MaskHidesThePasswordOrAToken) {
  struct Case {
    std::string url, masked;
  };
  const Case cases[] = {
      {"http://proxy:3128", "http://proxy:3128"},
      {"http://T0KEN@Proxy:3128", "http://***@proxy:3128"},
      {"http://@proxy:3128/", "http://***@proxy:3128/"},
      {"http://jo:secret@Proxy.Corp:3128/x?y#z", "http://jo:***@proxy.corp:3128/x?y#z"},
      {"http://jo:@proxy:3128", "http://jo:***@proxy:3128"},
      {"http://:pw@proxy", "http://:***@proxy"},
      {"http://u:p@[FE80::1]:8080", "http://u:***@[fe80::1]:8080"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_proxy_url(c.url), c.masked);
}

TEST_F(ProxyTest, EnvironmentGetsTheAddressButNeverTheCredentials) {
  ::setenv("HTTPS_PROXY", "http://inherited:1", 1);
  ::setenv("http_proxy", "http://inherited:1", 1);
  settings("");
  EXPECT_TRUE(configure_proxies(prefs_).empty());
  for (const auto name : proxy_environment_variables)
    EXPECT_EQ(env(std::string(name).c_str()), "<unset>");
  EXPECT_EQ(applied_proxy_url(), "");

  settings("Proxy.Corp:3128", true, "jo", "pw-5512");
  const auto applied = configure_proxies(prefs_);
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0],
            (std::pair<std::string, std::string>{"http", "http://jo:pw-5512@proxy.corp:3128"}));
  EXPECT_EQ(applied[1].first, "https");
  EXPECT_EQ(applied_proxy_url(), "http://jo:pw-5512@proxy.corp:3128");
  for (const auto name : proxy_environment_variables)
    EXPECT_EQ(env(std::string(name).c_str()), "http://proxy.corp:3128");
  for (char** var = environ; *var; ++var)
    EXPECT_EQ(std::string_view(*var).find("pw-5512"), std::string::npos);

  flush_logs();
  const std::string log = test::read_file(logs_folder() / "trazzo.log");
  EXPECT_NE(log.find("[INFO] [DEBUG] Using proxy: http://jo:***@proxy.corp:3128\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[INFO] [DEBUG] No proxy configured; using direct connection\n"),
            std::string::npos);
  EXPECT_EQ(log.find("pw-5512"), std::string::npos);
}

TEST_F(ProxyTest, ATokenInTheAddressIsNeitherLoggedNorExported) {
  settings("http://T0KEN-77a1@proxy.corp:3128");
  EXPECT_EQ(configure_proxies(prefs_).front().second, "http://T0KEN-77a1@proxy.corp:3128");
  for (const auto name : proxy_environment_variables)
    EXPECT_EQ(env(std::string(name).c_str()), "http://proxy.corp:3128");
  flush_logs();
  const std::string log = test::read_file(logs_folder() / "trazzo.log");
  EXPECT_NE(log.find("Using proxy: http://***@proxy.corp:3128\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("T0KEN-77a1"), std::string::npos) << log;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

TEST_F(ProxyTest, DirectReportHasSevenLinesAndTheServersStatus) {
  settings("");
  for (const int status : {200, 403, 503}) {
    test::LoopbackHttpServer server(status);
    const auto report = lines(build_proxy_report(server.url(), prefs_));
    ASSERT_EQ(report.size(), 7u);
    EXPECT_EQ(report[0], "=== Trazzo connection test ===");
    EXPECT_EQ(report[1], "");
    EXPECT_EQ(report[2], "Proxy: (none -- direct connection)");
    EXPECT_EQ(report[3], "Applied: (direct)");
    EXPECT_EQ(report[4], "");
    EXPECT_EQ(report[5], "Live connection test to Trazzo web service (" + server.url() + "):");
    EXPECT_EQ(report[6],
              "  OK - reached " + server.url() + " (HTTP " + std::to_string(status) + ")");
  }
}

TEST_F(ProxyTest, SilentServerGivesATimeoutFailure) {
  settings("");
  configure_proxies(prefs_);
  test::LoopbackHttpServer silent(0);
  const std::string line = probe(silent.url(), 1);
  EXPECT_EQ(line.rfind("FAILED - " + silent.url() + ": Timeout was reached: ", 0), 0u) << line;
}

TEST_F(ProxyTest, UnreachableProxyIsAFailureLine) {
  test::LoopbackHttpServer closed_port_finder(200);
  const int unused_port = closed_port_finder.port() == 1 ? 2 : 1;
  settings("127.0.0.1:" + std::to_string(unused_port));
  const auto report = lines(build_proxy_report("http://example.invalid/", prefs_));
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[2], "Proxy: 127.0.0.1:" + std::to_string(unused_port));
  EXPECT_EQ(report[3], "Applied: http://127.0.0.1:" + std::to_string(unused_port));
  EXPECT_EQ(report[6].rfind("  FAILED - http://example.invalid/: ", 0), 0u) << report[6];
}

// tinyproxy with basic authentication, started for the test and stopped by its process id.
class Tinyproxy {
 public:
  Tinyproxy(const std::filesystem::path& folder, int port) {
    const auto config = folder / "tinyproxy.conf";
    test::write_file(config, "Port " + std::to_string(port) +
                                 "\nListen 127.0.0.1\nTimeout 10\nMaxClients 8\nAllow 127.0.0.1\n"
                                 "BasicAuth alice s3cretPW\nLogLevel Critical\n");
    const std::string program = "/usr/bin/tinyproxy";
    std::vector<std::string> args = {program, "-d", "-c", config.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
  }
  ~Tinyproxy() {
    if (!started_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return started_; }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

int free_port() {
  test::LoopbackHttpServer probe_port(200);
  return probe_port.port();
}

TEST_F(ProxyTest, ThroughTinyproxyWithAndWithoutCredentials) {
  if (!std::filesystem::exists("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  const int port = free_port();
  Tinyproxy proxy(folder_.path(), port);
  ASSERT_TRUE(proxy.started());
  test::LoopbackHttpServer origin(200), forbidden(403);
  const std::string proxy_address = "127.0.0.1:" + std::to_string(port);

  // Wait until the proxy listens: any answer will do.
  settings(proxy_address);
  configure_proxies(prefs_);
  for (int i = 0; i < 100 && probe(origin.url(), 1).find("Couldn't connect") != std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  auto report = lines(build_proxy_report(origin.url(), prefs_));
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[2], "Proxy: " + proxy_address);
  EXPECT_EQ(report[3], "Applied: http://" + proxy_address);
  EXPECT_EQ(
      report[6],
      "  FAILED - " + origin.url() +
          ": reached the proxy but it requires authentication (HTTP 407). Turn on Authentication "
          "and enter a username and password.");

  settings(proxy_address, true, "alice", "s3cretPW");
  report = lines(build_proxy_report(origin.url(), prefs_));
  EXPECT_EQ(report[3], "Applied: http://alice:***@" + proxy_address);
  EXPECT_EQ(report[6], "  OK - reached " + origin.url() + " (HTTP 200)");
  report = lines(build_proxy_report(forbidden.url(), prefs_));
  EXPECT_EQ(report[6], "  OK - reached " + forbidden.url() + " (HTTP 403)");

  settings("http://alice:s3cret%50W@" + proxy_address);  // credentials typed into the address
  report = lines(build_proxy_report(origin.url(), prefs_));
  EXPECT_EQ(report[2], "Proxy: http://alice:***@" + proxy_address);
  EXPECT_EQ(report[3], "Applied: http://alice:***@" + proxy_address);
  EXPECT_EQ(report[6], "  OK - reached " + origin.url() + " (HTTP 200)");
  for (char** var = environ; *var; ++var)
    EXPECT_EQ(std::string_view(*var).find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace trazzo::core
