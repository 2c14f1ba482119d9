#include "core/preferences.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/background_work.hpp"
#include "core/proxy.hpp"
#include "support/desktop_secret_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace trazzo::core {
namespace {

const std::filesystem::path data_dir = std::filesystem::path(TRAZZO_SOURCE_DIR) / "tests/core/data";

class PreferencesTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return home_.path() / ".trazzo" / "preferences.json"; }
  Preferences load() { return Preferences(file(), secrets_); }

  test::TempFolder home_;
  std::shared_ptr<SecretStore> secrets_ = test::desktop_secret_store();
};

TEST_F(PreferencesTest, MissingFileGivesDefaultsAndCreatesNothing) {
  auto prefs = load();
  EXPECT_EQ(prefs.get("frame_rate"), 120);
  EXPECT_TRUE(prefs.get("screenshot_folder").is_null());
  EXPECT_EQ(prefs.get("lazy_load_threshold_mb", 7), 1024);
  EXPECT_EQ(prefs.as_dict(), builtin_defaults());
  EXPECT_EQ(builtin_defaults().size(), 32u);
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".trazzo"));
}

TEST_F(PreferencesTest, UnusableFilesGiveExactlyTheDefaults) {
  const std::string contents[] = {
      "[1, 2]", "42", "\"text\"", "null", "{\"theme\": \"light\"", "", "\xFF\xFE{}"};
  for (const auto& text : contents) {
    test::write_file(file(), text);
    EXPECT_EQ(load().as_dict(), builtin_defaults()) << text;
    EXPECT_EQ(test::read_file(file()), text) << "the file is left as it is";
  }
}

// FIFOs, processes to outlive and Unix file modes.
#ifndef _WIN32
// A settings file that is not a small regular file gives the defaults at once: a FIFO does not
// hold up the start waiting for a writer.
TEST_F(PreferencesTest, AFifoOrAHugeFileGivesTheDefaultsWithoutWaiting) {
  std::filesystem::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(load().as_dict(), builtin_defaults());
  std::filesystem::remove(file());
  test::write_file(file(), "{\"theme\": \"light\"" + std::string(8 << 20, ' ') + "}");
  EXPECT_EQ(load().as_dict(), builtin_defaults());
}

// A write of the settings killed part-way leaves its temporary beside them: the next start
// removes it.
TEST_F(PreferencesTest, TemporariesOfKilledSavesAreRemovedAtStart) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const auto leftover =
      file().parent_path() / ("preferences.json." + std::to_string(ended) + "-5eed.tmp");
  test::write_file(leftover, "{\"theme\":");
  test::write_file(file(), "{\"theme\": \"light\"}");
  EXPECT_EQ(load().get("theme"), "light");
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

// Two programs on one large settings file (whose reading, merging and writing take a while)
// save a setting each at the same moment: the file keeps both.
TEST_F(PreferencesTest, TwoProgramsSavingAtTheSameMomentKeepBothChanges) {
  Json large = Json::object();
  large["notes"] = std::string(std::size_t{3900} << 10, 'n');
  test::write_file(file(), large.dump());
  for (int round = 0; round < 8; ++round) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const auto save_in_a_program = [&](std::string_view key, const Json& value) {
      const pid_t child = ::fork();
      if (child != 0) return child;
      ::close(go[1]);
      auto prefs = load();
      prefs.set(key, value);
      char byte;
      while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }  // the end of the pipe: both go
      try {
        prefs.save();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    };
    const Json view = round % 2 == 0 ? "split" : "tree";
    const Json connection = {{"host", "pmu.example"}, {"port", 4712 + round}};
    const pid_t programs[] = {save_in_a_program("sidebar_view", view),
                              save_in_a_program("pmu_last_connection", connection)};
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t program : programs) {
      int status = -1;
      ASSERT_EQ(::waitpid(program, &status, 0), program);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const auto both = load();
    EXPECT_EQ(both.get("sidebar_view"), view) << "round " << round;
    EXPECT_EQ(both.get("pmu_last_connection"), connection) << "round " << round;
    EXPECT_EQ(both.get("notes").get_ref<const std::string&>().size(), std::size_t{3900} << 10);
  }
}

