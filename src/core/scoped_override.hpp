#pragma once
// Replaces a value for the length of a scope: the guard puts the previous value back when it
// ends, also when a test assertion leaves the scope early. Tests use it for the services and
// settings that the program installs once per process.

#include <utility>

namespace trazzo::core {

template <class T>
class [[nodiscard]] ScopedOverride {
 public:
  template <class U>
  ScopedOverride(T& target, U&& value) : target_(target), saved_(std::exchange(target, std::forward<U>(value))) {}
  // Leaves `target` as it is, to be changed piece by piece, and puts it back at the end.
  explicit ScopedOverride(T& target) : target_(target), saved_(target) {}
  ~ScopedOverride() { target_ = std::move(saved_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  T& target_;
  T saved_;
};

template <class T, class U>
ScopedOverride(T&, U&&) -> ScopedOverride<T>;
template <class T>
ScopedOverride(T&) -> ScopedOverride<T>;

}  // namespace trazzo::core
