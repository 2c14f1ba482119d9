#include "commands/bus.hpp"

#include <gtest/gtest.h>
#include <sstream>

#include "support/log_capture.hpp"

namespace trazzo::commands {
namespace {

// Appends its name to a shared log on do and removes it on undo.
struct Edit : Command {
  Edit(std::string name, TabUid tab, std::vector<std::string>& state, bool can_undo = true)
      : name(std::move(name)), state(state), can_undo(can_undo) {
    history_tab = tab;
  }
  std::string label() const override { return name; }
  bool undoable() const override { return can_undo; }
  std::any do_() override {
    if (fail_do) throw CommandError("cannot do " + name);
    state.push_back(name);
    return static_cast<int>(state.size());
  }
  void undo() override {
    if (fail_undo) throw CommandError("cannot undo " + name);
    state.pop_back();
  }
  std::string name;
  std::vector<std::string>& state;
  bool can_undo;
  bool fail_do = false;
  bool fail_undo = false;
};

class CommandBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.set_workspace_marker([this] { ++dirty_marks; });
    bus.set_active_tab_provider([this] { return active; });
    bus.add_listener("test", [this](CommandBus::Tab tab) { notified.push_back(tab); });
  }

  std::shared_ptr<Edit> edit(const std::string& name, TabUid t, bool can_undo = true) {
    return std::make_shared<Edit>(name, t, state, can_undo);
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }

  CommandBus bus;
  TabUid tab = 7;
  TabUid active = no_tab;
  std::vector<std::string> state;
  int dirty_marks = 0;
  std::vector<CommandBus::Tab> notified;
  test::LogCapture log{"DEBUG"};
};

TEST_F(CommandBusTest, CommandsThatAreNotRecordedStillMarkAndNotify) {
  EXPECT_EQ(std::any_cast<int>(bus.dispatch(edit("plain", tab, false))), 1);
  EXPECT_EQ(std::any_cast<int>(bus.dispatch(edit("no tab", no_tab))), 2);
  EXPECT_EQ(dirty_marks, 2);
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ(notified[0], tab);
  EXPECT_EQ(notified[1], no_tab);
  EXPECT_FALSE(bus.undo(tab));
  EXPECT_EQ(bus.undo_label(tab), std::nullopt);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(CommandBusTest, UndoRedoMoveEntriesAndANewCommandClearsRedo) {
  bus.dispatch(edit("Rename Plot", tab));
  bus.dispatch(edit("B", tab));
  EXPECT_TRUE(bus.undo(tab));
  EXPECT_EQ(state, (std::vector<std::string>{"Rename Plot"}));
  EXPECT_EQ(bus.undo_label(tab), "Rename Plot");
  EXPECT_EQ(bus.redo_label(tab), "B");
  EXPECT_TRUE(bus.undo(tab));
  EXPECT_TRUE(bus.redo(tab));
  EXPECT_EQ(bus.redo_label(tab), "B");  // the other entry stays for a second redo
  EXPECT_TRUE(bus.redo(tab));
  EXPECT_EQ(state, (std::vector<std::string>{"Rename Plot", "B"}));
  EXPECT_TRUE(bus.undo(tab));
  bus.dispatch(edit("C", tab));
  EXPECT_FALSE(bus.redo(tab));
  EXPECT_EQ(dirty_marks, 3 + 5);  // three commands, five replays
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "[undo] recorded 'Rename Plot' (undo=1, redo=0)",
                             "[undo] recorded 'B' (undo=2, redo=0)",
                             "[undo] undid 'B' (undo=1, redo=1)",
                             "[undo] undid 'Rename Plot' (undo=0, redo=2)",
                             "[undo] redid 'Rename Plot' (undo=1, redo=1)",
                             "[undo] redid 'B' (undo=2, redo=0)",
                             "[undo] undid 'B' (undo=1, redo=1)",
                             "[undo] recorded 'C' (undo=2, redo=0)",
                             "[undo] nothing to redo",
                         }));
}

