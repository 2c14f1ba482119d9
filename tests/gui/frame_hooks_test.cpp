// The frame hooks: the order in which attached hooks run, and how long they stay attached.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/frame_hooks.hpp"

namespace trazzo::gui {
namespace {

// Hooks that write "<name>.<hook>" into `log` for every hook they have.
FrameHooks logging_hooks(std::vector<std::string>& log, const std::string& name) {
  const auto note = [&log, name](const char* hook) {
    return [&log, name, hook] { log.push_back(name + "." + hook); };
  };
  return {.before_pass = note("before_pass"),
          .before_frame = note("before_frame"),
          .after_frame =
              [&log, name](bool drawn) { log.push_back(name + (drawn ? ".drawn" : ".not_drawn")); },
          .after_pass = note("after_pass"),
          .before_rest = note("before_rest"),
          .after_rest = note("after_rest")};
}

void run_every_hook(const FrameHookList& list) {
  list.before_pass();
  list.before_frame();
  list.after_frame(true);
  list.after_pass();
  list.before_rest();
  list.after_rest();
}

TEST(FrameHookListTest, HooksAttachedEarlierEncloseThoseAttachedLater) {
  FrameHookList list;
  std::vector<std::string> log;
  const auto outer = list.attach(logging_hooks(log, "a"));
  const auto inner = list.attach(logging_hooks(log, "b"));
  const auto partial = list.attach({.after_frame = [&log](bool) { log.push_back("c.drawn"); }});
  run_every_hook(list);
  const std::vector<std::string> expected = {
      "a.before_pass", "b.before_pass", "a.before_frame", "b.before_frame", "c.drawn",
      "b.drawn",       "a.drawn",       "b.after_pass",   "a.after_pass",   "a.before_rest",
      "b.before_rest", "b.after_rest",  "a.after_rest"};
  EXPECT_EQ(log, expected);
}

TEST(FrameHookListTest, AnAttachmentHoldsItsHooksUntilItEndsOrIsMovedOver) {
  FrameHookList list;
  std::vector<std::string> log;
  std::optional<FrameHookList::Attachment> a = list.attach(logging_hooks(log, "a"));
  FrameHookList::Attachment b = list.attach(logging_hooks(log, "b"));
  EXPECT_TRUE(a->attached());

  a.reset();
  list.before_pass();
  EXPECT_EQ(log, std::vector<std::string>{"b.before_pass"});

  FrameHookList::Attachment moved = std::move(b);
  EXPECT_FALSE(
      b.attached());  // NOLINT(bugprone-use-after-move): a moved-from attachment holds nothing
  EXPECT_TRUE(moved.attached());
  moved = list.attach(logging_hooks(log, "c"));  // detaches b's hooks
  log.clear();
  list.before_pass();
  EXPECT_EQ(log, std::vector<std::string>{"c.before_pass"});
}

TEST(FrameHookListTest, HooksMayDetachWhileTheyRunAndAttachmentsMayOutliveTheList) {
  std::vector<std::string> log;
  FrameHookList::Attachment survivor;
  {
    FrameHookList list;
    FrameHookList::Attachment once;
    once = list.attach({.before_pass = [&] {
      log.push_back("once");
      once.detach();
    }});
    survivor = list.attach(logging_hooks(log, "b"));
    list.before_pass();
    list.before_pass();
    EXPECT_EQ(log, (std::vector<std::string>{"once", "b.before_pass", "b.before_pass"}));
    EXPECT_FALSE(once.attached());
  }
  EXPECT_FALSE(survivor.attached());
  survivor.detach();  // harmless once the list is gone
}

}  // namespace
}  // namespace trazzo::gui
