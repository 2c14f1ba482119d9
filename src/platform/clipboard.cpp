#include "platform/clipboard.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include "core/logging.hpp"
#include "core/thread_guard.hpp"
#include "platform/thread.hpp"

namespace trazzo::platform {

namespace {

// Data above this size goes in increments (the INCR protocol of the X clipboard conventions).
constexpr std::size_t max_chunk = 256 * 1024;

struct Connection {
  xcb_connection_t* conn = nullptr;
  ~Connection() {
    if (conn) xcb_disconnect(conn);
  }
};

// One paste that goes in increments: the next chunk follows each time the requestor deletes
// the property.
struct Transfer {
  xcb_atom_t target;
  std::shared_ptr<const std::string> bytes;
  std::size_t offset = 0;
};

class X11Clipboard : public Clipboard {
 public:
  explicit X11Clipboard(std::string display_name) : display_name_(std::move(display_name)) {}

  ~X11Clipboard() override {
    if (!connection_.conn) return;
    // A message to our own window ends the serving thread.
    xcb_client_message_event_t quit{};
    quit.response_type = XCB_CLIENT_MESSAGE;
    quit.format = 32;
    quit.window = window_;
    quit.type = quit_atom_;
    xcb_send_event(connection_.conn, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&quit));
    xcb_flush(connection_.conn);
    if (thread_.joinable()) thread_.join();
  }

  void publish(std::vector<ClipboardData> data) override {
    std::lock_guard lock(mutex_);
    connect();
    std::vector<std::pair<xcb_atom_t, std::shared_ptr<const std::string>>> offered;
    for (auto& d : data) offered.emplace_back(atom(d.mime_type), std::move(d.bytes));
    offered_ = std::move(offered);
    xcb_set_selection_owner(connection_.conn, window_, clipboard_atom_, XCB_CURRENT_TIME);
    if (!owner_is_us()) {
      offered_.clear();
      throw std::runtime_error("another program keeps the clipboard");
    }
  }

 private:
  // Caller holds mutex_.
  void connect() {
    if (connection_.conn) return;
    int screen_number = 0;
    xcb_connection_t* conn =
        xcb_connect(display_name_.empty() ? nullptr : display_name_.c_str(), &screen_number);
    if (xcb_connection_has_error(conn)) {
      xcb_disconnect(conn);
      throw ClipboardUnavailable("no X display to hold the clipboard");
    }
    connection_.conn = conn;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    window_ = xcb_generate_id(conn);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window_, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    clipboard_atom_ = atom("CLIPBOARD");
    targets_atom_ = atom("TARGETS");
    incr_atom_ = atom("INCR");
    quit_atom_ = atom("TRAZZO_CLIPBOARD_QUIT");
    max_property_ = std::min<std::size_t>(max_chunk, xcb_get_maximum_request_length(conn) * 4 - 64);
    thread_ = std::thread(core::guarded("clipboard", [this] {
      set_current_thread_name("clipboard");
      serve();
    }));
  }

  xcb_atom_t atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection_.conn,
        xcb_intern_atom(connection_.conn, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (!reply) throw std::runtime_error(fmt::format("the X server gave no atom for {}", name));
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }

  void serve() {
    xcb_connection_t* conn = connection_.conn;
    while (xcb_generic_event_t* event = xcb_wait_for_event(conn)) {
      const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
      std::lock_guard lock(mutex_);
      switch (event->response_type & 0x7f) {
        case 0: {  // an error, typically a requestor window that went away mid-paste
          const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
          for (auto it = transfers_.begin(); it != transfers_.end();) {
            it = it->first.first == error->resource_id ? transfers_.erase(it) : std::next(it);
          }
          break;
        }
        case XCB_SELECTION_REQUEST:
          answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
          break;
        case XCB_PROPERTY_NOTIFY:
          next_chunk(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
          break;
        case XCB_SELECTION_CLEAR:
          // Another program took the clipboard, unless a publish took it back meanwhile.
          if (!owner_is_us()) offered_.clear();
          break;
        case XCB_CLIENT_MESSAGE:
          if (reinterpret_cast<const xcb_client_message_event_t*>(event)->type == quit_atom_)
            return;
          break;
        default:
          break;
      }
      xcb_flush(conn);
    }
  }

  bool owner_is_us() {
    auto* reply = xcb_get_selection_owner_reply(
        connection_.conn, xcb_get_selection_owner(connection_.conn, clipboard_atom_), nullptr);
    const bool owned = reply && reply->owner == window_;
    std::free(reply);
    return owned;
  }

  void answer(const xcb_selection_request_event_t& request) {
    xcb_connection_t* conn = connection_.conn;
    // Obsolete requestors name no property: the target serves as one.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    bool served = false;
    if (request.selection == clipboard_atom_ && !offered_.empty()) {
      if (request.target == targets_atom_) {
        std::vector<xcb_atom_t> targets{targets_atom_};
        for (const auto& [type, bytes] : offered_) targets.push_back(type);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                            32, static_cast<std::uint32_t>(targets.size()), targets.data());
        served = true;
      } else if (auto it = std::find_if(offered_.begin(), offered_.end(),
                                        [&](const auto& o) { return o.first == request.target; });
                 it != offered_.end()) {
        const std::string& bytes = *it->second;
        if (bytes.size() <= max_property_) {
          xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property,
                              request.target, 8, static_cast<std::uint32_t>(bytes.size()),
                              bytes.data());
        } else {
          const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(conn, request.requestor, XCB_CW_EVENT_MASK, &mask);
          const auto size =
              static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
          xcb_change_property(conn, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_atom_,
                              32, 1, &size);
          transfers_[{request.requestor, property}] = Transfer{request.target, it->second, 0};
        }
        served = true;
      }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : static_cast<xcb_atom_t>(XCB_NONE);
    xcb_send_event(conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
  }

  void next_chunk(const xcb_property_notify_event_t& event) {
    if (event.state != XCB_PROPERTY_DELETE) return;
    const auto it = transfers_.find({event.window, event.atom});
    if (it == transfers_.end()) return;
    Transfer& t = it->second;
    const std::size_t n = std::min(max_property_, t.bytes->size() - t.offset);
    xcb_change_property(connection_.conn, XCB_PROP_MODE_REPLACE, event.window, event.atom, t.target,
                        8, static_cast<std::uint32_t>(n), t.bytes->data() + t.offset);
    t.offset += n;
    if (n == 0) {  // the empty chunk that ends the paste is written
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(connection_.conn, event.window, XCB_CW_EVENT_MASK, &none);
      transfers_.erase(it);
    }
  }

  std::string display_name_;
  std::mutex mutex_;  // everything below, between publishers and the serving thread
  Connection connection_;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_atom_ = 0, targets_atom_ = 0, incr_atom_ = 0, quit_atom_ = 0;
  std::size_t max_property_ = max_chunk;
  std::vector<std::pair<xcb_atom_t, std::shared_ptr<const std::string>>> offered_;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Clipboard> make_desktop_clipboard(std::string display_name) {
  return std::make_unique<X11Clipboard>(std::move(display_name));
}

Clipboard& desktop_clipboard() {
  static const std::unique_ptr<Clipboard> clipboard = make_desktop_clipboard();
  return *clipboard;
}

}  // namespace trazzo::platform
