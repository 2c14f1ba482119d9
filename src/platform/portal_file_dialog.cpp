#include "platform/portal_file_dialog.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/logging.hpp"
#include "platform/thread.hpp"

namespace trazzo::platform {

namespace {

const core::Logger& logger() {
  static const core::Logger instance = core::get_logger("PLATFORM");
  return instance;
}

constexpr std::string_view request_interface = "org.freedesktop.portal.Request";
constexpr int bus_call_timeout_ms = 5000;

// A private connection stays open (held by GDBus's worker) until it is closed.
struct CloseConnection {
  void operator()(GDBusConnection* connection) const {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};
using Connection = std::unique_ptr<GDBusConnection, CloseConnection>;

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Owns a GError and gives its message.
struct Error {
  GError* error = nullptr;
  ~Error() { g_clear_error(&error); }
  std::string message() const { return error ? error->message : "unknown error"; }
};

Connection connect(const std::string& address, Error& error) {
  return Connection(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error.error));
}

Variant call_bus(GDBusConnection* connection, const char* method, GVariant* parameters,
                 const char* reply_type) {
  return Variant(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, bus_call_timeout_ms, nullptr,
      nullptr));
}

// The answer of one request, filled by the Response signal on the dialog's own thread.
struct Answer {
  bool received = false;
  std::uint32_t response = 2;
  std::vector<std::string> uris;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto& answer = *static_cast<Answer*>(data);
  answer.received = true;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
    return;  // a malformed answer chooses nothing
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer.response, &results);
  const Variant owned_results(results);
  if (const Variant uris{g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY)}) {
    gsize count = 0;
    const gchar** list = g_variant_get_strv(uris.get(), &count);
    answer.uris.assign(list, list + count);
    g_free(list);
  }
}

// The options every request carries: its handle token, modality, filters and start folder.
void add_common_options(GVariantBuilder& options, const std::string& token,
                        const std::vector<FileFilter>& filters, const std::string& location) {
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (!filters.empty()) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileFilter& filter : filters) {
      GVariantBuilder patterns;
      g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
      for (const std::string& pattern : glob_patterns(filter))
        g_variant_builder_add(&patterns, "(us)", 0u, pattern.c_str());  // 0: a glob pattern
      g_variant_builder_add(&list, "(s@a(us))", filter.label.c_str(),
                            g_variant_builder_end(&patterns));
    }
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&list));
  }
  if (!location.empty()) {
    const std::string folder = expand_home(location).string();
    g_variant_builder_add(&options, "{sv}", "current_folder",
                          g_variant_new_bytestring(folder.c_str()));
  }
}

GVariant* open_file_options(const OpenFilesRequest& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  add_common_options(options, token, request.folders ? std::vector<FileFilter>{} : request.filters,
                     request.default_location);
  g_variant_builder_add(&options, "{sv}", "multiple",
                        g_variant_new_boolean(request.allow_multiple_files));
  if (request.folders)
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(true));
  return g_variant_builder_end(&options);
}

GVariant* save_file_options(const SaveFileRequest& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  add_common_options(options, token, request.filters, request.default_location);
  if (!request.current_name.empty())
    g_variant_builder_add(&options, "{sv}", "current_name",
                          g_variant_new_string(request.current_name.c_str()));
  return g_variant_builder_end(&options);
}

std::string next_token() {
  static std::atomic<unsigned> counter{0};
  return "trazzo" + std::to_string(++counter);
}

}  // namespace

