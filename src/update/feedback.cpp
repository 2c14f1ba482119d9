#include "update/feedback.hpp"

#include <algorithm>
#include <array>

#include "core/background_work.hpp"
#include "core/http.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/proxy.hpp"
#include "core/strings.hpp"
#include "gui/containers.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "platform/system_info.hpp"

namespace trazzo::update {
namespace {

constexpr int request_timeout_s = 10;

struct Category {
  const char* display_name;
  const char* value;
};
constexpr std::array<Category, 7> categories{{
    {"General Feedback", "general_feedback"},
    {"Feature Request", "feature_request"},
    {"Bug Report", "bug_report"},
    {"Performance Issue", "performance_issue"},
    {"UI/UX Issue", "ui_ux_issue"},
    {"Documentation", "documentation"},
    {"Support Request", "support_request"},
}};

constexpr const char* shipped_feedback_url = "https://trazzo.app";

}  // namespace

std::string feedback_url() {
  const auto value = core::preferences().get(feedback_url_key, shipped_feedback_url);
  return value.is_string() ? value.get<std::string>() : shipped_feedback_url;
}

nlohmann::ordered_json feedback_payload(const std::string& text,
                                        const std::string& category_display_name,
                                        const std::string& os_info, const std::string& username) {
  const auto chosen = std::find_if(categories.begin(), categories.end(), [&](const Category& c) {
    return category_display_name == c.display_name;
  });
  const Category& category = chosen == categories.end() ? categories.front() : *chosen;
  nlohmann::ordered_json payload;
  payload["text"] = text;
  payload["category"] = category.value;
  payload["os_info"] = os_info;
  payload["username"] = username;
  return payload;
}

void send_request(const nlohmann::ordered_json& payload, std::stop_token stop) {
  // Text the user typed may not be valid UTF-8: replace what cannot be encoded.
  const std::string body =
      payload.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  const auto outcome = core::http_post(feedback_url() + "/api/feedback", core::applied_proxy_url(),
                                       request_timeout_s, "application/json", body, stop);
  if (const auto* failure = std::get_if<core::HttpFailure>(&outcome)) {
    if (stop.stop_requested()) {
      core::error_logger().error(
          "Feedback not sent: the program closed while it was being submitted");
      return;
    }
    gui::show_error_notification("Failed to submit feedback. Please try again.");
    core::error_logger().error("Failed to submit feedback: {}", failure->message);
    return;
  }
  const long status = std::get<core::HttpStatus>(outcome).code;
  if (status == 200) {
    gui::show_success_notification("Feedback submitted successfully. Thank you!");
    core::debug_logger().info("Feedback submitted successfully");
  } else {
    gui::show_error_notification("Failed to submit feedback (HTTP " + std::to_string(status) + ")");
    core::error_logger().error("Failed to submit feedback: HTTP {}", status);
  }
}

std::shared_ptr<gui::Window> show_feedback_popup(gui::Item& host,
                                                 std::shared_ptr<gui::Theme> border_theme) {
  auto form_popup = host.add<gui::Window>("Leave Feedback");
  form_popup->set_size({250, 400});
  form_popup->set_pos({400, 200});
  form_popup->theme = std::move(border_theme);
  form_popup->autosize = true;

  const std::string os_info = platform::os_description();
  const std::string username = platform::login_name();

  form_popup->add<gui::Text>("Help us improve Trazzo by sharing your feedback:");
  form_popup->add<gui::Spacer>(ImVec2(0, 10));
  form_popup->add<gui::Text>("Feedback Category:");
  std::vector<std::string> category_options;
  for (const Category& c : categories) category_options.emplace_back(c.display_name);
  auto category_combo = form_popup->add<gui::Combo>(std::move(category_options), "##category");
  category_combo->value = categories.front().display_name;
  category_combo->width = 400;
  form_popup->add<gui::Spacer>(ImVec2(0, 5));
  form_popup->add<gui::Text>("Your Feedback:");
  auto feedback_input = form_popup->add<gui::InputText>("##feedback");
  feedback_input->multiline = true;
  feedback_input->size = {450, 150};
  form_popup->add<gui::Spacer>(ImVec2(0, 10));
  form_popup->add<gui::Text>("System Info: " + os_info);
  form_popup->add<gui::Text>("Username: " + username);
  form_popup->add<gui::Spacer>(ImVec2(0, 10));

  auto buttons = form_popup->add<gui::HorizontalLayout>();
  buttons->align = gui::HorizontalLayout::Align::right;
  auto cancel = buttons->add<gui::Button>("Cancel");
  auto submit = buttons->add<gui::Button>("Submit");
  cancel->size = submit->size = {100, 0};

  const std::weak_ptr<gui::Window> form = form_popup;
  cancel->hooks.callback.add([form](gui::Item&) {
    if (auto window = form.lock()) window->remove();
  });
  submit->hooks.callback.add([form, os_info, username,
                              combo = std::weak_ptr<gui::Combo>(category_combo),
                              input = std::weak_ptr<gui::InputText>(feedback_input)](gui::Item&) {
    auto window = form.lock();
    auto text_field = input.lock();
    auto category = combo.lock();
    if (!window || !text_field || !category) return;
    if (core::trim(text_field->value).empty()) {
      gui::show_error_notification("Please enter feedback text before submitting");
      return;
    }
    try {
      auto payload = feedback_payload(text_field->value, category->value, os_info, username);
      window->remove();
      gui::show_info_notification("Submitting feedback...");
      core::background_work().start(
          "feedback",
          [payload = std::move(payload)](std::stop_token stop) { send_request(payload, stop); });
    } catch (const std::exception& e) {
      gui::show_error_notification("Error submitting feedback");
      core::error_logger().error("Error submitting feedback: {}", e.what());
    }
  });
  gui::ui::wake();
  return form_popup;
}

}  // namespace trazzo::update
