#include "test_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <regex>

#include <gmock/gmock.h>

#include "loaders/dump_file.hpp"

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

LoaderTest::Dump LoaderTest::dump(const std::filesystem::path& path, bool lazy) {
  preferences.set("lazy_load_threshold_mb", 200);  // a lazy dump lowers it
  std::FILE* out = std::tmpfile();
  std::FILE* messages = std::tmpfile();
  std::string failure;
  try {
    dump_file(path, lazy, out, messages);
  } catch (const std::exception& e) {
    failure = std::string("cannot load: ") + e.what() + "\n";
  }
  const auto read_all = [](std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      text.append(buffer, n);
    std::fclose(file);
    return text;
  };
  return {read_all(out) + failure, read_all(messages)};
}

void LoaderTest::expect_on_both_paths(const std::filesystem::path& path, const std::string& values,
                                      const std::string& messages) {
  const Dump eager = dump(path, false);
  EXPECT_THAT(eager.text, ::testing::HasSubstr(values));
  EXPECT_EQ(eager.messages, messages);
  expect_paths_agree(eager, dump(path, true));
}

void LoaderTest::expect_paths_agree(const Dump& eager, const Dump& lazy) {
  const auto path_word_out = [](std::string text, const std::string& word) {
    const auto at = text.find("\t" + word + "\t");
    if (at != std::string::npos) text.replace(at + 1, word.size(), 1, '-');
    return text;
  };
  EXPECT_EQ(path_word_out(lazy.text, "lazy"), path_word_out(eager.text, "eager"));
  static const std::regex lazy_refusal("Failed to load (\\w+) with lazy loading: ");
  EXPECT_EQ(std::regex_replace(lazy.messages, lazy_refusal, "Failed to load $1 file: "),
            eager.messages);
}

}  // namespace trazzo::loaders::test
