#include "formats/csv/number_cell.hpp"

#include <fast_float/fast_float.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace trazzo::formats::csv {
namespace {

template <class T>
std::string bits_of(T value) {
  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t> bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  return std::to_string(bits);
}

// The shortcut must give what fast_float gives, bit for bit, and end where it ends; where it
// declines, the full read still does.
template <class T>
void expect_as_fast_float(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  T expected{};
  const auto reference = fast_float::from_chars(first, last, expected);
  T value{};
  if (const char* end = read_plain_decimal(first, last, value)) {
    ASSERT_EQ(reference.ec, std::errc()) << text;
    EXPECT_EQ(end, reference.ptr) << text;
    EXPECT_EQ(bits_of(value), bits_of(expected)) << text;
  }
  T read{};
  const char* end = read_number_prefix(first, last, read);
  if (reference.ec != std::errc()) {
    EXPECT_EQ(end, nullptr) << text;
    return;
  }
  EXPECT_EQ(end, reference.ptr) << text;
  EXPECT_EQ(bits_of(read), bits_of(expected)) << text;
}

// Each text is read as the end of the bytes and again with the next cells after it, which the
// shortcut reads without a check for the end at each digit.
void expect_both_as_fast_float(std::string_view text) {
  SCOPED_TRACE(std::string(text));
  const std::string followed = std::string(text) + ",00000000000000000000000000,1";
  for (const std::string_view bytes : {text, std::string_view(followed)}) {
    expect_as_fast_float<float>(bytes);
    expect_as_fast_float<double>(bytes);
  }
}

TEST(PlainDecimal, ReadsAsFastFloatDoes) {
  const char* const cases[] = {
      // Plain forms, and their ends before a separator, a line end or other text.
      "0", "-0", "-0.000", "7", "0.00705", "-378.42031", "1485.90465", "12.", ".5", "-.5", "42,7",
      "3.25\n", "3.25\r\n", "1.5;2", "12.5.3", "1 2", "+1.5",
      // Lengths at the limits: 19 digits, 2^53 and just past it, 22 and 23 decimals.
      "1234567890123456789", "12345678901234567890", "9007199254740992", "9007199254740993",
      "0.1234567890123456789", "0.0000000000000000000001", "0.00000000000000000000001",
      "00000000000000000000000001.5",
      // Halfway between two floats, and just beside: the first two read as doubles that land on
      // the half, from which a float would round the wrong way.
      "0.06836622580885887", "0.0000002992317860162075", "27.54464054107666", "16777217",
      "16777217.0000001", "0.500000029802322387695312", "33554435",
      // Forms left to fast_float, or to nobody.
      "1e5", "1.5E-3", "12.5e", "inf", "-nan", "", "-", ".", "-.", "--5", "abc", "٣"};
  for (const char* text : cases) expect_both_as_fast_float(text);
}

TEST(PlainDecimal, RandomDecimalsReadAsFastFloatDoes) {
  std::mt19937_64 random(20261231);
  std::uniform_int_distribution<int> length(1, 20);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int i = 0; i < 200000; ++i) {
    std::string text = coin(random) == 0 ? "-" : "";
    const int whole = length(random) - 1;
    const int decimals = length(random) - 1;
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + digit(random));
    if (coin(random) != 0) text += '.';
    for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + digit(random));
    expect_both_as_fast_float(text);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(PlainDecimal, NumbersBesideHalfwayFloatsReadAsFastFloatDoes) {
  // Between 2^24 and 2^25 floats step by 2, so each odd integer lies halfway between two, where
  // a float takes the even neighbour; numbers a hundred millionth away take the nearer one.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> half((1 << 23), (1 << 24) - 1);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t odd = 2 * half(random) + 1;
    for (const std::string& text : {std::to_string(odd), std::to_string(odd - 1) + ".99999999",
                                    std::to_string(odd) + ".00000001"}) {
      expect_both_as_fast_float(text);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace trazzo::formats::csv
