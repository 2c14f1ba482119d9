#pragma once
// The "Leave Feedback" form and the request that carries a message to the maker's service.

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trazzo::gui {
class Item;
struct Theme;
class Window;
}  // namespace trazzo::gui

namespace trazzo::update {

// The feedback service's address, scheme and host: the setting "feedback_url", else the
// maker's service.
inline constexpr std::string_view feedback_url_key = "feedback_url";
std::string feedback_url();

// The request body: `text`, `category`, `os_info`, `username`, in this order.
nlohmann::ordered_json feedback_payload(const std::string& text,
                                        const std::string& category_display_name,
                                        const std::string& os_info, const std::string& username);

// Posts `payload` to <feedback_url>/api/feedback and reports the outcome by toasts and the log.
// Raising `stop` (the program is closing) abandons the request, with a line in the log only.
void send_request(const nlohmann::ordered_json& payload, std::stop_token stop = {});

// Builds a new form under `host` and returns it. Submit sends on a thread of the program's
// background work (core/background_work.hpp).
std::shared_ptr<gui::Window> show_feedback_popup(gui::Item& host,
                                                 std::shared_ptr<gui::Theme> border_theme);

}  // namespace trazzo::update
