#include "commands/command.hpp"

#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace trazzo::commands {
namespace {

std::string class_name(const Command& command) {
  const char* mangled = typeid(command).name();
#if defined(__GNUC__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) {
    std::string name = demangled.get();
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
  }
#endif
  return mangled;
}

}  // namespace

std::any Command::do_() { throw NotImplementedError(""); }

void Command::undo() { throw NotImplementedError(class_name(*this) + " has no undo() yet"); }

void Command::for_each_item(const std::function<void(ItemId&)>&) {}

}  // namespace trazzo::commands
