// The file chooser portal dialog against a fake portal on a private session bus.

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#include "platform/portal_file_dialog.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace trazzo::platform {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

TEST(PortalResponse, SuccessGivesTheLocalFilesOfItsUris) {
  EXPECT_THAT(
      paths_from_portal_response(
          0, {"file:///data/run%201.csv", "file:///data/b.parquet", "file://localhost/data/c.csv",
              "https://example.com/x.csv", "file://otherhost/d.csv", "not a uri"}),
      ElementsAre("/data/run 1.csv", "/data/b.parquet", "/data/c.csv"));
  for (std::uint32_t code : {1u, 2u, 7u})
    EXPECT_TRUE(paths_from_portal_response(code, {"file:///data/a.csv"}).empty())
        << "response " << code;
}

TEST(PortalRequestPath, IsMadeFromTheUniqueNameAndTheToken) {
  EXPECT_EQ(portal_request_path(":1.42", "trazzo3"),
            "/org/freedesktop/portal/desktop/request/1_42/trazzo3");
}

// A dbus-daemon of our own, with a configuration that activates nothing.
class PrivateBus {
 public:
  PrivateBus() {
    const std::filesystem::path daemon = "/usr/bin/dbus-daemon";
    if (!std::filesystem::exists(daemon)) return;
    const auto config = folder_.path() / "bus.conf";
    test::write_file(config,
                     "<busconfig><type>session</type><listen>unix:dir=" + folder_.path().string() +
                         "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                         "send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                         "<allow own=\"*\"/></policy></busconfig>");
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args{daemon.string(), "--config-file=" + config.string(), "--nofork",
                                  "--print-address"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned == 0) {
      char c;
      while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    } else {
      pid_ = -1;
    }
    ::close(out[0]);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  test::TempFolder folder_;
  pid_t pid_ = -1;
  std::string address_;
};

// The portal's FileChooser in this process: answers OpenFile and SaveFile with a fixed response,
// or never (then it waits for the request's Close).
class FakePortal {
 public:
  struct Call {
    std::string method;
    std::string parent_window;
    std::string title;
    GVariant* options = nullptr;
  };

  FakePortal(const std::string& address, std::optional<std::uint32_t> response,
             std::vector<std::string> uris)
      : response_(response), uris_(std::move(uris)) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([&] {
      g_main_context_push_thread_default(context_);
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      bool owned = false;
      if (connection_) {
        register_object("/org/freedesktop/portal/desktop", chooser_xml);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
          guint32 result = 0;
          g_variant_get(reply, "(u)", &result);
          owned = result == 1;
          g_variant_unref(reply);
        }
      }
      ready.set_value(owned);
      if (owned) g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    owned_ = started.get();
  }
  ~FakePortal() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    if (call_.options) g_variant_unref(call_.options);
  }
  bool owned() const { return owned_; }
  // Waits for the first OpenFile or SaveFile (or Close) to arrive.
  bool called(std::future<void>& f) { return f.wait_for(5s) == std::future_status::ready; }
  std::future<void> open_file_called() { return open_file_.get_future(); }
  std::future<void> close_called() { return close_.get_future(); }
  const Call& call() const { return call_; }

 private:
  static constexpr const char* chooser_xml =
      "<node><interface name='org.freedesktop.portal.FileChooser'><method name='OpenFile'>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='a{sv}' "
      "direction='in'/>"
      "<arg type='o' direction='out'/></method><method name='SaveFile'>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='a{sv}' "
      "direction='in'/>"
      "<arg type='o' direction='out'/></method></interface></node>";
  static constexpr const char* request_xml =
      "<node><interface name='org.freedesktop.portal.Request'><method "
      "name='Close'/></interface></node>";

