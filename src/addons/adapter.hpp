#pragma once
// What the add-on adapter needs of the shell, and the error it raises to add-ons. The module
// `_trazzo` (module.cpp) is the adapter's C++ half: every call that reads or changes the
// program runs on the UI thread through the UI queue while the add-on's thread waits with the
// interpreter lock released. Books, plot tabs and cells are read and edited in the live
// document (plotting::live_document()), so those calls need no window.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "gui/containers.hpp"
#include "plotting/plot_tab.hpp"

struct _object;
using PyObject = _object;

namespace trazzo::addons {

// Reaches add-ons as api.errors.AddonError: bad arguments, a missing object, an operation that
// is not possible now.
class AddonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AdapterServices {
  std::function<std::shared_ptr<gui::TabBar>()> book_bar;
  // Adds a plot book (a default label when none is given) and returns its tab.
  std::function<std::shared_ptr<gui::Tab>(std::optional<std::string>)> add_book;
};
// Every hook above, for the wiring test; a hook added to AdapterServices goes here too.
constexpr auto hooks_of(std::type_identity<AdapterServices>) {
  return std::tuple{core::hook("book_bar", &AdapterServices::book_bar),
                    core::hook("add_book", &AdapterServices::add_book)};
}

// The initialiser of the module `_trazzo`, registered before the interpreter starts.
PyObject* init_trazzo_module();

}  // namespace trazzo::addons
