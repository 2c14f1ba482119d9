#include "core/unsaved_changes_guard.hpp"

#include <gtest/gtest.h>

namespace trazzo::core {
namespace {

// A workspace with fake prompt and save: the test answers the prompt and finishes the save.
class GuardTest : public ::testing::Test {
 protected:
  GuardTest() {
    services_.close_all_popups = [this] { ++popups_closed_; };
    services_.ask = [this](const std::string& message, std::function<void(GuardAnswer)> answer) {
      messages_.push_back(message);
      answer_ = std::move(answer);
    };
    services_.save_current_workspace = [this](std::function<void()> on_complete) {
      ++saves_started_;
      on_save_complete_ = std::move(on_complete);
    };
  }

  void guard(std::string_view action = "closing") {
    guard_unsaved_changes(
        state_, services_, [this] { ++proceeded_; }, action);
  }
  void bind_unsaved() {
    state_.init({[](const std::string&) {}, [] {}});
    state_.mark_dirty();
  }
  // The save worker finishing: marks the workspace saved, then runs the continuation.
  void finish_save(const std::filesystem::path& path) {
    state_.mark_saved(path);
    on_save_complete_();
  }

  WorkspaceState state_;
  GuardServices services_;
  std::vector<std::string> messages_;
  std::function<void(GuardAnswer)> answer_;
  std::function<void()> on_save_complete_;
  int popups_closed_ = 0, proceeded_ = 0, saves_started_ = 0;
};

TEST_F(GuardTest, CleanOrUnboundWorkspaceProceedsAtOnceWithoutPrompt) {
  state_.mark_dirty();  // unsaved, but not yet bound to the window
  guard();
  EXPECT_EQ(proceeded_, 1);
  state_.init({[](const std::string&) {}, [] {}});
  guard();
  EXPECT_EQ(proceeded_, 2);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(popups_closed_, 0) << "open menus stay open";
}

TEST_F(GuardTest, PromptNamesTheWorkspaceAndAction) {
  bind_unsaved();
  guard("quitting");
  guard();
  EXPECT_EQ(popups_closed_, 2);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Save changes to \"Untitled\" before quitting?",
                                                 "Save changes to \"Untitled\" before closing?"}));
  EXPECT_EQ(proceeded_, 0);
}

TEST_F(GuardTest, CancelKeepsTheWorkspaceUnsavedAndDoesNothing) {
  bind_unsaved();
  guard("creating a new workspace");
  answer_(GuardAnswer::cancel);
  answer_(GuardAnswer::dont_save);  // a second answer to a closed prompt is ignored
  EXPECT_EQ(proceeded_, 0);
  EXPECT_EQ(saves_started_, 0);
  EXPECT_TRUE(state_.dirty());
}

TEST_F(GuardTest, DontSaveRunsTheActionOnceWithoutSaving) {
  bind_unsaved();
  guard("opening another workspace");
  answer_(GuardAnswer::dont_save);
  answer_(GuardAnswer::dont_save);
  EXPECT_EQ(proceeded_, 1);
  EXPECT_EQ(saves_started_, 0);
}

TEST_F(GuardTest, SaveRunsTheActionOnlyAfterTheSaveSucceeded) {
  bind_unsaved();
  state_.mark_saved("/w/Plan.trazzo");
  state_.mark_dirty();
  guard("quitting");
  EXPECT_EQ(messages_.back(), "Save changes to \"Plan\" before quitting?");
  answer_(GuardAnswer::save);
  EXPECT_EQ(saves_started_, 1);
  EXPECT_EQ(proceeded_, 0) << "waits for the save";
  finish_save("/w/Plan.trazzo");
  EXPECT_EQ(proceeded_, 1);
  EXPECT_FALSE(state_.dirty());
}

TEST_F(GuardTest, AbandonedSaveNeverRunsTheAction) {
  bind_unsaved();
  guard();
  answer_(GuardAnswer::save);
  EXPECT_EQ(saves_started_, 1);
  // Save As cancelled or the save failed: the save never calls its continuation.
  EXPECT_EQ(proceeded_, 0);
  EXPECT_TRUE(state_.dirty());
}

TEST(GuardKeys, EscapeCancelsAndEnterSaves) {
  EXPECT_EQ(guard_answer_for_key(Key::escape), GuardAnswer::cancel);
  EXPECT_EQ(guard_answer_for_key(Key::enter), GuardAnswer::save);
  EXPECT_EQ(guard_answer_for_key(Key::keypad_enter), std::nullopt);
  EXPECT_EQ(guard_answer_for_key(Key::s), std::nullopt);
}

}  // namespace
}  // namespace trazzo::core