TEST_F(CommandBusTest, WithoutATabTheActiveTabIsUsedAndTabsStayApart) {
  const TabUid other = 8;
  bus.dispatch(edit("A", tab));
  bus.dispatch(edit("X", other));
  EXPECT_FALSE(bus.undo());  // no active tab
  EXPECT_EQ(bus.undo_label(), std::nullopt);
  active = other;
  EXPECT_EQ(bus.undo_label(), "X");
  EXPECT_TRUE(bus.undo());
  EXPECT_EQ(state, (std::vector<std::string>{"A"}));
  EXPECT_EQ(bus.undo_label(tab), "A");
  EXPECT_EQ(notified.back(), other);
}

TEST_F(CommandBusTest, FailingDoChangesNothing) {
  auto failing = edit("bad", tab);
  failing->fail_do = true;
  EXPECT_THROW(bus.dispatch(failing), CommandError);
  EXPECT_EQ(dirty_marks, 0);
  EXPECT_TRUE(notified.empty());
  EXPECT_EQ(bus.undo_label(tab), std::nullopt);
}

TEST_F(CommandBusTest, FailingReplayKeepsItsEntry) {
  auto first = edit("A", tab);
  auto second = edit("B", tab);
  bus.dispatch(first);
  bus.dispatch(second);
  const int marks = dirty_marks;
  const auto notes = notified.size();

  second->fail_undo = true;
  EXPECT_THROW(bus.undo(tab), CommandError);
  EXPECT_EQ(bus.undo_label(tab), "B");
  EXPECT_EQ(bus.redo_label(tab), std::nullopt);
  EXPECT_EQ(dirty_marks, marks);
  EXPECT_EQ(notified.size(), notes);

  second->fail_undo = false;  // the entry is still there to try again
  EXPECT_TRUE(bus.undo(tab));
  second->fail_do = true;
  EXPECT_THROW(bus.redo(tab), CommandError);
  EXPECT_EQ(bus.redo_label(tab), "B");
  EXPECT_EQ(state, (std::vector<std::string>{"A"}));
}

TEST_F(CommandBusTest, ADroppedHistoryIsGoneAndTheOthersStay) {
  const TabUid other = 8;
  bus.dispatch(edit("A", tab));
  bus.dispatch(edit("X", other));
  bus.drop_histories([&](TabUid uid) { return uid == tab; });
  EXPECT_EQ(bus.undo_label(tab), std::nullopt);
  EXPECT_FALSE(bus.undo(tab));
  EXPECT_EQ(bus.undo_label(other), "X");
  bus.dispatch(edit("B", tab));  // a tab that comes back starts afresh
  EXPECT_TRUE(bus.undo(tab));
  EXPECT_EQ(bus.undo_label(tab), std::nullopt);
}

TEST_F(CommandBusTest, ListenersRunOnceEachAndAFailingOneDoesNotStopOthers) {
  int second_calls = 0;
  bus.add_listener("throws", [](CommandBus::Tab) { throw std::runtime_error("listener"); });
  bus.add_listener("second", [&](CommandBus::Tab) { ++second_calls; });
  bus.add_listener("second", [&](CommandBus::Tab) { ++second_calls; });
  EXPECT_EQ(std::any_cast<int>(bus.dispatch(edit("A", tab))), 1);
  EXPECT_EQ(second_calls, 1);
  EXPECT_EQ(notified.size(), 1u);
}

TEST(CommandBase, ReportsMissingOperations) {
  struct RenamePlotCommand : Command {};
  RenamePlotCommand command;
  EXPECT_EQ(command.label(), "command");
  EXPECT_FALSE(command.undoable());
  EXPECT_THROW(command.do_(), NotImplementedError);
  try {
    command.undo();
    FAIL();
  } catch (const NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "RenamePlotCommand has no undo() yet");
  }
}

}  // namespace
}  // namespace trazzo::commands
