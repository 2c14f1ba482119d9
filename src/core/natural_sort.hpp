#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trazzo::core {

// Natural order of names: runs of ASCII digits compare by their value, everything
// else by code point, so "ch2" comes before "ch10". Names that differ only in
// leading zeros ("a01", "a1") compare equal.
bool natural_less(std::string_view a, std::string_view b);

// Stable natural sort: equal names keep their order.
void natural_sort(std::vector<std::string>& names);

}  // namespace trazzo::core
