#include "formats/psse/out_file.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "formats/psse/out_file_fixture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::formats::psse {
namespace {

using fixtures::out_file;

TEST(PsseOutFile, ReadsNamesAndRowsOfTwoChannels) {
  const auto bytes = out_file({"  BUS 1   VOLT  ", "B"}, {{0.0f, 1.0f, 2.0f}, {0.01f, 1.5f, 2.5f}});
  const OutTable table = OUTFileReader::read_to_table(bytes);
  EXPECT_EQ(table.names, (std::vector<std::string>{"time", "BUS 1 VOLT", "B"}));
  ASSERT_EQ(table.row_count(), 2u);
  EXPECT_FLOAT_EQ(table.columns[0][1], 0.01f);
  EXPECT_FLOAT_EQ(table.columns[2][1], 2.5f);
}

TEST(PsseOutFile, CountIsTruncatedTowardZero) {
  const auto bytes = out_file({"A", "B", "C"}, {{0, 1, 2, 3}}, 3.9f);
  EXPECT_EQ(OUTFileReader::read_header(bytes).nchannels, 3);
  EXPECT_EQ(OUTFileReader::read_to_table(bytes).names.size(), 4u);
}

TEST(PsseOutFile, NoChannelsGivesTimeAlone) {
  const auto bytes = out_file({}, {{0.0f}, {0.5f}});
  const OutTable table = OUTFileReader::read_to_table(bytes);
  EXPECT_EQ(table.names, std::vector<std::string>{"time"});
  EXPECT_EQ(table.row_count(), 2u);
}

TEST(PsseOutFile, DuplicateNamesGetSuffixes) {
  const auto table = OUTFileReader::read_to_table(out_file({"P", "P", "time"}, {{0, 1, 2, 3}}));
  EXPECT_EQ(table.names, (std::vector<std::string>{"time", "P", "P_1", "time_1"}));
  // A replacement that equals a later name cannot become a table.
  EXPECT_THROW(OUTFileReader::read_to_table(out_file({"A", "A", "A_1"}, {{0, 1, 2, 3}})),
               OutFileError);
}

TEST(PsseOutFile, FinalEightBytesAreNeverData) {
  // Two whole rows and nothing after them: the last row falls into the final 8 bytes.
  EXPECT_EQ(OUTFileReader::read_to_table(out_file({"A"}, {{0, 1}, {1, 2}}, -1, 0)).row_count(), 1u);
  EXPECT_EQ(OUTFileReader::read_to_table(out_file({"A"}, {{0, 1}, {1, 2}}, -1, 8)).row_count(), 2u);
  EXPECT_EQ(OUTFileReader::read_to_table(out_file({"A"}, {}, -1, 8)).row_count(), 0u);
}

TEST(PsseOutFile, BrokenFilesGiveErrorsWithoutLongWork) {
  auto bad_magic = out_file({"A"}, {{0, 1}});
  bad_magic[0] = std::byte{'X'};
  auto huge_count = out_file({"A"}, {{0, 1}}, 3.0e9f);
  auto negative = out_file({"A"}, {{0, 1}}, -2.0f);
  std::memcpy(negative.data() + 12, "\x00\x00\x00\xc0", 4);  // -2.0f
  auto not_a_number = out_file({"A"}, {{0, 1}});
  std::memcpy(not_a_number.data() + 12, "\x00\x00\xc0\x7f", 4);
  auto truncated_header = out_file({"A", "B"}, {});
  truncated_header.resize(60);
  auto bad_name = out_file({"A"}, {{0, 1}});
  bad_name[20] = std::byte{0xFF};
  const std::vector<std::byte> ventrix_text = [] {
    const std::string text = "0.0  1.0  2.0\n0.1  1.1  2.1\n";
    std::vector<std::byte> b;
    for (char c : text) b.push_back(std::byte(c));
    return b;
  }();

  for (const std::vector<std::byte>* bytes :
       std::vector<const std::vector<std::byte>*>{&bad_magic, &huge_count, &negative, &not_a_number,
                                                  &truncated_header, &bad_name, &ventrix_text}) {
    EXPECT_THROW(OUTFileReader::read_to_table(*bytes), OutFileError);
  }
  try {
    OUTFileReader::read_to_table(bad_magic);
  } catch (const OutFileError& e) {
    EXPECT_STREQ(e.what(), "Not a valid PSS/E output file");
  }
}

TEST(PsseOutFile, ReadsFromDiskInChunksLikeFromMemory) {
  std::vector<std::vector<float>> rows;
  for (int i = 0; i < 2500; ++i)
    rows.push_back({i * 0.01f, static_cast<float>(i), -static_cast<float>(i)});
  const auto bytes = out_file({"A", "B"}, rows);
  test::TempFolder folder;
  const auto path = folder.path() / "case.out";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const OUTFileReader reader(path);
  const OutTable first = reader.read_to_table();
  EXPECT_EQ(first.row_count(), 2500u);
  EXPECT_FLOAT_EQ(first.columns[2][2499], -2499.0f);
  EXPECT_EQ(reader.read_to_table().columns, first.columns);
  EXPECT_THROW(OUTFileReader(folder.path() / "missing.out").read_to_table(), std::exception);
}

#ifndef _WIN32
// A file the user may not read is reported as such, with its name (Unix permissions).
TEST(PsseOutFileDeathTest, AnUnreadableFileSaysPermissionDeniedAndNamesTheFile) {
  test::TempFolder folder;
  const auto path = folder.path() / "locked.out";
  const auto bytes = out_file({"A"}, {{0.0f, 1.0f}});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::filesystem::permissions(path, std::filesystem::perms::none);
  EXPECT_EXIT(
      {
        // Permissions do not bind the superuser: the read runs as nobody.
        if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(2);
        try {
          OUTFileReader(path).read_to_table();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "Permission denied.*locked\\.out");
}
#endif

}  // namespace
}  // namespace trazzo::formats::psse
