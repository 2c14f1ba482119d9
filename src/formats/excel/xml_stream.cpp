#include "formats/excel/xml_stream.hpp"

#include <expat.h>

#include <array>
#include <charconv>
#include <exception>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "formats/excel/workbook.hpp"

namespace trazzo::formats::excel {

namespace {

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

struct Context {
  XmlHandler& handler;
  XML_Parser parser;
  bool refused_doctype = false;
  std::exception_ptr error;  // thrown by the handler; carried past expat's C frames
};

template <typename Call>
void guarded(void* data, Call&& call) {
  auto* context = static_cast<Context*>(data);
  try {
    call(context->handler);
  } catch (...) {
    context->error = std::current_exception();
    XML_StopParser(context->parser, XML_FALSE);
  }
}

void on_start(void* data, const char* name, const char** attributes) {
  guarded(data, [&](XmlHandler& handler) { handler.start(local_name(name), attributes); });
}

void on_end(void* data, const char* name) {
  guarded(data, [&](XmlHandler& handler) { handler.end(local_name(name)); });
}

void on_text(void* data, const char* text, int length) {
  guarded(data, [&](XmlHandler& handler) {
    handler.text(std::string_view(text, static_cast<std::size_t>(length)));
  });
}

void on_doctype(void* data, const char*, const char*, const char*, int) {
  auto* context = static_cast<Context*>(data);
  context->refused_doctype = true;
  XML_StopParser(context->parser, XML_FALSE);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A token longer than this, or elements nested deeper, are left to expat.
constexpr std::size_t kMaxCarriedBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxDepth = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Of each byte, whether it may start an ASCII name (1) or continue one (1 or 2).
constexpr std::array<std::uint8_t, 256> kNameBytes = [] {
  std::array<std::uint8_t, 256> bytes{};
  for (int c = 'a'; c <= 'z'; ++c) bytes[c] = bytes[c - 'a' + 'A'] = 1;
  bytes['_'] = bytes[':'] = 1;
  for (int c = '0'; c <= '9'; ++c) bytes[c] = 2;
  bytes['-'] = bytes['.'] = 2;
  return bytes;
}();
bool starts_name(char c) { return kNameBytes[static_cast<unsigned char>(c)] == 1; }

// The length of the ASCII name at `text[from]`, a byte of a text that ends in a byte no name
// holds (as a string's 0 does); 0 where no name starts there.
std::size_t name_length(const char* text, std::size_t from) {
  if (!starts_name(text[from])) return 0;
  std::size_t end = from + 1;
  while (kNameBytes[static_cast<unsigned char>(text[end])] != 0) ++end;
  return end - from;
}

std::string_view local_part(std::string_view name) { return name.substr(name.rfind(':') + 1); }

bool allowed_in_xml(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the UTF-8 sequence at `at` (a byte from 0x80 up) where it is well-formed and
// a character XML allows; 0 otherwise.
std::size_t utf8_length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  return code >= least && allowed_in_xml(code) ? length : 0;
}

// Appends the character that the reference at `at` (an ampersand) stands for to `out` and
// gives the reference's length; 0 for anything but a predefined entity or a character
// reference of a character XML allows.
std::size_t resolve_reference(std::string_view s, std::size_t at, std::string& out) {
  const std::size_t semicolon = s.find(';', at);
  if (semicolon == std::string_view::npos || semicolon - at > 12) return 0;
  const std::string_view name = s.substr(at + 1, semicolon - at - 1);
  const std::size_t length = semicolon - at + 1;
  static constexpr std::array<std::pair<std::string_view, char>, 5> predefined{
      {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};
  for (const auto& [entity, character] : predefined) {
    if (name == entity) {
      out += character;
      return length;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  std::uint32_t code = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      !allowed_in_xml(code))
    return 0;
  core::append_utf8(out, code);
  return length;
}

// Of each byte in an attribute's value: whether it ends a value in double (1) or single (2)
// quotes, or needs a closer look (4), as a reference, a byte from 0x80 up or one XML refuses.
constexpr std::array<std::uint8_t, 256> kValueBytes = [] {
  std::array<std::uint8_t, 256> bytes{};
  for (int c = 0; c < 0x20; ++c) bytes[c] = 4;
  for (int c = 0x80; c < 0x100; ++c) bytes[c] = 4;
  bytes['&'] = bytes['<'] = 4;
  bytes['"'] = 1;
  bytes['\''] = 2;
  bytes[0] = 1 | 2 | 4;  // ends a value read, in quotes of either kind
  return bytes;
}();

// Of each byte in text: whether it starts a tag (1) or needs a closer look (2), as a reference,
// a byte from 0x80 up, a control character or a carriage return, or the "]" of a "]]>".
constexpr std::array<std::uint8_t, 256> kTextBytes = [] {
  std::array<std::uint8_t, 256> bytes{};
  for (int c = 0; c < 0x20; ++c) bytes[c] = 2;
  for (int c = 0x80; c < 0x100; ++c) bytes[c] = 2;
  bytes['\n'] = bytes['\t'] = 0;
  bytes['&'] = bytes[']'] = 2;
  bytes['<'] = 1;
  return bytes;
}();

// Whether an attribute's value as written between its quotes is the value itself: no
// references, nothing expat reads otherwise or refuses.
bool plain_attribute_value(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c < 0x20 || c == '&' || c == '<') return false;
    if (c < 0x80) continue;
    const std::size_t length = utf8_length(raw, i);
    if (length == 0) return false;
    i += length - 1;
  }
  return true;
}

// Appends an attribute's value as written between its quotes to `out`, its references
// resolved; false where expat would read it otherwise (its white space normalised) or refuse it.
bool append_attribute_value(std::string_view raw, std::string& out) {
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t plain = i;
    for (; plain < raw.size(); ++plain) {
      const auto c = static_cast<unsigned char>(raw[plain]);
      if (c < 0x20 || c >= 0x80 || c == '&' || c == '<') break;
    }
    out.append(raw.substr(i, plain - i));
    if (plain == raw.size()) break;
    std::size_t length = 0;
    if (raw[plain] == '&') {
      length = resolve_reference(raw, plain, out);
    } else if (static_cast<unsigned char>(raw[plain]) >= 0x80) {
      length = utf8_length(raw, plain);
      out.append(raw.substr(plain, length));
    }
    if (length == 0) return false;
    i = plain + length;
  }
  return true;
}

// Whether the text of an XML declaration between "<?xml" and "?>" is version 1.0 and, where it
// says so, in UTF-8, standalone or not.
bool plain_declaration(std::string_view text) {
  static constexpr std::array<std::string_view, 3> names{"version", "encoding", "standalone"};
  std::size_t next = 0;  // of names, the first that may follow
  for (std::size_t i = 0;;) {
    const std::size_t before = i;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) return next > 0;
    if (i == before) return false;
    const std::size_t length = name_length(text.data(), i);  // the "?>" after it ends a name
    const std::string_view name = text.substr(i, length);
    i += length;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size() || text[i] != '=') return false;
    ++i;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) return false;
    const std::string value = core::to_lower(text.substr(i + 1, close - i - 1));
    i = close + 1;
    std::size_t k = next;
    while (k < names.size() && names[k] != name) ++k;
    if (k == names.size() || (next == 0 && k != 0)) return false;
    if (!(k == 0 ? value == "1.0" : k == 1 ? value == "utf-8" : value == "yes" || value == "no"))
      return false;
    next = k + 1;
  }
}

}  // namespace