// A save for an action that only remembers a setting never holds up its caller: while another
// program holds the settings lock (here a second open description of the lock file, as another
// process holds it), the caller goes on at once and the save is made once the lock is free;
// a lock file that cannot be opened (a folder of that name, a symlink loop) fails the save, said
// once with the file and the reason, in the log and to whoever listens.
TEST_F(PreferencesTest, ASaveInTheBackgroundNeverHoldsItsCallerAndSaysWhyItFailed) {
  const std::filesystem::path lock_file = file().string() + ".lock";
  std::filesystem::create_directories(file().parent_path());
  std::vector<PreferencesNotSaved> told;
  const Subscription telling = app().events().subscribe<PreferencesNotSaved>(
      [&](const PreferencesNotSaved& e) { told.push_back(e); });
  const test::LogCapture log("ERROR");
  auto prefs = load();
  {
    const int holder = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    prefs.set("theme", "light");
    EXPECT_THROW(prefs.save(std::chrono::milliseconds::zero()), std::system_error)
        << "a save that may not wait fails at once";
    prefs.save_in_background();
    EXPECT_FALSE(std::filesystem::exists(file())) << "waits for the lock";
    EXPECT_THROW(prefs.save(std::chrono::milliseconds::zero()), std::system_error)
        << "and while that save waits for it";
    ::close(holder);
  }
  background_work().wait();
  EXPECT_EQ(load().get("theme"), "light") << "saved once the lock was free";
  EXPECT_TRUE(told.empty());

  const struct {
    const char* name;
    void (*make)(const std::filesystem::path& lock_file);
    const char* reason;
  } unopenable[] = {
      {"a folder", [](const auto& path) { std::filesystem::create_directory(path); },
       "Is a directory"},
      {"a symlink loop", [](const auto& path) { std::filesystem::create_symlink(path, path); },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : unopenable) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(lock_file);
    c.make(lock_file);
    told.clear();
    prefs.set("theme", "dark");
    prefs.save_in_background();
    background_work().wait();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, file());
    EXPECT_NE(told[0].why.find(lock_file.string()), std::string::npos) << told[0].why;
    EXPECT_NE(told[0].why.find(c.reason), std::string::npos) << told[0].why;
    EXPECT_EQ(std::ranges::count(log.lines(), "error Could not save the settings to " +
                                                  file().string() + ": " + told[0].why),
              1);
    EXPECT_EQ(prefs.get("theme"), "dark") << "in force all the same";
  }
  std::filesystem::remove(lock_file);
}

