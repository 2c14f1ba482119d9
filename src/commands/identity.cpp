#include "commands/identity.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "commands/command.hpp"

namespace trazzo::commands {
namespace {

constexpr int max_links = 1000;

struct ForwardingTable {
  std::mutex lock;
  std::unordered_map<ItemId, ItemId> next;
  std::atomic<std::size_t> size{0};
};

ForwardingTable& table() {
  static ForwardingTable instance;
  return instance;
}

}  // namespace

void forward(ItemId old_id, ItemId new_id) {
  if (old_id == no_item || new_id == no_item || old_id == new_id) return;
  auto& t = table();
  std::lock_guard guard(t.lock);
  t.next[old_id] = new_id;
  t.size = t.next.size();
}

void forward_all(std::span<const ItemId> old_ids, std::span<const ItemId> new_ids) {
  const std::size_t n = std::min(old_ids.size(), new_ids.size());
  for (std::size_t i = 0; i < n; ++i) forward(old_ids[i], new_ids[i]);
}

ItemId current(ItemId id) {
  auto& t = table();
  std::lock_guard guard(t.lock);
  for (int link = 0; link < max_links; ++link) {
    const auto it = t.next.find(id);
    if (it == t.next.end()) break;
    id = it->second;
  }
  return id;
}

void refresh(Command& command) {
  if (table().size == 0) return;
  command.for_each_item([](ItemId& id) { id = current(id); });
}

}  // namespace trazzo::commands
