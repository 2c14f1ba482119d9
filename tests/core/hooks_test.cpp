// A hook list holds its struct only when it names every member once.

#include "core/hooks.hpp"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace trazzo::core {
namespace {

struct Whole {
  std::function<void()> open;
  std::function<void()> close;
  std::shared_ptr<int> counter;
};
constexpr auto hooks_of(std::type_identity<Whole>) {
  return std::tuple{hook("open", &Whole::open), hook("close", &Whole::close),
                    hook("counter", &Whole::counter)};
}

struct MemberMissing {
  std::function<void()> open;
  std::function<void()> close;
};
constexpr auto hooks_of(std::type_identity<MemberMissing>) {
  return std::tuple{hook("open", &MemberMissing::open)};
}

// `close` is left out and `open` listed twice in its place: the count alone would pass.
struct MemberTwice {
  std::function<void()> open;
  std::function<void()> close;
};
constexpr auto hooks_of(std::type_identity<MemberTwice>) {
  return std::tuple{hook("open", &MemberTwice::open), hook("close", &MemberTwice::open)};
}

// Two entries of one name, each member once.
struct NameTwice {
  std::function<void()> open;
  std::function<void()> close;
};
constexpr auto hooks_of(std::type_identity<NameTwice>) {
  return std::tuple{hook("open", &NameTwice::open), hook("open", &NameTwice::close)};
}

TEST(HookLists, AListHoldsItsStructOnlyWhenItNamesEveryMemberOnce) {
  static_assert(ListsItsHooks<Whole>);
  static_assert(!ListsItsHooks<MemberMissing>);
  static_assert(!ListsItsHooks<MemberTwice>);
  static_assert(!ListsItsHooks<NameTwice>);
  static_assert(HasHookList<MemberTwice>);
  SUCCEED();
}

}  // namespace
}  // namespace trazzo::core
