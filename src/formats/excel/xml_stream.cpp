#include "formats/excel/xml_stream.hpp"

#include <expat.h>

#include <exception>
#include <memory>

#include <fmt/format.h>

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

}  // namespace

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