bool PlainXmlReader::feed(std::span<const char> bytes) {
  if (declined_) return false;
  carry_.append(bytes.data(), bytes.size());
  std::size_t used = 0;
  if (read(used, false) == Step::declined || carry_.size() - used > kMaxCarriedBytes) {
    declined_ = true;
    return false;
  }
  carry_.erase(0, used);
  return true;
}

bool PlainXmlReader::finish() {
  if (declined_) return false;
  std::size_t used = 0;
  declined_ = read(used, true) != Step::done || place_ != Place::after_root;
  return !declined_;
}

PlainXmlReader::Step PlainXmlReader::read(std::size_t& used, bool last) {
  const std::string_view s = carry_;
  if (place_ == Place::start) {
    // A byte order mark, then the declaration, whole, before anything is read.
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (s.size() < mark.size() + 6 && !last) return Step::more;
    std::size_t at = s.starts_with(mark) ? mark.size() : 0;
    if (s.substr(at).starts_with("<?xml")) {
      const std::size_t close = s.find("?>", at);
      if (close == std::string_view::npos)
        return last || s.size() > 4096 ? Step::declined : Step::more;
      if (!plain_declaration(s.substr(at + 5, close - at - 5))) return Step::declined;
      at = close + 2;
    }
    used = at;
    place_ = Place::before_root;
  }
  while (used < s.size()) {
    if (s[used] != '<') {
      if (place_ == Place::in_root) {
        // Nearly all text is plain: it goes to the handler as soon as its end is found.
        const char* const p = carry_.c_str();  // its 0 at the end ends the scan
        std::size_t end = used;
        while (kTextBytes[static_cast<unsigned char>(p[end])] == 0) ++end;
        if (p[end] == '<') {
          handler_.text(s.substr(used, end - used));
          used = end;
          continue;
        }
      }
      const std::size_t tag_start = s.find('<', used);
      const std::size_t end = tag_start == std::string_view::npos ? s.size() : tag_start;
      if (place_ != Place::in_root) {
        for (std::size_t i = used; i < end; ++i)
          if (!is_space(s[i])) return Step::declined;
      } else if (tag_start == std::string_view::npos) {
        return last ? Step::declined : Step::more;  // the text may go on
      } else if (!text(s.substr(used, end - used))) {
        return Step::declined;
      }
      used = end;
      continue;
    }
    if (used + 1 >= s.size()) return Step::more;
    const Step step = s[used + 1] == '/'         ? end_tag(used)
                      : starts_name(s[used + 1]) ? tag(used)
                                                 : Step::declined;
    if (step != Step::done) return step;
  }
  return Step::done;
}

