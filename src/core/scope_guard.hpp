#pragma once
// Guards that undo something when their scope ends, however it ends (also when a test
// assertion leaves the scope early).

#include <utility>

namespace trazzo::core {

// Replaces a value for the length of a scope and puts the previous value back. Tests use it
// for the services and settings that the program installs once per process.
template <class T>
class [[nodiscard]] ScopedOverride {
 public:
  template <class U>
  ScopedOverride(T& target, U&& value)
      : target_(target), saved_(std::exchange(target, std::forward<U>(value))) {}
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

// Runs `fn` when the scope ends: for state kept behind a setter.
template <class F>
class [[nodiscard]] AtExit {
 public:
  explicit AtExit(F fn) : fn_(std::move(fn)) {}
  ~AtExit() { fn_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  F fn_;
};

}  // namespace trazzo::core
