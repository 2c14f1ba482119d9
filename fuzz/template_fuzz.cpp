// libFuzzer target: any text, up to a megabyte, as a template file: read strictly and leniently
// and, when it is a template, written back. Every refusal must be an error of the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/yaml.hpp"
#include "templates/template_manager.hpp"

using namespace trazzo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json document;
  try {
    document = core::yaml_load(text);
  } catch (const core::YamlError&) {
    return 0;
  }
  try {
    const auto strict = templates::TemplateManager::dict_to_template(document, true);
    templates::TemplateManager::template_to_dict(strict);
  } catch (const templates::TemplateError&) {
  }
  templates::TemplateManager::dict_to_template(document, false);
  return 0;
}