std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code error;
    if (std::filesystem::is_socket(socket, error)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

bool portal_available(const std::string& address) {
  Error error;
  const Connection connection = connect(address, error);
  if (!connection) {
    logger().debug("No session bus for the file chooser portal: {}", error.message());
    return false;
  }
  const std::string name(portal_bus_name);
  if (const Variant owner =
          call_bus(connection.get(), "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)")) {
    gboolean has_owner = FALSE;
    g_variant_get(owner.get(), "(b)", &has_owner);
    if (has_owner) return true;
  }
  if (const Variant names = call_bus(connection.get(), "ListActivatableNames", nullptr, "(as)")) {
    const Variant list{g_variant_get_child_value(names.get(), 0)};
    gsize count = 0;
    const gchar** activatable = g_variant_get_strv(list.get(), &count);
    const bool found = std::find(activatable, activatable + count, name) != activatable + count;
    g_free(activatable);
    return found;
  }
  return false;
}

std::string portal_request_path(std::string_view unique_name, std::string_view token) {
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(portal_object_path) + "/request/" + sender + "/" + std::string(token);
}

std::vector<std::filesystem::path> paths_from_portal_response(
    std::uint32_t response, const std::vector<std::string>& uris) {
  std::vector<std::filesystem::path> paths;
  if (response != 0) return paths;
  for (const std::string& uri : uris) {
    gchar* host = nullptr;
    gchar* file = g_filename_from_uri(uri.c_str(), &host, nullptr);
    const bool local =
        file && (!host || std::string_view(host) == "localhost") && g_path_is_absolute(file);
    if (local)
      paths.emplace_back(file);
    else
      logger().warning("The file chooser gave a location that is not a local file: {}", uri);
    g_free(file);
    g_free(host);
  }
  return paths;
}

struct PortalDialog::Run {
  Run() : context(g_main_context_new()) {}
  ~Run() { g_main_context_unref(context); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void stop() {
    stopping = true;
    g_main_context_wakeup(context);
  }

  GMainContext* context;
  std::atomic<bool> stopping{false};
  std::atomic<bool> finished{false};
  std::jthread worker;
};

namespace {

// One dialog, start to end, on the calling worker: the chosen paths, or nothing.
std::vector<std::filesystem::path> ask_portal(const std::string& address, const std::string& method,
                                              const std::string& parent_window,
                                              const std::string& title,
                                              const PortalDialog::Options& options,
                                              GMainContext* context,
                                              const std::atomic<bool>& stopping) {
  Error error;
  const Connection connection = connect(address, error);
  if (!connection) {
    logger().error("Failed to open the file dialog: {}", error.message());
    return {};
  }
  GDBusConnection* bus = connection.get();
  const std::string token = next_token();
  std::string handle = portal_request_path(g_dbus_connection_get_unique_name(bus), token);
  Answer answer;
  const std::string name(portal_bus_name), request_name(request_interface);
  const auto subscribe = [&](const std::string& path) {
    return g_dbus_connection_signal_subscribe(bus, name.c_str(), request_name.c_str(), "Response",
                                              path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                              on_response, &answer, nullptr);
  };
  // Subscribed before the call, so that an answer that comes at once is not missed.
  guint subscription = subscribe(handle);
  const std::string object(portal_object_path), chooser(file_chooser_interface);
  const Variant reply(g_dbus_connection_call_sync(
      bus, name.c_str(), object.c_str(), chooser.c_str(), method.c_str(),
      g_variant_new("(ss@a{sv})", parent_window.c_str(), title.c_str(), options(token)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, bus_call_timeout_ms, nullptr, &error.error));
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    logger().error("Failed to open the file dialog: {}", error.message());
    return {};
  }
  const gchar* given = nullptr;
  g_variant_get(reply.get(), "(&o)", &given);
  if (handle != given) {  // a portal older than the handle token
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    handle = given;
    subscription = subscribe(handle);
  }
  while (!answer.received && !stopping) g_main_context_iteration(context, TRUE);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  if (!answer.received) {
    g_dbus_connection_call_sync(bus, name.c_str(), handle.c_str(), request_name.c_str(), "Close",
                                nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, bus_call_timeout_ms,
                                nullptr, nullptr);
    return {};
  }
  return paths_from_portal_response(answer.response, answer.uris);
}

}  // namespace

PortalDialog::~PortalDialog() {
  std::vector<std::shared_ptr<Run>> runs;
  {
    std::lock_guard lock(mutex_);
    runs.swap(runs_);
  }
  for (const auto& run : runs) run->stop();
  for (const auto& run : runs)
    if (run->worker.joinable()) run->worker.join();
}

void PortalDialog::open_files(const OpenFilesRequest& request, FilesChosen done) {
  start(
      "OpenFile", request.parent_window, request.title,
      [request](const std::string& token) { return open_file_options(request, token); },
      std::move(done));
}

void PortalDialog::save_file(const SaveFileRequest& request, FilesChosen done) {
  start(
      "SaveFile", request.parent_window, request.title,
      [request](const std::string& token) { return save_file_options(request, token); },
      std::move(done));
}

void PortalDialog::start(std::string method, std::string parent_window, std::string title,
                         Options options, FilesChosen done) {
  auto run = std::make_shared<Run>();
  std::lock_guard lock(mutex_);
  std::erase_if(runs_, [](const std::shared_ptr<Run>& r) { return r->finished.load(); });
  run->worker = start_thread(
      "file_dialog", [run = run.get(), address = address_, method = std::move(method),
                      parent_window = std::move(parent_window), title = std::move(title),
                      options = std::move(options), done = std::move(done)](std::stop_token) {
        g_main_context_push_thread_default(run->context);
        std::vector<std::filesystem::path> chosen =
            ask_portal(address, method, parent_window, title, options, run->context, run->stopping);
        g_main_context_pop_thread_default(run->context);
        if (done) done(std::move(chosen));
        run->finished = true;  // from here the run may be dropped; the thread only ends
      });
  runs_.push_back(std::move(run));
}

}  // namespace trazzo::platform
