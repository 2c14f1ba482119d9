#include "commands/identity.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "commands/command.hpp"

namespace trazzo::commands {
namespace {

// The forwarding table lives for the whole process, so every test takes fresh ids.
ItemId fresh_id() {
  static std::atomic<ItemId> next{1'000'000};
  return next++;
}

TEST(IdentityForwarding, IgnoresEmptyAndSelfForwards) {
  const ItemId a = fresh_id(), b = fresh_id();
  forward(a, a);
  forward(no_item, b);
  forward(a, no_item);
  EXPECT_EQ(current(a), a);
  EXPECT_EQ(current(b), b);
  EXPECT_EQ(current(no_item), no_item);
}

TEST(IdentityForwarding, FollowsChainsAndLastRecordWins) {
  const ItemId a = fresh_id(), b = fresh_id(), c = fresh_id(), d = fresh_id();
  forward(a, b);
  forward(b, c);
  EXPECT_EQ(current(a), c);
  EXPECT_EQ(current(b), c);
  EXPECT_EQ(current(c), c);
  forward(a, d);  // a re-recorded: its new entry replaces the old one
  EXPECT_EQ(current(a), d);
  EXPECT_EQ(current(b), c);
}

TEST(IdentityForwarding, WalkStopsAfterAThousandLinks) {
  const ItemId a = fresh_id(), b = fresh_id();
  forward(a, b);
  forward(b, a);
  EXPECT_EQ(current(a), a);  // 1000 links, an even number
  EXPECT_EQ(current(b), b);

  const ItemId x = fresh_id(), y = fresh_id(), z = fresh_id();
  forward(x, y);
  forward(y, z);
  forward(z, x);
  EXPECT_EQ(current(x), y);  // 1000 = 3 * 333 + 1

  std::vector<ItemId> chain{fresh_id()};
  for (int i = 0; i < 1001; ++i) {
    chain.push_back(fresh_id());
    forward(chain[chain.size() - 2], chain.back());
  }
  EXPECT_EQ(current(chain.front()), chain[1000]);
}

TEST(IdentityForwarding, ForwardAllPairsUpToTheShorterSequence) {
  const std::vector<ItemId> old_ids{fresh_id(), fresh_id(), fresh_id()};
  const std::vector<ItemId> new_ids{fresh_id(), fresh_id()};
  forward_all(old_ids, new_ids);
  EXPECT_EQ(current(old_ids[0]), new_ids[0]);
  EXPECT_EQ(current(old_ids[1]), new_ids[1]);
  EXPECT_EQ(current(old_ids[2]), old_ids[2]);
  forward_all({}, new_ids);  // nothing to pair
}

struct HoldsItems : Command {
  ItemId line = no_item;
  std::vector<ItemId> others;
  void for_each_item(const std::function<void(ItemId&)>& visit) override {
    visit(line);
    for (auto& id : others) visit(id);
  }
};

TEST(IdentityForwarding, RefreshRepointsEveryHeldItem) {
  const ItemId a = fresh_id(), b = fresh_id(), c = fresh_id(), untouched = fresh_id();
  forward(a, b);
  forward(b, c);
  HoldsItems command;
  command.line = a;
  command.others = {untouched, b};
  refresh(command);
  EXPECT_EQ(command.line, c);
  EXPECT_EQ(command.others, (std::vector<ItemId>{untouched, c}));
}

}  // namespace
}  // namespace trazzo::commands
