#include "core/type_name.hpp"

#include <cstdlib>
#include <memory>

#ifdef __GNUG__
#include <cxxabi.h>
#endif

namespace trazzo::core {

std::string type_name(const std::type_info& type) {
#ifdef __GNUG__
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
#endif
  return type.name();
}

}  // namespace trazzo::core
