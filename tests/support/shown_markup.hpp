#pragma once
// The item of a given type that shows a markup record of the live document, for tests that
// make markup through the commands (which give record uids) and look at what the window shows.

#include <memory>

#include "plotting/markup_binder.hpp"

namespace trazzo::test {

// The item of type T that shows the record `markup`: what the binder shows it with, or the
// item in that container; null when none does.
template <class T>
std::shared_ptr<T> shown_markup(document::Id markup) {
  const auto shown = plotting::bound_markup(markup);
  if (!shown) return nullptr;
  if (auto item = std::dynamic_pointer_cast<T>(shown)) return item;
  for (const auto& child : shown->children())
    if (auto item = std::dynamic_pointer_cast<T>(child)) return item;
  return nullptr;
}

}  // namespace trazzo::test
