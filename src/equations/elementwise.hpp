#pragma once

// Element-wise application of a scalar operation over numbers and series: numbers
// combine with every sample of a series, series combine sample by sample, and the
// result reuses the samples of an operand that owns them.

#include <vector>

#include "equations/value.hpp"

namespace trazzo::equations::detail {

// Output storage for n samples: the samples of an operand that owns them, else new.
inline std::vector<double> output_for(std::size_t n, Value& a, Value* b = nullptr) {
  std::vector<double> out = a.take_storage();
  if (out.size() != n && b != nullptr) out = b->take_storage();
  if (out.size() != n) out.assign(n, 0.0);
  return out;
}

template <class F>
Value map1(Value x, F f) {
  if (!x.is_series()) return Value::number(f(x.number()));
  std::span<const double> in = x.samples();
  std::vector<double> out = output_for(in.size(), x);
  double* o = out.data();
  const double* p = in.data();
  for (std::size_t i = 0, n = out.size(); i < n; ++i) o[i] = f(p[i]);
  return Value::owned(std::move(out));
}

template <class F>
Value map2(Value a, Value b, F f) {
  if (!a.is_series() && !b.is_series()) return Value::number(f(a.number(), b.number()));
  const bool a_series = a.is_series();
  const bool b_series = b.is_series();
  std::span<const double> as = a.samples();
  std::span<const double> bs = b.samples();
  std::size_t n = a_series ? as.size() : bs.size();
  // Taking storage turns the operand into an empty value: read the numbers first.
  const double a_number = a.number();
  const double b_number = b.number();
  std::vector<double> out = output_for(n, a, &b);
  double* o = out.data();
  if (a_series && b_series) {
    const double* x = as.data();
    const double* y = bs.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = f(x[i], y[i]);
  } else if (a_series) {
    const double* x = as.data();
    const double y = b_number;
    for (std::size_t i = 0; i < n; ++i) o[i] = f(x[i], y);
  } else {
    const double x = a_number;
    const double* y = bs.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = f(x, y[i]);
  }
  return Value::owned(std::move(out));
}

template <class F>
Value map3(Value a, Value b, Value c, F f) {
  if (!a.is_series() && !b.is_series() && !c.is_series())
    return Value::number(f(a.number(), b.number(), c.number()));
  std::size_t n = a.is_series() ? a.size() : b.is_series() ? b.size() : c.size();
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = f(a.at(i), b.at(i), c.at(i));
  return Value::owned(std::move(out));
}

}  // namespace trazzo::equations::detail