PlainXmlReader::Step PlainXmlReader::tag(std::size_t& used) {
  if (place_ == Place::after_root || open_ends_.size() >= kMaxDepth) return Step::declined;
  // The bytes end in 0 (the string's), which ends every scan below: no name, space or value
  // holds one.
  const std::string_view s = carry_;
  const char* const p = carry_.c_str();
  std::size_t i = used + 1;
  const std::size_t name_size = name_length(p, i);
  i += name_size;
  attributes_read_.clear();
  std::size_t resolved = 0;  // values of resolved_ taken
  bool closed = false;
  for (;;) {
    const std::size_t before = i;
    while (is_space(p[i])) ++i;
    if (i >= s.size()) return Step::more;
    if (s[i] == '>' || s[i] == '/') {
      if (s[i] == '/' && i + 1 >= s.size()) return Step::more;
      if (s[i] == '/' && s[i + 1] != '>') return Step::declined;
      closed = s[i] == '/';
      i += closed ? 2 : 1;
      break;
    }
    AttributeRead read{i, name_length(p, i)};
    if (i == before || read.name_size == 0) return Step::declined;
    const std::string_view key = s.substr(i, read.name_size);
    i += read.name_size;
    while (is_space(p[i])) ++i;
    if (i >= s.size()) return Step::more;
    if (s[i] != '=') return Step::declined;
    for (++i; is_space(p[i]);) ++i;
    if (i >= s.size()) return Step::more;
    if (s[i] != '"' && s[i] != '\'') return Step::declined;
    // The value up to its closing quote, in one pass where it is plain.
    const std::uint8_t quote = s[i] == '"' ? 1 : 2;
    std::size_t close = i + 1;
    std::uint8_t kinds = 0;
    for (std::uint8_t kind;
         ((kind = kValueBytes[static_cast<unsigned char>(p[close])]) & quote) == 0; ++close)
      kinds |= kind;
    if (close >= s.size()) return Step::more;
    if (p[close] != s[i]) return Step::declined;  // a 0 byte, which XML refuses
    const bool plain = (kinds & 4) == 0;
    for (const AttributeRead& other : attributes_read_)
      if (other.name_size == read.name_size && s[other.name] == key[0] &&
          key == s.substr(other.name, other.name_size))
        return Step::declined;
    read.value = i + 1;
    read.value_size = close - i - 1;
    const std::string_view value = s.substr(read.value, read.value_size);
    if (!plain && !plain_attribute_value(value)) {
      if (resolved == resolved_.size()) resolved_.emplace_back();
      resolved_[resolved].clear();
      if (!append_attribute_value(value, resolved_[resolved])) return Step::declined;
      read.resolved = resolved++;
    }
    attributes_read_.push_back(read);
    i = close + 1;
  }
  // The tag is whole and read: its names and values end in 0 where they stand, each value
  // with references replaced by its resolved text, which is never longer.
  char* bytes = carry_.data();
  bytes[used + 1 + name_size] = '\0';
  attributes_.clear();
  for (const AttributeRead& read : attributes_read_) {
    bytes[read.name + read.name_size] = '\0';
    std::size_t value_size = read.value_size;
    if (read.resolved != AttributeRead::kPlain) {
      const std::string& text = resolved_[read.resolved];
      std::copy(text.begin(), text.end(), bytes + read.value);
      value_size = text.size();
    }
    bytes[read.value + value_size] = '\0';
    attributes_.push_back(bytes + read.name);
    attributes_.push_back(bytes + read.value);
  }
  attributes_.push_back(nullptr);
  const std::string_view name(bytes + used + 1, name_size);
  const std::string_view local = local_part(name);
  used = i;
  place_ = Place::in_root;
  handler_.start(local, attributes_.data());
  if (closed) {
    handler_.end(local);
    if (open_ends_.empty()) place_ = Place::after_root;
  } else {
    open_names_.append(name);
    open_ends_.push_back(open_names_.size());
  }
  return Step::done;
}