  void register_object(const std::string& path, const char* xml) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{&FakePortal::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, path.c_str(), info->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(info);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto& self = *static_cast<FakePortal*>(data);
    if (std::string_view(method) == "Close") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self.close_.set_value();
      return;
    }
    const gchar* parent = nullptr;
    const gchar* title = nullptr;
    if (self.call_.options)
      g_variant_unref(self.call_.options);  // the call before, when asked twice
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &self.call_.options);
    self.call_.method = method;
    self.call_.parent_window = parent;
    self.call_.title = title;
    const gchar* token = "";
    g_variant_lookup(self.call_.options, "handle_token", "&s", &token);
    const std::string path = portal_request_path(sender, token);
    if (!self.response_) self.register_object(path, request_xml);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    if (self.response_) {
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      std::vector<const gchar*> list;
      for (const auto& uri : self.uris_) list.push_back(uri.c_str());
      g_variant_builder_add(&results, "{sv}", "uris",
                            g_variant_new_strv(list.data(), gssize(list.size())));
      g_dbus_connection_emit_signal(
          self.connection_, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
          g_variant_new("(u@a{sv})", *self.response_, g_variant_builder_end(&results)), nullptr);
    }
    if (!std::exchange(self.called_, true)) self.open_file_.set_value();
  }

  std::optional<std::uint32_t> response_;
  std::vector<std::string> uris_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  bool owned_ = false;
  Call call_;  // the last call
  bool called_ = false;
  std::promise<void> open_file_, close_;
};

class PortalDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  }

  // The start folder a request carried ("" without one).
  static std::string folder_of(GVariant* options) {
    const gchar* folder = nullptr;
    return g_variant_lookup(options, "current_folder", "^&ay", &folder) ? folder : "";
  }
  // The filters a request carried, in GVariant's text form ("" without any).
  static std::string filters_of(GVariant* options) {
    GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"));
    if (!filters) return "";
    gchar* text = g_variant_print(filters, FALSE);
    std::string printed(text);
    g_free(text);
    g_variant_unref(filters);
    return printed;
  }

  // The paths the dialog hands to its callback.
  std::vector<std::filesystem::path> ask(PortalDialog& dialog, const OpenFilesRequest& request) {
    std::promise<std::vector<std::filesystem::path>> chosen;
    auto result = chosen.get_future();
    dialog.open_files(request, [&](std::vector<std::filesystem::path> paths) {
      chosen.set_value(std::move(paths));
    });
    EXPECT_EQ(result.wait_for(5s), std::future_status::ready);
    return result.get();
  }

  PrivateBus bus;
  const OpenFilesRequest request{
      "Select File(s) to Open", "/data/runs", true, {{"CSV files", {"csv"}}, {"All Files", {"*"}}}};
};

TEST_F(PortalDialogTest, ChosenFilesComeBackAsPathsAndTheRequestCarriesTheDialogsOptions) {
  EXPECT_FALSE(portal_available(bus.address())) << "no portal on the bus yet";
  FakePortal portal(bus.address(), 0u, {"file:///data/runs/a%20b.csv", "file:///data/runs/c.csv"});
  ASSERT_TRUE(portal.owned());
  EXPECT_TRUE(portal_available(bus.address()));

  PortalDialog dialog(bus.address());
  EXPECT_THAT(ask(dialog, request), ElementsAre("/data/runs/a b.csv", "/data/runs/c.csv"));
  EXPECT_EQ(portal.call().title, "Select File(s) to Open");
  EXPECT_EQ(portal.call().parent_window, "") << "no parent window given";
  GVariant* options = portal.call().options;
  gboolean multiple = FALSE;
  EXPECT_TRUE(g_variant_lookup(options, "multiple", "b", &multiple));
  EXPECT_TRUE(multiple);
  EXPECT_EQ(folder_of(options), "/data/runs");
  EXPECT_EQ(filters_of(options),
            "[('CSV files', [(0, '*.csv'), (0, '*.CSV')]), ('All Files', [(0, '*')])]");
}

TEST_F(PortalDialogTest, AFolderIsAskedForAsADirectoryWithoutFilters) {
  FakePortal portal(bus.address(), 0u, {"file:///data/shots"});
  ASSERT_TRUE(portal.owned());
  PortalDialog dialog(bus.address());
  OpenFilesRequest folder_request = request;
  folder_request.allow_multiple_files = false;
  folder_request.folders = true;
  EXPECT_THAT(ask(dialog, folder_request), ElementsAre("/data/shots"));
  GVariant* options = portal.call().options;
  gboolean directory = FALSE;
  EXPECT_TRUE(g_variant_lookup(options, "directory", "b", &directory));
  EXPECT_TRUE(directory);
  EXPECT_EQ(folder_of(options), "/data/runs");
  EXPECT_EQ(filters_of(options), "");
}

TEST_F(PortalDialogTest, ACancelledDialogChoosesNothing) {
  FakePortal portal(bus.address(), 1u, {"file:///data/runs/a.csv"});
  ASSERT_TRUE(portal.owned());
  PortalDialog dialog(bus.address());
  EXPECT_TRUE(ask(dialog, request).empty());
}

