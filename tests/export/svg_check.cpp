#include "svg_check.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <expat.h>
#include <stb/stb_image.h>

#include "support/temp_home.hpp"

namespace trazzo::exporting::testing {

namespace {

struct ParseState {
  ParsedSvg* out;
  std::vector<std::size_t> open;
};

void on_start(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* state = static_cast<ParseState*>(user);
  Element e{name, {}, {}};
  for (int i = 0; attrs[i]; i += 2) e.attributes[attrs[i]] = attrs[i + 1];
  state->open.push_back(state->out->elements.size());
  state->out->elements.push_back(std::move(e));
}

void on_end(void* user, const XML_Char*) { static_cast<ParseState*>(user)->open.pop_back(); }

void on_text(void* user, const XML_Char* s, int len) {
  auto* state = static_cast<ParseState*>(user);
  if (!state->open.empty())
    state->out->elements[state->open.back()].text.append(s, static_cast<std::size_t>(len));
}

}  // namespace

std::vector<const Element*> ParsedSvg::named(const std::string& local_name) const {
  std::vector<const Element*> out;
  for (const Element& e : elements) {
    if (e.name == "http://www.w3.org/2000/svg|" + local_name) out.push_back(&e);
  }
  return out;
}

ParsedSvg parse_svg(const std::string& document) {
  ParsedSvg out;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS("UTF-8", '|'), XML_ParserFree);
  ParseState state{&out, {}};
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  out.well_formed = XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()),
                              XML_TRUE) == XML_STATUS_OK;
  if (!out.well_formed) out.error = XML_ErrorString(XML_GetErrorCode(parser.get()));
  return out;
}

bool rsvg_available() { return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0; }

Raster rasterise(const std::string& document) {
  Raster raster;
  test::TempFolder folder;
  const auto svg = folder.path() / "in.svg";
  const auto png = folder.path() / "out.png";
  std::ofstream(svg, std::ios::binary) << document;
  const std::string command =
      "rsvg-convert -o '" + png.string() + "' '" + svg.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return raster;
  int channels = 0;
  unsigned char* pixels =
      stbi_load(png.string().c_str(), &raster.width, &raster.height, &channels, 4);
  if (!pixels) return raster;
  raster.rgba.assign(pixels, pixels + static_cast<std::size_t>(raster.width) * raster.height * 4);
  stbi_image_free(pixels);
  return raster;
}

}  // namespace trazzo::exporting::testing
