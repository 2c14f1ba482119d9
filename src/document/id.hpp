#pragma once
// The uid of a record of the workspace (document.hpp), on its own so that a header which only
// holds or passes uids does not build again when a record changes.

#include <cstdint>

namespace trazzo::document {

// A record's uid: never 0, never given twice within a run.
using Id = std::uint64_t;
// A new uid, from any thread.
Id new_id();

}  // namespace trazzo::document
