#include "core/app_context.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/scope_guard.hpp"

namespace trazzo::core {
namespace {

struct GreetingServices {
  std::function<std::string()> greeting{};
  int calls = 0;
};
constexpr auto hooks_of(std::type_identity<GreetingServices>) {
  return std::tuple{hook("greeting", &GreetingServices::greeting),
                    hook("calls", &GreetingServices::calls)};
}
struct OtherServices {
  int calls = 0;
};
constexpr auto hooks_of(std::type_identity<OtherServices>) {
  return std::tuple{hook("calls", &OtherServices::calls)};
}

// A list that left out a member, and a struct with no list.
struct ShortListedServices {
  std::function<void()> open{};
  std::function<void()> close{};
};
constexpr auto hooks_of(std::type_identity<ShortListedServices>) {
  return std::tuple{hook("open", &ShortListedServices::open)};
}
struct UnlistedServices {
  std::function<void()> open{};
};
struct Shared {
  int held = 0;
};

template <class S>
constexpr bool can_be_services = requires(AppContext& context) {
  context.services<S>();
};
template <class T>
constexpr bool can_be_instance = requires(AppContext& context) {
  context.instance<T>();
};

static_assert(can_be_services<GreetingServices> && can_be_services<OtherServices>);
static_assert(!can_be_services<ShortListedServices>, "a member missing from the list");
static_assert(!can_be_services<UnlistedServices>, "no list");
static_assert(!can_be_services<Shared>);
static_assert(can_be_instance<Shared> && can_be_instance<UnlistedServices>);
static_assert(!can_be_instance<GreetingServices> && !can_be_instance<ShortListedServices>,
              "a struct with a list is asked for as services");

// Members of each kind a services struct holds are counted one each, a struct among them too.
struct Colors {
  int line = 0;
  int fill = 0;
};
struct EveryKindOfMember {
  std::function<void(int)> hook{};
  std::shared_ptr<int> shared{};
  std::weak_ptr<int> weak{};
  const Colors* pointer = nullptr;
  std::vector<std::function<void()>> hooks{};
  std::string text{};
  Colors colors{};
  bool flag = false;
};
static_assert(hook_count::members_of<EveryKindOfMember>() == 8);
static_assert(hook_count::members_of<Colors>() == 2);
static_assert(hook_count::members_of<UnlistedServices>() == 1);

TEST(AppContext, EachServicesTypeHasOneInstanceMadeOnFirstUse) {
  AppContext context;
  auto& first = context.services<GreetingServices>();
  EXPECT_FALSE(first.greeting);
  first.calls = 3;
  EXPECT_EQ(&context.services<GreetingServices>(), &first);
  EXPECT_EQ(context.services<GreetingServices>().calls, 3);
  EXPECT_EQ(context.services<OtherServices>().calls, 0);
}

TEST(ScopedOverride, PutsThePreviousValueBackWhenTheScopeEnds) {
  AppContext context;
  auto& services = context.services<GreetingServices>();
  services.greeting = [] { return std::string("program"); };
  {
    const ScopedOverride greeting(services.greeting, [] { return std::string("test"); });
    EXPECT_EQ(services.greeting(), "test");
    const ScopedOverride whole(services, GreetingServices{.calls = 7});
    EXPECT_FALSE(services.greeting);
    EXPECT_EQ(services.calls, 7);
  }
  EXPECT_EQ(services.greeting(), "program");
  EXPECT_EQ(services.calls, 0);
  {
    // Kept as it is, changed piece by piece, put back whole.
    const ScopedOverride kept(services);
    EXPECT_EQ(services.greeting(), "program");
    services.calls = 9;
    services.greeting = nullptr;
  }
  EXPECT_EQ(services.greeting(), "program");
  EXPECT_EQ(services.calls, 0);
}

}  // namespace
}  // namespace trazzo::core
