#pragma once
// The hooks of a services struct, listed once right below the struct:
//
//   constexpr auto hooks_of(std::type_identity<FooServices>) {
//     return std::tuple{core::hook("open_file", &FooServices::open_file), ...};
//   }
//
// found by argument-dependent lookup in the struct's own namespace. The wiring test walks
// these lists to check that the program's start-up fills every hook. C++ cannot list a
// struct's members by itself, but it can count them: ListsItsHooks holds a list to as many
// hooks as its struct has members, so a member added to a struct and not to its list does not
// compile where the struct is asked for (core::app().services<S>()).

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

}  // namespace hook_count

// A struct of hooks with its list below it (see above), naming each of its members.
template <class Services>
concept ListsItsHooks = std::is_aggregate_v<Services> && requires {
  hooks_of(std::type_identity<Services>{});
} && std::tuple_size_v<decltype(hooks_of(std::type_identity<Services>{}))>
== hook_count::members_of<Services>();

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
