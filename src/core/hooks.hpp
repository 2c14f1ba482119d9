#pragma once
// The hooks of a services struct, listed once right below the struct:
//
//   constexpr auto hooks_of(std::type_identity<FooServices>) {
//     return std::tuple{core::hook("open_file", &FooServices::open_file), ...};
//   }
//
// found by argument-dependent lookup in the struct's own namespace. The wiring test walks
// these lists to check that the program's start-up fills every hook. C++ cannot list a
// struct's members by itself, so a member added to a services struct goes into its list at
// once.

#include <string_view>
#include <tuple>
#include <type_traits>

namespace trazzo::core {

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
