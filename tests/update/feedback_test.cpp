#include "update/feedback.hpp"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/background_work.hpp"
#include "core/preferences.hpp"

#include "gui/containers.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_socket.hpp"
#include "support/scoped_preferences.hpp"

namespace trazzo::update {
namespace {

// Answers one request on 127.0.0.1 with `status` and hands over the whole request it read.
// A server that holds its answer replies only once released (or when it goes).
class RecordingServer {
 public:
  enum class Answer { at_once, when_released };
  explicit RecordingServer(int status, Answer answer = Answer::at_once) {
    if (answer == Answer::at_once) release();
    const test::loopback::Listener listener = test::loopback::listen_tcp(4);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this, status] { serve(status); });
  }
  ~RecordingServer() {
    release();
    test::loopback::stop_listening(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string request() { return request_.get_future().get(); }
  void release() {
    std::call_once(release_once_, [this] { released_.set_value(); });
  }

 private:
  void serve(int status) {
    const int client = test::loopback::accept_client(listener_);
    if (client < 0) {
      request_.set_value({});
      return;
    }
    std::string request;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (request.size() < wanted) {
      const long n = test::loopback::receive(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
      const auto end = request.find("\r\n\r\n");
      const auto field = request.find("Content-Length: ");
      if (end != std::string::npos && field != std::string::npos && field < end)
        wanted = end + 4 + std::stoul(request.substr(field + 16));
    }
    request_.set_value(request);
    answer_.wait();
    const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                              " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    test::loopback::send_all(client, reply.data(), reply.size());
    test::loopback::close_socket(client);
  }

  int listener_ = -1;
  int port_ = 0;
  std::promise<std::string> request_;
  std::promise<void> released_;
  std::shared_future<void> answer_ = released_.get_future().share();
  std::once_flag release_once_;
  std::thread thread_;
};

std::string body_of(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

std::vector<std::string> toast_messages() {
  std::vector<std::string> messages;
  for (const auto& toast : gui::toasts().toasts())
    if (!toast->close_requested) messages.push_back(toast->message);
  return messages;
}

class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override { gui::toasts().dismiss_all(); }  // toasts of earlier tests leave
  test::LogCapture errors{"ERROR"};
  test::LogCapture debug{"DEBUG"};
};

TEST_F(FeedbackTest, EachCategoryNameSendsItsValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"General Feedback", "general_feedback"},
      {"Feature Request", "feature_request"},
      {"Bug Report", "bug_report"},
      {"Performance Issue", "performance_issue"},
      {"UI/UX Issue", "ui_ux_issue"},
      {"Documentation", "documentation"},
      {"Support Request", "support_request"},
      {"not a category", "general_feedback"}};
  for (const auto& [name, value] : cases)
    EXPECT_EQ(feedback_payload("t", name, "os", "me")["category"], value) << name;
}

TEST_F(FeedbackTest, PostsTheTextExactlyAsTypedAsJson) {
  RecordingServer server(200);
  const test::ScopedPreferences service{{feedback_url_key, server.url()}};
  send_request(
      feedback_payload("  two\nlines \"quoted\" ", "Bug Report", "Linux 6.1, x86_64", "ana"));
  const std::string request = server.request();
  EXPECT_EQ(request.rfind("POST /api/feedback HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(
      body_of(request),
      R"({"text":"  two\nlines \"quoted\" ","category":"bug_report","os_info":"Linux 6.1, x86_64","username":"ana"})");
  EXPECT_EQ(toast_messages(),
            std::vector<std::string>{"Feedback submitted successfully. Thank you!"});
  EXPECT_EQ(debug.lines(), std::vector<std::string>{"info Feedback submitted successfully"});
}

TEST_F(FeedbackTest, AnyStatusButOkIsAFailure) {
  for (int status : {201, 204, 500}) {
    gui::toasts().dismiss_all();
    RecordingServer server(status);
    const test::ScopedPreferences service{{feedback_url_key, server.url()}};
    send_request(feedback_payload("hello", "General Feedback", "os", "me"));
    const std::string code = std::to_string(status);
    EXPECT_EQ(toast_messages(),
              std::vector<std::string>{"Failed to submit feedback (HTTP " + code + ")"});
    EXPECT_EQ(errors.lines().back(), "error Failed to submit feedback: HTTP " + code);
  }
}

TEST_F(FeedbackTest, AnUnreachableServiceAsksToTryAgain) {
  // Nothing listens on port 1.
  const test::ScopedPreferences service{{feedback_url_key, "http://127.0.0.1:1"}};
  send_request(feedback_payload("hello", "General Feedback", "os", "me"));
  EXPECT_EQ(toast_messages(),
            std::vector<std::string>{"Failed to submit feedback. Please try again."});
  EXPECT_EQ(errors.lines().back().rfind("error Failed to submit feedback: ", 0), 0u);
}

class FeedbackFormTest : public FeedbackTest {
 protected:
  // A worker a test leaves behind ends before the next test begins.
  ~FeedbackFormTest() override { core::background_work().stop_and_wait(); }
  void press(std::string_view label) {
    auto button = form->find_as<gui::Button>(label);
    const auto fns = button->hooks.callback.fns();  // as the item layer runs them: a copy
    for (const auto& fn : fns) fn(*button);
  }
  gui::ScopedUiQueue ui_queue;
  std::shared_ptr<gui::Group> host = std::make_shared<gui::Group>("root");
  std::shared_ptr<gui::Window> form = show_feedback_popup(*host, nullptr);
};

TEST_F(FeedbackFormTest, BlankTextIsRefusedAndTheFormStays) {
  EXPECT_EQ(form->find_as<gui::Combo>("##category")->value, "General Feedback");
  form->find_as<gui::InputText>("##feedback")->value = "  \n\t ";
  press("Submit");
  EXPECT_EQ(toast_messages(),
            std::vector<std::string>{"Please enter feedback text before submitting"});
  EXPECT_EQ(host->children().size(), 1u);
  EXPECT_EQ(form->find_as<gui::InputText>("##feedback")->value, "  \n\t ");
}

TEST_F(FeedbackFormTest, CancelClosesTheFormQuietly) {
  press("Cancel");
  EXPECT_TRUE(host->children().empty());
  EXPECT_TRUE(toast_messages().empty());
}

TEST_F(FeedbackFormTest, SubmitClosesTheFormAndSendsTheChosenCategory) {
  RecordingServer server(200);
  const test::ScopedPreferences service{{feedback_url_key, server.url()}};
  form->find_as<gui::InputText>("##feedback")->value = "Great tool";
  form->find_as<gui::Combo>("##category")->value = "Feature Request";
  press("Submit");
  EXPECT_TRUE(host->children().empty());
  const std::string body = body_of(server.request());
  EXPECT_EQ(body.rfind(R"({"text":"Great tool","category":"feature_request","os_info":")", 0), 0u);
  // The worker is the program's background work: once that has ended, it has reported.
  core::background_work().wait();
  EXPECT_EQ(debug.lines(), std::vector<std::string>{"info Feedback submitted successfully"});
  EXPECT_THAT(toast_messages(),
              testing::UnorderedElementsAre("Submitting feedback...",
                                            "Feedback submitted successfully. Thank you!"));
}

TEST_F(FeedbackFormTest, ClosingTheProgramAbandonsAnUnansweredRequestAndEndsItsWorker) {
  RecordingServer server(200, RecordingServer::Answer::when_released);
  const test::ScopedPreferences service{{feedback_url_key, server.url()}};
  form->find_as<gui::InputText>("##feedback")->value = "Sent as the program closes";
  press("Submit");
  server.request();  // the worker now waits for an answer that does not come
  core::background_work().stop_and_wait();
  EXPECT_EQ(core::background_work().running(), 0u);
  EXPECT_EQ(errors.lines(),
            std::vector<std::string>{
                "error Feedback not sent: the program closed while it was being submitted"});
  EXPECT_TRUE(debug.lines().empty());
  EXPECT_EQ(toast_messages(), std::vector<std::string>{"Submitting feedback..."});
}

}  // namespace
}  // namespace trazzo::update
