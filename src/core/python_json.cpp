#include "core/python_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/utf8.hpp"

namespace trazzo::core {

std::string python_float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits, then Python's placement rule: scientific notation
  // when the decimal exponent is below -4 or at least 16.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  const auto e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);

  std::string sign;
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }

  if (exponent < -4 || exponent >= 16) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return out + exp_text;
  }
  std::string integral, fraction;
  if (exponent < 0) {
    integral = "0";
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto point = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= point) {
      integral = digits + std::string(point - digits.size(), '0');
    } else {
      integral = digits.substr(0, point);
      fraction = digits.substr(point);
    }
  }
  return sign + integral + "." + (fraction.empty() ? "0" : fraction);
}

namespace {

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  for (const char32_t cp : decode_utf8(utf8)) {
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        char esc[16];
        if (cp < 0x20 || (cp > 0x7E && cp <= 0xFFFF)) {
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
          out += esc;
        } else if (cp > 0xFFFF) {
          const char32_t v = cp - 0x10000;
          std::snprintf(esc, sizeof esc, "\\u%04x\\u%04x",
                        static_cast<unsigned>(0xD800 + (v >> 10)),
                        static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
          out += esc;
        } else {
          out += static_cast<char>(cp);
        }
      }
    }
  }
  return out + "\"";
}

void dump(const nlohmann::ordered_json& value, std::optional<int> indent, std::string_view newline,
          int depth, std::string& out) {
  using Type = nlohmann::ordered_json::value_t;
  auto break_line = [&](int level) {
    out += newline;
    out.append(static_cast<std::size_t>(*indent * level), ' ');
  };
  switch (value.type()) {
    case Type::null:
      out += "null";
      return;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Type::number_float: {
      const double d = value.get<double>();
      if (std::isnan(d))
        out += "NaN";
      else if (std::isinf(d))
        out += d < 0 ? "-Infinity" : "Infinity";
      else
        out += python_float_repr(d);
      return;
    }
    case Type::string:
      out += json_string(value.get_ref<const std::string&>());
      return;
    case Type::array:
    case Type::object: {
      const bool is_object = value.is_object();
      out += is_object ? '{' : '[';
      if (value.empty()) {
        out += is_object ? '}' : ']';
        return;
      }
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += indent ? "," : ", ";
        first = false;
        if (indent) break_line(depth + 1);
        if (is_object) out += json_string(it.key()) + ": ";
        dump(*it, indent, newline, depth + 1, out);
      }
      if (indent) break_line(depth);
      out += is_object ? '}' : ']';
      return;
    }
    default:
      out += "null";
      return;  // binary and discarded values never reach a file
  }
}

}  // namespace

std::string dump_python_json(const nlohmann::ordered_json& value, std::optional<int> indent,
                             std::string_view newline) {
  std::string out;
  dump(value, indent, newline, 0, out);
  return out;
}

}  // namespace trazzo::core
