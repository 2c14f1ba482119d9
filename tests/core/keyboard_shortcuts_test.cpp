#include "core/keyboard_shortcuts.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace trazzo::core {
namespace {

// Fake actions that record what ran.
class ShortcutTest : public ::testing::Test {
 protected:
  ShortcutTest() {
    const auto record = [this](std::string name) {
      return [this, name] { calls_.push_back(name); };
    };
    services_.cycle_plot_tabs = [this](bool backwards) {
      calls_.push_back(backwards ? "cycle_back" : "cycle");
    };
    services_.add_new_plot_tab = record("add_tab");
    services_.close_active_plot_tab = record("close_tab");
    services_.save_current_workspace = record("save");
    services_.save_workspace_dialog = record("save_as");
    services_.new_workspace = record("new");
    services_.open_workspace = record("open");
    services_.undo = [this] {
      calls_.push_back("undo");
      return has_history_;
    };
    services_.redo = [this] {
      calls_.push_back("redo");
      return has_history_;
    };
    services_.text_field_is_editing = [this] { return editing_; };
    services_.wake = record("wake");
  }

  std::vector<std::string> press(Key key, bool ctrl = true, bool repeat = false) {
    calls_.clear();
    dispatch_shortcut(shortcuts_, {key, ctrl, repeat, shift_}, services_);
    return calls_;
  }

  std::vector<Shortcut> shortcuts_ = application_shortcuts(true);
  ShortcutServices services_;
  std::vector<std::string> calls_;
  bool shift_ = false, editing_ = false, has_history_ = true;
};

using Calls = std::vector<std::string>;

TEST_F(ShortcutTest, RegistrationOrderAndRepeat) {
  std::vector<Key> keys;
  std::vector<bool> repeats;
  for (const auto& s : shortcuts_) keys.push_back(s.key), repeats.push_back(s.repeats);
  EXPECT_EQ(keys,
            (std::vector<Key>{Key::tab, Key::t, Key::w, Key::s, Key::n, Key::o, Key::z, Key::y}));
  EXPECT_EQ(repeats, (std::vector<bool>{true, false, false, false, false, false, true, true}));
  EXPECT_EQ(application_shortcuts(false).size(), 6u) << "undo and redo unbound";
}

TEST_F(ShortcutTest, EachKeyRunsItsActionWithCtrlOnly) {
  const std::pair<Key, Calls> table[] = {
      {Key::tab, {"cycle"}},      {Key::t, {"add_tab"}},      {Key::w, {"close_tab"}},
      {Key::s, {"save"}},         {Key::n, {"new"}},          {Key::o, {"open"}},
      {Key::z, {"undo", "wake"}}, {Key::y, {"redo", "wake"}},
  };
  for (const auto& [key, calls] : table) {
    EXPECT_EQ(press(key), calls);
    EXPECT_EQ(press(key, /*ctrl=*/false), Calls{}) << "the letter without Ctrl does nothing";
  }
  EXPECT_EQ(press(Key::other), Calls{});
}

TEST_F(ShortcutTest, ShiftInTheKeyPressTurnsSaveIntoSaveAsAndCyclesBack) {
  shift_ = true;
  EXPECT_EQ(press(Key::s), Calls{"save_as"});
  EXPECT_EQ(press(Key::tab), Calls{"cycle_back"});
  EXPECT_EQ(press(Key::z), (Calls{"undo", "wake"})) << "Ctrl+Shift+Z undoes";
  EXPECT_EQ(press(Key::n), Calls{"new"});
  shift_ = false;
  EXPECT_EQ(press(Key::s), Calls{"save"});
}

TEST_F(ShortcutTest, HeldKeysRepeatOnlyForTabUndoAndRedo) {
  EXPECT_EQ(press(Key::tab, true, true), Calls{"cycle"});
  EXPECT_EQ(press(Key::z, true, true), (Calls{"undo", "wake"}));
  EXPECT_EQ(press(Key::y, true, true), (Calls{"redo", "wake"}));
  for (Key key : {Key::t, Key::w, Key::s, Key::n, Key::o})
    EXPECT_EQ(press(key, true, true), Calls{});
}

TEST_F(ShortcutTest, OnlyUndoAndRedoGiveWayToATextField) {
  editing_ = true;
  EXPECT_EQ(press(Key::z), Calls{});
  EXPECT_EQ(press(Key::y), Calls{});
  EXPECT_EQ(press(Key::s), Calls{"save"});
  EXPECT_EQ(press(Key::n), Calls{"new"});
  EXPECT_EQ(press(Key::o), Calls{"open"});
  EXPECT_EQ(press(Key::tab), Calls{"cycle"});
  EXPECT_EQ(press(Key::t), Calls{"add_tab"});
  EXPECT_EQ(press(Key::w), Calls{"close_tab"});
}

TEST_F(ShortcutTest, NothingToUndoDoesNotWake) {
  has_history_ = false;
  EXPECT_EQ(press(Key::z), Calls{"undo"});
  EXPECT_EQ(press(Key::y), Calls{"redo"});
}

TEST_F(ShortcutTest, UndoKeysUnboundWhenDisabled) {
  shortcuts_ = application_shortcuts(false);
  EXPECT_EQ(press(Key::z), Calls{});
  EXPECT_EQ(press(Key::y), Calls{});
}

TEST(ElideMiddle, CutsTheMiddleByCodePoints) {
  struct Case {
    std::string text;
    int max;
    std::string expected;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqr", 10, "abcd...pqr"},
      {"abcdefghijklmnopqrst", 12, "abcde...qrst"},
      {"abcdefghij", 9, "abc...hij"},
      {"abcdefghij", 10, "abcdefghij"},
      {"", 0, ""},
      {"abcdef", 5, "a...f"},
      {"abcdef", 4, "a..."},
      {"abcdef", 3, "a..."},
      {"abcdef", 0, "a..."},
      {"abcdef", -2, "a..."},
      {"", -1, "..."},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC\xC3\xA9", 5, "\xC3\xA4...\xC3\xA9"},
      {"Motor.Speed.Setpoint", 8, "Mot...nt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(elide_middle(c.text, c.max), c.expected) << c.text << " " << c.max;
}

}  // namespace
}  // namespace trazzo::core
