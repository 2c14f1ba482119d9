#include "core/app_context.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/scope_guard.hpp"

namespace trazzo::core {
namespace {

struct GreetingServices {
  std::function<std::string()> greeting{};
  int calls = 0;
};
struct OtherServices {
  int calls = 0;
};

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
