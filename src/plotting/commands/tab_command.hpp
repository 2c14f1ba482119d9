#pragma once
// How the program's own views make a command: from the records' uids in the live document, as
// one undo step of the plot tab whose record is `tab`. A view that holds items reads their uids.

#include <memory>
#include <utility>

#include "document/model.hpp"

namespace trazzo::plotting {

using document::live_document;

template <class C, class... Args>
std::shared_ptr<C> tab_command(document::Id tab, Args&&... args) {
  auto command = std::make_shared<C>(live_document(), std::forward<Args>(args)...);
  command->history_tab = tab;
  return command;
}

}  // namespace trazzo::plotting