// A private settings file stays private after a save.
TEST_F(PreferencesTest, SaveKeepsThePermissionsOfTheFile) {
  test::write_file(file(), "{}");
  std::filesystem::permissions(file(), std::filesystem::perms(0600));
  auto prefs = load();
  prefs.set("theme", "light");
  prefs.save();
  EXPECT_EQ(std::filesystem::status(file()).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(load().get("theme"), "light");
}
#endif

TEST_F(PreferencesTest, StoredValuesWinOverDefaultsAndFallbacksWithoutConversion) {
  test::write_file(file(), R"({"frame_rate": "fast", "theme": null, "zzz": [1]})");
  auto prefs = load();
  EXPECT_EQ(prefs.get("frame_rate", 60), "fast");
  EXPECT_TRUE(prefs.get("theme", "dark").is_null());
  EXPECT_EQ(prefs.get("zzz"), Json::parse("[1]"));
  EXPECT_TRUE(prefs.get("never_stored").is_null());
  EXPECT_EQ(prefs.get("never_stored", "mine"), "mine");
}

// A fixture as the program writes it here: with CRLF line ends on Windows, where other
// programs expect them, LF elsewhere.
std::string saved_form(const std::string& fixture) {
  std::string text = test::read_file(data_dir / fixture);
#ifdef _WIN32
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.replace(at, 1, "\r\n");
#endif
  return text;
}

TEST_F(PreferencesTest, SaveWritesBuiltInKeysInTableOrderThenOthersByteExact) {
  test::write_file(file(), R"({"my_key": 5, "theme": "light"})");
  auto prefs = load();
  EXPECT_EQ(prefs.get("theme"), "light");
  EXPECT_EQ(prefs.get("my_key"), 5);
  prefs.save();
  EXPECT_EQ(test::read_file(file()), saved_form("light_theme_extra_key.json"));
}

TEST_F(PreferencesTest, DefaultsAndNestedValuesMatchPythonLayout) {
  auto prefs = load();
  prefs.save();
  EXPECT_EQ(test::read_file(file()), saved_form("defaults.json"));

  prefs.set("screenshot_folder", "C:\\Users\\Jos\xC3\xA9\\Bilder \xF0\x9F\x98\x80");
  prefs.update(Json::parse(R"({"datetime_formats": ["%Y-%m-%d", "%d/%m/%Y %H:%M"],
                               "pmu_last_connection": {"host": "10.0.0.1", "port": 4712, "nested": {}},
                               "sidebar_split_ratio": 0.333, "pmu_refresh_hz": 1e-05,
                               "log_rotation_mb": 2.9})"));
  prefs.save();
  const std::string first = test::read_file(file());
  EXPECT_EQ(first, saved_form("nested_values.json"));
  prefs.save();
  EXPECT_EQ(test::read_file(file()), first) << "saving twice gives identical bytes";

  EXPECT_EQ(load().get("screenshot_folder"), "C:\\Users\\Jos\xC3\xA9\\Bilder \xF0\x9F\x98\x80");
}

TEST_F(PreferencesTest, SetWithoutSaveIsLostOnRestart) {
  auto prefs = load();
  prefs.set("theme", "light");
  EXPECT_EQ(prefs.get("theme"), "light");
  EXPECT_EQ(load().get("theme"), "dark");
}

TEST_F(PreferencesTest, AsDictIsACopyAndUpdateKeepsOrderAndAppendsNewKeys) {
  auto prefs = load();
  Json copy = prefs.as_dict();
  copy["theme"] = "light";
  copy["new_b"] = 1;
  copy["new_a"] = 2;
  EXPECT_EQ(prefs.get("theme"), "dark");
  prefs.update(copy);
  const Json after = prefs.as_dict();
  std::vector<std::string> keys;
  for (const auto& [key, value] : after.items()) keys.push_back(key);
  EXPECT_EQ(keys[1], "theme");
  EXPECT_EQ(keys.size(), 34u);
  EXPECT_EQ(keys[32], "new_b");
  EXPECT_EQ(keys[33], "new_a");
}

// Two windows of the program, each with its own store on the one file: each save keeps what
// the other saved in between, and a key both changed takes the last save's value.
TEST_F(PreferencesTest, TwoStoresOnOneFileKeepEachOthersSavedKeys) {
  auto first = load();
  auto second = load();
  second.set("query_decimal_places", 5);
  second.save();
  first.set("experimental_features_enabled", true);
  first.set("theme", "light");
  first.save();
  EXPECT_EQ(first.get("query_decimal_places"), 5) << "in force in the first window too";
  second.set("theme", "contrast");
  second.set("notes", "kept");
  second.save();
  auto third = load();
  EXPECT_EQ(third.get("query_decimal_places"), 5);
  EXPECT_EQ(third.get("experimental_features_enabled"), true);
  EXPECT_EQ(third.get("theme"), "contrast");
  EXPECT_EQ(third.get("notes"), "kept");
  // A save with nothing changed takes every key from the file.
  first.save();
  EXPECT_EQ(load().as_dict(), third.as_dict());
}

TEST_F(PreferencesTest, PasswordGoesToSecretStoreAndNeverIntoAnyFileOrTheEnvironment) {
  const std::string password = "s3cr3t-P@ss";
  // An older settings file that still holds the password in the clear.
  test::write_file(file(), R"({"proxy_url": "proxy:3128", "proxy_pass": "s3cr3t-P@ss"})");
  auto prefs = load();
  EXPECT_EQ(prefs.get("proxy_pass"), password);
  prefs.save();
  EXPECT_EQ(secrets_->load("proxy_pass"), password);

  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(test::read_file(entry.path()).find(password), std::string::npos) << entry.path();
    }
  }
  for (char** var = environ; *var; ++var)
    EXPECT_EQ(std::string_view(*var).find(password), std::string::npos);

  EXPECT_EQ(load().get("proxy_pass"), password)
      << "the next start reads it back from the secret store";

  prefs.set("proxy_pass", "");
  prefs.save();
  EXPECT_FALSE(secrets_->load("proxy_pass").has_value()) << "an empty password removes the entry";
}

