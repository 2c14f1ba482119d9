#pragma once

#include <cstdint>
#include <span>

namespace trazzo::commands {

class Command;

// Plot items are named by ids that are never reused, so a forwarding entry can never
// point a stale reference at an unrelated item, and the table keeps no item alive.
using ItemId = std::uint64_t;
inline constexpr ItemId no_item = 0;

// The uid of a plot tab's record in the live document, which keys its undo history.
using TabUid = std::uint64_t;
inline constexpr TabUid no_tab = 0;

// Records that `new_id` replaces `old_id` (a rebuilt series, band or annotation).
// No-op when either is `no_item` or both are the same.
void forward(ItemId old_id, ItemId new_id);

// `forward` for each pair, up to the end of the shorter sequence.
void forward_all(std::span<const ItemId> old_ids, std::span<const ItemId> new_ids);

// The live id that `id` has become, following at most 1000 links (a cycle ends there).
ItemId current(ItemId id);

// Re-points every item id that `command` holds at its live item.
void refresh(Command& command);

}  // namespace trazzo::commands
