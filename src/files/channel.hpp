#pragma once
// One channel of an open file as a drag carries it and an add-on names it: the uid of the file's
// record and the channel's column. Its data is the file store's, its name the record's.

#include <string>
#include <vector>

#include "document/document.hpp"

namespace trazzo::files {

struct ChannelRef {
  document::Id file = 0;
  std::string column;

  bool operator==(const ChannelRef&) const = default;
};
using ChannelRefs = std::vector<ChannelRef>;

}  // namespace trazzo::files
