#pragma once
// The hooks of a services struct, listed once right below the struct:
//
//   constexpr auto hooks_of(std::type_identity<FooServices>) {
//     return std::tuple{core::hook("open_file", &FooServices::open_file), ...};
//   }
//
// found by argument-dependent lookup in the struct's own namespace. The wiring test walks
// these lists to check that the program's start-up fills every hook. C++ cannot list a
// struct's members by itself, but it can count them and tell two member pointers apart:
// ListsItsHooks holds a list to as many distinct members as its struct has, so a member added
// to a struct and not to its list, or listed twice in place of another, does not compile where
// the struct is asked for (core::app().services<S>()).

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace trazzo::core {

namespace hook_count {

// Stands for any member in a brace initializer: converts to whatever the member is.
struct AnyMember {
  template <class T>
  operator T() const;  // only named in unevaluated initializers, never defined
};

// How many members the aggregate S has: the most initializers S{...} takes.
template <class S, class... Members>
constexpr std::size_t members_of() {
  if constexpr (requires { S{Members{}..., AnyMember{}}; })
    return members_of<S, Members..., AnyMember>();
  else
    return sizeof...(Members);
}

// Whether no two entries of a hook list name the same member or bear the same name.
template <class Hooks>
constexpr bool all_distinct(const Hooks& hooks) {
  return std::apply(
      [](const auto&... hook) {
        bool distinct = true;
        const auto differ = [](const auto& a, const auto& b) {
          if constexpr (std::is_same_v<decltype(a.member), decltype(b.member)>)
            return a.member != b.member && a.name != b.name;
          else
            return a.name != b.name;
        };
        const auto against_all = [&](const auto& a, std::size_t i) {
          std::size_t j = 0;
          ((distinct = distinct && (j++ <= i || differ(a, hook))), ...);
        };
        std::size_t i = 0;
        (against_all(hook, i++), ...);
        return distinct;
      },
      hooks);
}

}  // namespace hook_count

// A struct of hooks with its list below it (see above), naming each of its members: as many
// entries as the struct has members, no two of them the same member, so that one listed twice
// in place of another does not pass either.
template <class Services>
concept ListsItsHooks = std::is_aggregate_v<Services> && requires {
  hooks_of(std::type_identity<Services>{});
} && std::tuple_size_v<decltype(hooks_of(std::type_identity<Services>{}))>
== hook_count::members_of<Services>() && hook_count::all_distinct(
                                             hooks_of(std::type_identity<Services>{}));

// A struct that has a hook list, whether or not the list is whole.
template <class Services>
concept HasHookList = requires {
  hooks_of(std::type_identity<Services>{});
};

template <class Services, class Member>
struct Hook {
  std::string_view name;
  Member Services::*member;
};

template <class Services, class Member>
constexpr Hook<Services, Member> hook(std::string_view name, Member Services::*member) {
  return {name, member};
}

}  // namespace trazzo::core