PlainXmlReader::Step PlainXmlReader::end_tag(std::size_t& used) {
  const std::string_view s = carry_;
  const char* const p = carry_.c_str();  // ends in 0, which ends the scans
  std::size_t i = used + 2;
  const std::size_t name_size = name_length(p, i);
  const std::string_view name = s.substr(i, name_size);
  for (i += name_size; is_space(p[i]);) ++i;
  if (i >= s.size()) return Step::more;
  if (s[i] != '>' || open_ends_.empty()) return Step::declined;
  const std::size_t open_start = open_ends_.size() > 1 ? open_ends_[open_ends_.size() - 2] : 0;
  // Byte by byte: names are short, shorter than a call to compare them.
  const std::string_view open = std::string_view(open_names_).substr(open_start);
  if (open.size() != name.size()) return Step::declined;
  for (std::size_t k = 0; k < name.size(); ++k)
    if (open[k] != name[k]) return Step::declined;
  used = i + 1;
  handler_.end(local_part(name));
  open_names_.resize(open_start);
  open_ends_.pop_back();
  if (open_ends_.empty()) place_ = Place::after_root;
  return Step::done;
}

bool PlainXmlReader::text(std::string_view raw) {
  bool references = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if ((c >= 0x20 && c < 0x80 && c != '&' && c != ']') || c == '\n' || c == '\t') continue;
    if (c == '&') {
      references = true;
    } else if (c == ']') {
      if (raw.substr(i, 3) == "]]>") return false;
    } else if (c >= 0x80) {
      const std::size_t length = utf8_length(raw, i);
      if (length == 0) return false;
      i += length - 1;
    } else {
      return false;  // a control character, or a carriage return, which XML reads as a line feed
    }
  }
  if (!references) {
    if (!raw.empty()) handler_.text(raw);
    return true;
  }
  text_.clear();
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t reference = std::min(raw.find('&', i), raw.size());
    text_.append(raw.substr(i, reference - i));
    if (reference == raw.size()) break;
    const std::size_t length = resolve_reference(raw, reference, text_);
    if (length == 0) return false;
    i = reference + length;
  }
  handler_.text(text_);
  return true;
}

bool parse_plain_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                          XmlHandler& handler) {
  PlainXmlReader reader(handler);
  bool plain = true, stopped_early = false;
  archive.read(part, max_bytes, [&](std::span<const char> chunk) {
    plain = reader.feed(chunk);
    stopped_early = plain && handler.done();
    return plain && !stopped_early;
  });
  return plain && (stopped_early || reader.finish());
}

std::string_view local_name(const char* name) {
  const char* local = name;
  const char* end = name;
  for (; *end; ++end)
    if (*end == ':') local = end + 1;
  return {local, static_cast<std::size_t>(end - local)};
}

std::optional<std::string_view> attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; a[0] && a[1]; a += 2) {
    if (local_name(a[0]) == name) return std::string_view(a[1]);
  }
  return std::nullopt;
}

void parse_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                    XmlHandler& handler) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) throw ExcelError("out of memory for the XML parser");
  Context context{handler, parser.get(), false, nullptr};
  XML_SetUserData(parser.get(), &context);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);

  const auto fail = [&] {
    if (context.error) std::rethrow_exception(context.error);
    if (context.refused_doctype)
      throw ExcelError(fmt::format("part {} carries a document type declaration", part));
    throw ExcelError(fmt::format("part {} is not well-formed XML: {} at line {}", part,
                                 XML_ErrorString(XML_GetErrorCode(parser.get())),
                                 XML_GetCurrentLineNumber(parser.get())));
  };
  bool stopped_early = false;
  archive.read(part, max_bytes, [&](std::span<const char> chunk) {
    if (XML_Parse(parser.get(), chunk.data(), static_cast<int>(chunk.size()), XML_FALSE) !=
        XML_STATUS_OK)
      fail();
    stopped_early = handler.done();
    return !stopped_early;
  });
  if (!stopped_early && XML_Parse(parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK) fail();
}

std::string decode_ooxml_escapes(std::string text) {
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      char32_t code = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int digit = hex_value(text[i + k]);
        hex = hex && digit >= 0;
        code = code * 16 + static_cast<char32_t>(digit < 0 ? 0 : digit);
      }
      if (hex) {
        core::append_utf8(out, code);
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace trazzo::formats::excel
