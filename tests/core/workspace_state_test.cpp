#include "core/workspace_state.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace trazzo::core {
namespace {

class WorkspaceStateTest : public ::testing::Test {
 protected:
  void bind() {
    state_.init({[this](const std::string& t) { titles_.push_back(t); }, [this] { ++wakes_; }});
  }
  WorkspaceState state_;
  std::vector<std::string> titles_;
  int wakes_ = 0;
};

TEST_F(WorkspaceStateTest, TitleTransitionsThroughEditSaveLoadAndNew) {
  state_.mark_dirty();  // start-up marks before the window is bound: no title yet
  EXPECT_TRUE(state_.dirty());
  EXPECT_TRUE(titles_.empty());
  bind();
  EXPECT_FALSE(state_.dirty());
  state_.mark_dirty();
  state_.mark_dirty();  // already unsaved: the title is written once
  state_.mark_saved("/work/MyProject.trazzo");
  state_.mark_dirty();
  state_.mark_loaded("/work/a.b.trazzo");
  state_.reset_new();
  EXPECT_EQ(titles_, (std::vector<std::string>{"Untitled - Trazzo", "Untitled* - Trazzo",
                                               "MyProject - Trazzo", "MyProject* - Trazzo",
                                               "a.b - Trazzo", "Untitled - Trazzo"}));
  EXPECT_EQ(wakes_, 6);
  EXPECT_FALSE(state_.path().has_value());
  EXPECT_EQ(state_.name(), "Untitled");
}

TEST_F(WorkspaceStateTest, NamesComeFromTheFileStem) {
  state_.mark_saved("/x/noext");
  EXPECT_EQ(state_.name(), "noext");
  state_.mark_saved(std::string("/x/MyProject.trazzo"));
  EXPECT_EQ(state_.name(), "MyProject");
  const auto saved_path = state_.path();
  state_.mark_loaded(std::filesystem::path("/x/MyProject.trazzo"));
  EXPECT_EQ(state_.path(), saved_path);
  EXPECT_FALSE(state_.dirty());
}

TEST_F(WorkspaceStateTest, SuppressedMarksAreDroppedAndScopesNest) {
  bind();
  titles_.clear();
  {
    auto outer = state_.suppress();
    {
      auto inner = state_.suppress();
      state_.mark_dirty();
    }
    state_.mark_dirty();
    std::thread([this] { state_.mark_dirty(); }).join();  // silenced on every thread
    state_.mark_saved("/x/Inside.trazzo");                // still takes effect
  }
  EXPECT_FALSE(state_.dirty());
  EXPECT_EQ(titles_, std::vector<std::string>{"Inside - Trazzo"});
  state_.mark_dirty();
  EXPECT_TRUE(state_.dirty());
}

TEST_F(WorkspaceStateTest, ScopeLeftByAnExceptionRestoresMarking) {
  try {
    auto scope = state_.suppress();
    throw std::runtime_error("load failed");
  } catch (const std::runtime_error&) {
  }
  state_.mark_dirty();
  EXPECT_TRUE(state_.dirty());
}

TEST_F(WorkspaceStateTest, WindowThatRefusesTheTitleStillUpdatesTheState) {
  state_.init({[](const std::string&) { throw std::runtime_error("window destroyed"); }, [] {}});
  state_.mark_dirty();
  EXPECT_TRUE(state_.dirty());
  state_.mark_saved("/x/P.trazzo");
  EXPECT_EQ(state_.name(), "P");
  EXPECT_FALSE(state_.dirty());
}

}  // namespace
}  // namespace trazzo::core
