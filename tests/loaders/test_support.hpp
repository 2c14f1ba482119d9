#pragma once
// Shared helpers of the loader tests: small tables, captured toasts, preferences per test.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "data/dataset.hpp"
#include "loaders/notifications.hpp"
#include "platform/mapped_file.hpp"
#include "support/scoped_preferences.hpp"

namespace trazzo::loaders::test {

// A text column; std::nullopt entries are nulls.
data::ColumnPtr text(std::initializer_list<std::optional<std::string>> values);
data::ColumnPtr numbers(std::initializer_list<double> values);
data::DatasetPtr table(std::vector<data::Field> fields);

// With TRAZZO_TEST_FIXTURE_COPIES naming a folder, a copy of the fixture file at `path` is left
// there for inspection (scripts/dump-file); otherwise nothing happens.
void keep_fixture_copy(const std::filesystem::path& path);

// Collects the toasts raised while it lives; the preferences the loaders read start unset, and
// whatever a test sets of them through `preferences` is put back at its end.
class LoaderTest : public ::testing::Test {
 protected:
  // What dump_file prints of a file on one path (or why it could not), and the messages it tells.
  struct Dump {
    std::string text;
    std::string messages;
  };
  Dump dump(const std::filesystem::path& path, bool lazy);
  // The dumps of a file on both paths must agree (apart from the path's word): the eager one,
  // checked to hold `values` and to tell `messages`.
  void expect_on_both_paths(const std::filesystem::path& path, const std::string& values,
                            const std::string& messages);
  // The two dumps agree apart from the path's word in their first line and the way a refusal
  // names its path.
  static void expect_paths_agree(const Dump& eager, const Dump& lazy);

  std::vector<std::string> warnings;
  std::vector<std::string> errors;
  trazzo::test::ScopedPreferences preferences{{"datetime_formats", nullptr},
                                              {"file_naming_mode", nullptr},
                                              {"lazy_load_threshold_mb", nullptr}};

 private:
  core::ScopedOverride<LoaderServices> services_{
      core::app().services<LoaderServices>(),
      LoaderServices{.notify = [this](NotificationKind kind, const std::string& message) {
        (kind == NotificationKind::error ? errors : warnings).push_back(message);
      }}};
  // What a file open here has become on disk is told as the program tells it: a warning.
  core::ScopedOverride<platform::MappedFileServices> disk_notes_{
      core::app().services<platform::MappedFileServices>(),
      platform::MappedFileServices{.tell = show_warning_notification}};
};

}  // namespace trazzo::loaders::test