TEST_F(PortalDialogTest, EndingTheDialogClosesTheRequestStillOpen) {
  FakePortal portal(bus.address(), std::nullopt, {});
  ASSERT_TRUE(portal.owned());
  auto opened = portal.open_file_called();
  auto closed = portal.close_called();
  std::promise<std::vector<std::filesystem::path>> chosen;
  auto result = chosen.get_future();
  {
    PortalDialog dialog(bus.address());
    dialog.open_files(request, [&](std::vector<std::filesystem::path> paths) {
      chosen.set_value(std::move(paths));
    });
    ASSERT_TRUE(portal.called(opened));
  }
  EXPECT_TRUE(portal.called(closed));
  ASSERT_EQ(result.wait_for(1s), std::future_status::ready);
  EXPECT_TRUE(result.get().empty());
}

TEST_F(PortalDialogTest, SaveAsksSaveFileWithTheProposedNameFolderAndFilter) {
  FakePortal portal(bus.address(), 0u, {"file:///data/runs/new%20plan.trazzo"});
  ASSERT_TRUE(portal.owned());
  PortalDialog dialog(bus.address());
  std::promise<std::vector<std::filesystem::path>> chosen;
  auto result = chosen.get_future();
  dialog.save_file(
      {"Save Workspace As",
       "/data/runs",
       "plan.trazzo",
       {{"Trazzo Workspace (*.trazzo)", {"trazzo"}}}},
      [&](std::vector<std::filesystem::path> paths) { chosen.set_value(std::move(paths)); });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_THAT(result.get(), ElementsAre("/data/runs/new plan.trazzo"));

  EXPECT_EQ(portal.call().method, "SaveFile");
  EXPECT_EQ(portal.call().title, "Save Workspace As");
  GVariant* options = portal.call().options;
  const gchar* name = nullptr;
  EXPECT_TRUE(g_variant_lookup(options, "current_name", "&s", &name));
  EXPECT_STREQ(name, "plan.trazzo");
  EXPECT_EQ(folder_of(options), "/data/runs");
  EXPECT_FALSE(g_variant_lookup_value(options, "multiple", nullptr))
      << "SaveFile has no multiple choice";
  EXPECT_EQ(filters_of(options),
            "[('Trazzo Workspace (*.trazzo)', [(0, '*.trazzo'), (0, '*.TRAZZO')])]");
}

TEST_F(PortalDialogTest, ACancelledSaveChoosesNothing) {
  FakePortal portal(bus.address(), 1u, {"file:///data/runs/plan.trazzo"});
  ASSERT_TRUE(portal.owned());
  PortalDialog dialog(bus.address());
  std::promise<std::vector<std::filesystem::path>> chosen;
  auto result = chosen.get_future();
  dialog.save_file(
      {"Save Workspace As", "", "plan.trazzo", {}},
      [&](std::vector<std::filesystem::path> paths) { chosen.set_value(std::move(paths)); });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(result.get().empty());
  EXPECT_EQ(portal.call().method, "SaveFile");
}

TEST_F(PortalDialogTest, BothRequestsCarryTheParentWindowAsGiven) {
  FakePortal portal(bus.address(), 1u, {});
  ASSERT_TRUE(portal.owned());
  PortalDialog dialog(bus.address());
  OpenFilesRequest open = request;
  open.parent_window = "x11:4a0001e";
  ask(dialog, open);
  EXPECT_EQ(portal.call().method, "OpenFile");
  EXPECT_EQ(portal.call().parent_window, "x11:4a0001e");

  std::promise<std::vector<std::filesystem::path>> chosen;
  auto result = chosen.get_future();
  SaveFileRequest save{"Save Workspace As", "", "plan.trazzo", {}, "x11:2c00007"};
  dialog.save_file(
      save, [&](std::vector<std::filesystem::path> paths) { chosen.set_value(std::move(paths)); });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(portal.call().method, "SaveFile");
  EXPECT_EQ(portal.call().parent_window, "x11:2c00007");
}

TEST(PortalAvailability, NoBusAtTheAddressMeansNoPortal) {
  EXPECT_FALSE(portal_available("unix:path=/nonexistent/trazzo-test-bus"));
}

}  // namespace
}  // namespace trazzo::platform