// A password typed into the proxy address goes to the secret store with the proxy password;
// the file keeps the address and the user.
TEST_F(PreferencesTest, APasswordInTheProxyAddressMovesToTheSecretStore) {
  const struct {
    const char* typed;
    const char* url;   // kept in the file
    const char* user;  // kept in the file
    const char* password;
    const char* effective;  // what requests use
  } cases[] = {
      {"http://user:secret@proxy.example:3128", "http://proxy.example:3128", "user", "secret",
       "http://user:secret@proxy.example:3128"},
      {" user:secret@proxy.example:3128 ", "http://proxy.example:3128", "user", "secret",
       "http://user:secret@proxy.example:3128"},
      {"http://d%40main:p%3Ass%25w@10.0.0.1:8080/", "http://10.0.0.1:8080/", "d@main", "p:ss%w",
       "http://d%40main:p%3Ass%25w@10.0.0.1:8080/"},
      {"https://user:@proxy.example", "https://proxy.example", "user", "",
       "https://user@proxy.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto prefs = load();
    prefs.set("proxy_url", c.typed);
    prefs.save();
    const std::string text = test::read_file(file());
    if (*c.password) {
      EXPECT_EQ(text.find(c.password), std::string::npos) << text;
    }
    const Json saved = Json::parse(text);
    EXPECT_EQ(saved["proxy_url"], c.url);
    EXPECT_EQ(saved["proxy_user"], c.user);
    EXPECT_EQ(saved["proxy_auth"], true);
    EXPECT_EQ(secrets_->load("proxy_pass").value_or(""), c.password);
    EXPECT_EQ(effective_proxy_url(proxy_settings(load())), c.effective);
  }
}

// A user part without a password is a token: the secret store keeps it, the file keeps the
// address without it, and the next start has the address as typed again.
TEST_F(PreferencesTest, ATokenInTheProxyAddressMovesToTheSecretStore) {
  const struct {
    const char* typed;
    const char* url;  // kept in the file
    const char* token;
  } cases[] = {
      {"http://T0KEN-81f2@proxy.example:3128", "http://proxy.example:3128", "T0KEN-81f2"},
      {"T0KEN-81f2@Proxy.Example:3128", "http://proxy.example:3128", "T0KEN-81f2"},
      {"https://T0KEN%2F81f2@[::1]:8443/p", "https://[::1]:8443/p", "T0KEN%2F81f2"},
      {"proxy.example:3128", "proxy.example:3128", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto prefs = load();
    prefs.set("proxy_url", c.typed);
    prefs.save();
    const std::string text = test::read_file(file());
    EXPECT_EQ(Json::parse(text)["proxy_url"], c.url);
    EXPECT_EQ(Json::parse(text)["proxy_auth"], false);
    if (c.token) {
      EXPECT_EQ(text.find(c.token), std::string::npos) << text;
      EXPECT_EQ(secrets_->load("proxy_url"), c.typed);
    } else {
      EXPECT_FALSE(secrets_->load("proxy_url").has_value()) << "nothing secret, nothing kept";
    }
    EXPECT_EQ(load().get("proxy_url"), c.typed);
  }

  // A settings file changed by hand to another proxy does not get the token of the old one.
  auto prefs = load();
  prefs.set("proxy_url", "http://T0KEN-81f2@proxy.example:3128");
  prefs.save();
  test::write_file(file(), R"({"proxy_url": "http://other.example:3128"})");
  EXPECT_EQ(load().get("proxy_url"), "http://other.example:3128");
}

// A file that an older version wrote with the proxy address's user part in clear gives it to
// the secret store as it is read, not at the next save; so does the store handed over later.
TEST_F(PreferencesTest, CredentialsAnOlderVersionLeftInTheProxyAddressLeaveTheFileWhenRead) {
  const struct {
    const char* stored;
    const char* url;  // what the file keeps
    const char* secret;
    const char* key;
  } cases[] = {
      {"http://T0KEN-81f2@proxy.example:3128", "http://proxy.example:3128", "T0KEN-81f2",
       "proxy_url"},
      {"http://jo:s3cr3t@proxy.example:3128", "http://proxy.example:3128", "s3cr3t", "proxy_pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    secrets_ = test::desktop_secret_store();
    test::write_file(file(), Json{{"proxy_url", c.stored}, {"recent_files", Json::array()}}.dump());
    auto prefs = load();
    std::string text = test::read_file(file());
    EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
    EXPECT_EQ(Json::parse(text)["proxy_url"], c.url);
    ASSERT_TRUE(secrets_->load(c.key).has_value());
    EXPECT_NE(secrets_->load(c.key)->find(c.secret), std::string::npos);
    EXPECT_EQ(load().get("proxy_url"), prefs.get("proxy_url")) << "the next start reads it back";

    auto platform_store = test::desktop_secret_store();
    test::write_file(file(), Json{{"proxy_url", c.stored}}.dump());
    auto later = load();
    later.use_secret_store(platform_store);
    ASSERT_TRUE(platform_store->load(c.key).has_value()) << "the program's own store keeps it";
    EXPECT_NE(platform_store->load(c.key)->find(c.secret), std::string::npos);
  }
  // An address without a user part leaves the file as it was.
  const std::string plain = R"({"proxy_url": "http://proxy.example:3128"})";
  test::write_file(file(), plain);
  load();
  EXPECT_EQ(test::read_file(file()), plain);
}

// Without a secret store that outlives the run, proxy credentials are kept in memory for the run
// and never written to a file: those an older file holds are read, and leave it at the first
// save; the user is told once; a start with a secret store moves them there.
TEST_F(PreferencesTest, WithoutASecretStoreProxyCredentialsAreKeptForThisRunOnly) {
  const struct {
    Json stored;
    const char* secret;
    const char* key;  // under which the secret store keeps it
  } cases[] = {
      {{{"proxy_url", "http://T0KEN-81f2@proxy.example:3128"}}, "T0KEN-81f2", "proxy_url"},
      {{{"proxy_url", "http://jo:s3cr3t@proxy.example:3128"}}, "s3cr3t", "proxy_pass"},
      {{{"proxy_url", "proxy.example:3128"},
        {"proxy_auth", true},
        {"proxy_user", "jo"},
        {"proxy_pass", "s3cr3t"}},
       "s3cr3t",
       "proxy_pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    int told = 0;
    const Subscription telling = app().events().subscribe<ProxySecretsKeptForThisRun>(
        [&](const ProxySecretsKeptForThisRun&) { ++told; });
    const std::string older = c.stored.dump();
    test::write_file(file(), older);
    const auto effective = [](Preferences& prefs) {
      return effective_proxy_url(proxy_settings(prefs));
    };
    // As the program starts on a machine without a secret service: read with the stand-in,
    // then handed the platform's store, which finds no service.
    auto prefs = Preferences(file(), make_memory_secret_store());
    prefs.use_secret_store(make_memory_secret_store());
    const std::string with_credentials = effective(prefs);
    EXPECT_NE(with_credentials.find(c.secret), std::string::npos) << with_credentials;
    EXPECT_EQ(test::read_file(file()), older) << "nothing is written before a save";
    EXPECT_TRUE(prefs.keeps_secrets_for_this_run_only());
    EXPECT_EQ(told, 1);

    prefs.set("theme", "light");
    prefs.save();
    const std::string saved = test::read_file(file());
    EXPECT_EQ(saved.find(c.secret), std::string::npos) << "the first save takes it out: " << saved;
    EXPECT_EQ(Json::parse(saved)["theme"], "light");
    EXPECT_EQ(Json::parse(saved).count("proxy_pass"), 0u) << saved;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(test::read_file(entry.path()).find(c.secret), std::string::npos) << entry.path();
      }
    }
    EXPECT_EQ(effective(prefs), with_credentials) << "kept until the program ends";
    EXPECT_TRUE(prefs.keeps_secrets_for_this_run_only());
    EXPECT_EQ(told, 1) << "told once";

    // The next start without a secret store has them no more.
    auto next = Preferences(file(), make_memory_secret_store());
    next.use_secret_store(make_memory_secret_store());
    EXPECT_EQ(effective(next).find(c.secret), std::string::npos) << effective(next);
    EXPECT_FALSE(next.keeps_secrets_for_this_run_only());

    // A start with a secret store moves those of an older file there.
    test::write_file(file(), older);
    auto desktop = test::desktop_secret_store();
    auto later = Preferences(file(), make_memory_secret_store());
    later.use_secret_store(desktop);
    EXPECT_EQ(test::read_file(file()).find(c.secret), std::string::npos) << test::read_file(file());
    ASSERT_TRUE(desktop->load(c.key).has_value());
    EXPECT_NE(desktop->load(c.key)->find(c.secret), std::string::npos);
    EXPECT_FALSE(later.keeps_secrets_for_this_run_only());
    EXPECT_EQ(effective(later), with_credentials);
  }
}

// A secret store that opens, and reads, but refuses to store (a locked or read-only keyring):
// as the platform's store does, it keeps what it refused in memory and no longer outlives the
// run. The password of an older file is then not moved: the file keeps it until the user's own
// save, which takes it out as without a store, and the user is told once.
TEST_F(PreferencesTest, ASecretStoreThatRefusesToStoreLeavesTheOlderFilesPasswordInPlace) {
  class RefusingStore final : public SecretStore {
   public:
    std::optional<std::string> load(std::string_view key) override { return kept_->load(key); }
    void store(std::string_view key, std::string_view secret) override {
      refused_ = true;
      kept_->store(key, secret);
    }
    bool outlives_run() override { return !refused_; }

   private:
    bool refused_ = false;
    std::shared_ptr<SecretStore> kept_ = make_memory_secret_store();
  };
  int told = 0;
  const Subscription telling = app().events().subscribe<ProxySecretsKeptForThisRun>(
      [&](const ProxySecretsKeptForThisRun&) { ++told; });
  const std::string older =
      R"({"proxy_url": "proxy.example:3128", "proxy_auth": true, "proxy_user": "jo", )"
      R"("proxy_pass": "s3cr3t"})";
  test::write_file(file(), older);
  auto prefs = Preferences(file(), make_memory_secret_store());
  prefs.use_secret_store(std::make_shared<RefusingStore>());
  EXPECT_EQ(test::read_file(file()), older) << "a move the store refuses is no move";
  EXPECT_EQ(prefs.get("proxy_pass"), "s3cr3t");
  EXPECT_TRUE(prefs.keeps_secrets_for_this_run_only());
  EXPECT_EQ(told, 1);

  prefs.set("theme", "light");
  prefs.save();
  EXPECT_EQ(test::read_file(file()).find("s3cr3t"), std::string::npos) << "the user's save";
  EXPECT_EQ(prefs.get("proxy_pass"), "s3cr3t");
  EXPECT_EQ(told, 1) << "told once";
}

// A password the user sets while no secret store is there is kept for this run, never in the
// file, and the user is told once.
TEST_F(PreferencesTest, APasswordSetWithoutASecretStoreIsKeptForThisRunOnly) {
  int told = 0;
  const Subscription telling = app().events().subscribe<ProxySecretsKeptForThisRun>(
      [&](const ProxySecretsKeptForThisRun&) { ++told; });
  auto prefs = Preferences(file(), make_memory_secret_store());
  prefs.set("proxy_url", "proxy.example:3128");
  prefs.set("proxy_auth", true);
  prefs.set("proxy_user", "jo");
  prefs.set("proxy_pass", "n3w-pass");
  EXPECT_FALSE(prefs.keeps_secrets_for_this_run_only()) << "nothing is kept before a save";
  prefs.save();
  prefs.save();
  const std::string saved = test::read_file(file());
  EXPECT_EQ(saved.find("n3w-pass"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("proxy_pass"), std::string::npos) << saved;
  EXPECT_EQ(Json::parse(saved)["proxy_user"], "jo");
  EXPECT_EQ(prefs.get("proxy_pass"), "n3w-pass");
  EXPECT_EQ(effective_proxy_url(proxy_settings(prefs)), "http://jo:n3w-pass@proxy.example:3128");
  EXPECT_TRUE(prefs.keeps_secrets_for_this_run_only());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(Preferences(file(), make_memory_secret_store()).get("proxy_pass"), "")
      << "the next start has it no more";

  prefs.set("proxy_pass", "");
  prefs.save();
  EXPECT_FALSE(prefs.keeps_secrets_for_this_run_only());
}

TEST_F(PreferencesTest, SecretStoreEntryWinsOverPlainFileEntry) {
  secrets_->store("proxy_pass", "from-store");
  test::write_file(file(), R"({"proxy_pass": "from-file"})");
  EXPECT_EQ(load().get("proxy_pass"), "from-store");
}

TEST_F(PreferencesTest, SwitchingToAnotherSecretStoreTakesItsPassword) {
  auto prefs = load();
  auto platform_store = test::desktop_secret_store();
  platform_store->store("proxy_pass", "kept-by-the-desktop");
  prefs.use_secret_store(platform_store);
  EXPECT_EQ(prefs.get("proxy_pass"), "kept-by-the-desktop");
  prefs.set("proxy_pass", "changed");
  prefs.save();
  EXPECT_EQ(platform_store->load("proxy_pass"), "changed");
  EXPECT_FALSE(secrets_->load("proxy_pass").has_value());
}

TEST_F(PreferencesTest, FailedSaveReportsAnErrorAndKeepsValues) {
  test::write_file(home_.path() / ".trazzo", "a file where the folder should be");
  auto prefs = load();
  prefs.set("theme", "light");
  EXPECT_ANY_THROW(prefs.save());
  EXPECT_EQ(prefs.get("theme"), "light");
}

// A settings file the start could not use (a trailing comma; a valid file larger than the read
// bound, which earlier versions read) is not replaced silently: the first save keeps it beside
// the new one, says so once, and later saves leave the kept file alone.
TEST_F(PreferencesTest, AFileThatCouldNotBeReadIsKeptBesideTheNewOneByTheFirstSave) {
  const std::string cases[] = {
      "{\"theme\": \"light\", \"frame_rate\": 60,}",
      "{\"theme\": \"light\", \"notes\": \"" + std::string(5 << 20, 'x') + "\"}",
  };
  auto aside = file();
  aside += ".unreadable";
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    std::filesystem::remove(aside);
    test::write_file(file(), text);
    std::vector<PreferencesSetAside> told;
    const auto listening = app().events().subscribe<PreferencesSetAside>(
        [&told](const PreferencesSetAside& e) { told.push_back(e); });
    auto prefs = load();
    EXPECT_EQ(prefs.as_dict(), builtin_defaults());
    prefs.set("frame_rate", 30);
    prefs.save();
    EXPECT_EQ(test::read_file(aside), text);
    EXPECT_EQ(load().get("frame_rate"), 30);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].aside, aside);
    EXPECT_NE(told[0].why.find(file().string()), std::string::npos) << told[0].why;
    prefs.set("frame_rate", 40);
    prefs.save();
    EXPECT_EQ(told.size(), 1u) << "said once";
    EXPECT_EQ(test::read_file(aside), text);
  }
  // A file that reads, or none, is never set aside.
  std::filesystem::remove(aside);
  load().save();
  load().save();
  EXPECT_FALSE(std::filesystem::exists(aside));
}

// Two programs started on one settings file they cannot read (a trailing comma; a file over the
// read bound), each saving a setting of its own: the first keeps the user's file, beside a copy
// an earlier start kept and never over it, and says where; the second finds the first one's new
// file in its place, sets nothing aside and says nothing; both settings are saved.
TEST_F(PreferencesTest, TwoProgramsOnOneUnreadableFileKeepTheUsersBytesAndSayOnlyWhatWasDone) {
  const std::string texts[] = {
      "{\"theme\": \"light\", \"query_decimal_places\": 6, \"lazy_load_threshold_mb\": 50,}",
      "{\"theme\": \"light\", \"notes\": \"" + std::string(5 << 20, 'x') + "\"}",
  };
  const auto named = [this](const std::string& suffix) {
    return std::filesystem::path(file().string() + suffix);
  };
  for (const auto& text : texts) {
    for (const bool kept_before : {false, true}) {
      SCOPED_TRACE(text.substr(0, 30) + (kept_before ? ", a copy kept before" : ""));
      std::filesystem::remove_all(file().parent_path());
      test::write_file(file(), text);
      const std::string earlier = "{\"theme\": \"dark\",}";
      if (kept_before) test::write_file(named(".unreadable"), earlier);
      std::vector<PreferencesSetAside> told;
      const auto listening = app().events().subscribe<PreferencesSetAside>(
          [&told](const PreferencesSetAside& e) { told.push_back(e); });
      auto first = load();
      auto second = load();
      first.set("frame_rate", 30);
      first.save();
      const auto aside = named(kept_before ? ".2.unreadable" : ".unreadable");
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].aside, aside);
      EXPECT_EQ(test::read_file(aside), text) << "the user's bytes";
      if (kept_before) {
        EXPECT_EQ(test::read_file(named(".unreadable")), earlier);
      }
      second.set("sidebar_view", "split");
      second.save();
      EXPECT_EQ(told.size(), 1u) << "the second program set nothing aside";
      EXPECT_EQ(test::read_file(aside), text);
      const auto both = load();
      EXPECT_EQ(both.get("frame_rate"), 30);
      EXPECT_EQ(both.get("sidebar_view"), "split");
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
        files.push_back(entry.path().filename().string());
      std::sort(files.begin(), files.end());
      std::vector<std::string> expected{"preferences.json", "preferences.json.lock",
                                        "preferences.json.unreadable"};
      if (kept_before) expected.insert(expected.begin() + 1, "preferences.json.2.unreadable");
      EXPECT_EQ(files, expected);
    }
  }
}

