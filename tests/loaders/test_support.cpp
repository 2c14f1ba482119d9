#include "test_support.hpp"

#include <cstdlib>

namespace trazzo::loaders::test {

data::ColumnPtr text(std::initializer_list<std::optional<std::string>> values) {
  data::StringValues strings;
  data::Validity validity;
  bool any_null = false;
  for (const auto& v : values) {
    strings.push_back(v.value_or(""));
    validity.push_back(v ? 1 : 0);
    any_null = any_null || !v;
  }
  if (!any_null) validity.clear();
  return data::make_column(std::move(strings), std::move(validity));
}

data::ColumnPtr numbers(std::initializer_list<double> values) {
  return data::make_column(std::vector<double>(values));
}

data::DatasetPtr table(std::vector<data::Field> fields) {
  return std::make_shared<const data::Dataset>(std::move(fields));
}

void keep_fixture_copy(const std::filesystem::path& path) {
  const char* folder = std::getenv("TRAZZO_TEST_FIXTURE_COPIES");
  if (!folder || !*folder) return;
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(path, std::filesystem::path(folder) / path.filename(),
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace trazzo::loaders::test
