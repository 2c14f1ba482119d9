#pragma once

#include <string>
#include <typeinfo>

namespace trazzo::core {

// The name of a type as the source spells it: "std::runtime_error".
std::string type_name(const std::type_info& type);

}  // namespace trazzo::core
