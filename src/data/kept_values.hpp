#pragma once

// The value arrays of large columns outlive their columns for a moment, so that the next read of
// about as many rows fills memory that is already resident instead of faulting in fresh pages
// (the system clears each fresh page, and a large read spends a fair part of its time there).
// An array is kept for about a second after its column goes, and the kept arrays together stay
// within a bound; what is not taken again in that time goes back to the system.

#include <chrono>
#include <cstddef>
#include <span>
#include <variant>
#include <vector>

namespace trazzo::data {

// How long an array is kept, and the bound on all kept at once.
inline constexpr std::chrono::milliseconds kept_values_time{1000};
inline constexpr std::size_t kept_values_bound = std::size_t{512} << 20;
// Smaller arrays come and go through the heap's own free lists.
inline constexpr std::size_t kept_values_least = std::size_t{1} << 20;

// `count` values to be overwritten, every one of them, by the caller: a kept array that holds
// about as many (at most a sixteenth more), its contents left as they were, else a fresh,
// resident array of zeros. T is float or double.
template <class T>
std::vector<T> values_to_fill(std::size_t count);

// The same, but where no array is kept an empty one whose capacity holds `count` values, none
// of it resident yet: a caller that fills it on several threads makes it resident piece by
// piece (platform::fault_in_fresh) before it resizes it.
template <class T>
std::vector<T> kept_values_or_room(std::size_t count);

// values_to_fill for several columns of `count` rows at once: each of `arrays` becomes an array
// of the type it holds (float or double). Their fresh memory is made resident by the pool's
// threads together, a piece of every array at a time: the kernel hands out fresh pages far
// faster so than to threads that each make one whole array resident.
using FillValues = std::variant<std::vector<float>, std::vector<double>>;
void values_to_fill(std::span<FillValues> arrays, std::size_t count);

// Keeps the array of a column that goes (taking it from `values`) where it is large enough.
void keep_values(std::vector<float>& values);
void keep_values(std::vector<double>& values);

// The bytes of the arrays kept now.
std::size_t kept_values_bytes();
// Lets every kept array go now.
void release_kept_values();

}  // namespace trazzo::data
