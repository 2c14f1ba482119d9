#include "core/event_bus.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace trazzo::core {
namespace {

struct CellChanged {
  int cell = 0;
};
struct TabClosed {
  std::string name;
};

TEST(EventBus, EachTypeReachesItsOwnHandlersInSubscriptionOrder) {
  EventBus bus;
  std::vector<std::string> heard;
  auto first = bus.subscribe<CellChanged>([&](const CellChanged& e) {
    heard.push_back(std::string("a").append(std::to_string(e.cell)));
  });
  auto tabs =
      bus.subscribe<TabClosed>([&](const TabClosed& e) { heard.push_back("tab " + e.name); });
  auto second = bus.subscribe<CellChanged>([&](const CellChanged& e) {
    heard.push_back(std::string("b").append(std::to_string(e.cell)));
  });

  bus.publish(CellChanged{3});
  bus.publish(TabClosed{"Plot 1"});
  bus.publish(42);  // a type nobody listens to

  EXPECT_EQ(heard, (std::vector<std::string>{"a3", "b3", "tab Plot 1"}));
  EXPECT_EQ(bus.subscriber_count<CellChanged>(), 2u);
  EXPECT_EQ(bus.subscriber_count<int>(), 0u);
}

TEST(EventBus, SubscriptionEndsWithItsHolder) {
  EventBus bus;
  int heard = 0;
  {
    auto subscription = bus.subscribe<CellChanged>([&](const CellChanged&) { ++heard; });
    bus.publish(CellChanged{});
    EXPECT_TRUE(subscription.active());
  }
  bus.publish(CellChanged{});
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(bus.subscriber_count<CellChanged>(), 0u);

  // Moved, it ends with its new holder; reset ends it early.
  Subscription kept;
  {
    auto subscription = bus.subscribe<CellChanged>([&](const CellChanged&) { ++heard; });
    kept = std::move(subscription);
  }
  bus.publish(CellChanged{});
  EXPECT_EQ(heard, 2);
  kept.reset();
  EXPECT_FALSE(kept.active());
  bus.publish(CellChanged{});
  EXPECT_EQ(heard, 2);
}

TEST(EventBus, SubscriptionMayOutliveTheBus) {
  Subscription subscription;
  {
    EventBus bus;
    subscription = bus.subscribe<CellChanged>([](const CellChanged&) {});
  }
  EXPECT_FALSE(subscription.active());
  subscription.reset();
}

TEST(EventBus, HandlersThatLeaveOrJoinDuringAPublication) {
  EventBus bus;
  std::vector<std::string> heard;
  Subscription later;
  Subscription self;
  Subscription joined;
  auto first = bus.subscribe<CellChanged>([&](const CellChanged&) {
    heard.push_back("first");
    later.reset();  // leaves before its turn: not called
    if (!joined.active())
      joined = bus.subscribe<CellChanged>([&](const CellChanged&) { heard.push_back("joined"); });
  });
  self = bus.subscribe<CellChanged>([&](const CellChanged&) {
    heard.push_back("self");
    self.reset();  // leaves while it runs
  });
  later = bus.subscribe<CellChanged>([&](const CellChanged&) { heard.push_back("later"); });

  bus.publish(CellChanged{});
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "self"}));
  heard.clear();
  bus.publish(CellChanged{});  // `joined`, subscribed during the first one, hears the second
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "joined"}));
}

TEST(EventBus, HandlerMayPublishAndAFailingHandlerDoesNotStopTheOthers) {
  EventBus bus;
  std::vector<std::string> heard;
  auto closing = bus.subscribe<TabClosed>([&](const TabClosed& e) {
    heard.push_back("closed " + e.name);
    bus.publish(CellChanged{7});
  });
  auto failing =
      bus.subscribe<CellChanged>([](const CellChanged&) { throw std::runtime_error("no cell"); });
  auto cells = bus.subscribe<CellChanged>(
      [&](const CellChanged& e) { heard.push_back(std::to_string(e.cell)); });

  bus.publish(TabClosed{"A"});
  EXPECT_EQ(heard, (std::vector<std::string>{"closed A", "7"}));
}

}  // namespace
}  // namespace trazzo::core