// A file that is not the one the start found (put in its place, or changed by hand since) is
// never written over when it cannot be read: the save fails saying so, and the file, its bytes
// and any copy kept before stay as they are.
TEST_F(PreferencesTest, ASaveLeavesAnUnreadableFileItDidNotFindAtTheStart) {
  const std::string broken = "{\"theme\": \"light\",}";
  const struct {
    const char* change;
    std::string at_start;  // what the file holds when the program starts
    bool in_place;         // the same file rewritten, or another renamed over it
  } cases[] = {
      {"another unreadable file renamed over it", broken, false},
      {"rewritten in place with another typo", broken, true},
      {"rewritten in place with the same size", "{\"theme\": \"light\";}", true},
      {"a readable file broken by hand since", "{\"theme\": \"light\"}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    std::filesystem::remove_all(file().parent_path());
    test::write_file(file(), c.at_start);
    std::vector<PreferencesSetAside> told;
    const auto listening = app().events().subscribe<PreferencesSetAside>(
        [&told](const PreferencesSetAside& e) { told.push_back(e); });
    auto prefs = load();
    const std::string now = c.at_start == broken ? "{\"theme\": \"light\"]" : broken;
    if (c.in_place) {
      std::ofstream(file(), std::ios::binary | std::ios::in | std::ios::out) << now;
      std::filesystem::resize_file(file(), now.size());
    } else {
      test::write_file(file().string() + ".new", now);
      std::filesystem::rename(file().string() + ".new", file());
    }
    prefs.set("frame_rate", 30);
    try {
      prefs.save();
      ADD_FAILURE() << "saved over it";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(file().string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("it is left as it is"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::read_file(file()), now);
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".unreadable"));
    EXPECT_EQ(prefs.get("frame_rate"), 30) << "the setting stays in force";
  }
}

TEST_F(PreferencesTest, SaveLeavesNoTemporaryFileBehind) {
  auto prefs = load();
  prefs.save();
  prefs.save();
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // The lock file that lets one running program save at a time stays, empty.
  EXPECT_EQ(files, (std::vector<std::string>{"preferences.json", "preferences.json.lock"}));
}

}  // namespace
}  // namespace trazzo::core
