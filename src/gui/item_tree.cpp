#include "gui/item_tree.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace trazzo::gui {
namespace {

std::string kind_name(const Item& item) {
  const char* mangled = typeid(item).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

void dump(const Item& item, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += kind_name(item);
  if (!item.label().empty()) out += " \"" + item.label() + "\"";
  if (!item.show()) out += " hidden";
  out += '\n';
  for (const auto& child : item.children()) dump(*child, depth + 1, out);
}

}  // namespace

std::vector<std::shared_ptr<Item>> item_tree(Item& item) {
  std::vector<std::shared_ptr<Item>> out;
  std::vector<std::shared_ptr<Item>> stack{item.shared_from_this()};
  while (!stack.empty()) {
    auto next = std::move(stack.back());
    stack.pop_back();
    const auto& children = next->children();
    stack.insert(stack.end(), children.rbegin(), children.rend());
    out.push_back(std::move(next));
  }
  return out;
}

void release_items(const std::vector<std::shared_ptr<Item>>& items) {
  for (const auto& item : items) item->release_hooks();
}

std::string dump_item_tree(const Item& item) {
  std::string out;
  dump(item, 0, out);
  return out;
}

}  // namespace trazzo::gui
