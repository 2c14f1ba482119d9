// The open-source notices list exactly the libraries the program links on this system: the
// link line of the program in this build tree against the packages the notices name.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/notices.hpp"

namespace trazzo::app {
namespace {

// The libraries the build links the program with, by the names the linker knows them by
// ("-ltbb", ".../libtbb.so.12.8" and ".../libtbb12.dll.a" are "tbb", "tbb" and "tbb12").
std::set<std::string> linked_libraries() {
  std::ifstream ninja(TRAZZO_BINARY_DIR "/build.ninja");
  std::string line;
  bool in_program = false;
  std::set<std::string> names;
  while (std::getline(ninja, line)) {
    if (line.starts_with("build "))
      in_program =
          line.starts_with("build bin/trazzo: ") || line.starts_with("build bin/trazzo.exe: ");
    if (!in_program || !line.starts_with("  LINK_LIBRARIES = ")) continue;
    std::istringstream words(line.substr(line.find('=') + 1));
    for (std::string word; words >> word;) {
      std::string name;
      if (word.starts_with("-l"))
        name = word.substr(2);
      else if (word.starts_with("-"))
        continue;
      else
        name = std::filesystem::path(word).filename().string();
      if (name.starts_with("lib")) name.erase(0, 3);
      for (const char* end : {".so", ".dll.a", ".a", ".lib"})
        if (const auto at = name.find(end); at != std::string::npos) name.erase(at);
      names.insert(name);
    }
  }
  return names;
}

// The system's own libraries, and the program's.
bool own_or_system(const std::string& name) {
  static const std::set<std::string> system{
      // Linux
      "dl", "pthread", "m", "rt", "GL", "GLX", "OpenGL",
      // Windows
      "opengl32", "gdi32", "user32", "kernel32", "advapi32", "dwmapi", "ole32", "oleaut32", "uuid",
      "shell32", "shlwapi", "dbghelp", "psapi", "ws2_32", "bcrypt", "crypt32", "secur32", "wldap32",
      "normaliz", "iphlpapi", "delayimp", "winmm", "imm32", "comdlg32", "version", "winspool"};
  return system.contains(name) || name.starts_with("trazzo_") || name == "tracefold" ||
         name == "Tracefold";
}

TEST(Notices, ListExactlyTheLibrariesTheProgramLinks) {
  auto linked = linked_libraries();
  if (linked.empty()) GTEST_SKIP() << "no build.ninja with the program's link line";
  std::erase_if(linked, own_or_system);
  std::set<std::string> listed, unlinked_packages;
  for (const auto& package : third_party_packages()) {
    bool any = package.libraries.empty();  // compiled in from its headers
    for (const auto library : package.libraries) {
      listed.emplace(library);
      any = any || linked.contains(std::string(library));
    }
    if (!any) unlinked_packages.emplace(package.name);
  }
  std::set<std::string> unlisted;
  std::ranges::set_difference(linked, listed, std::inserter(unlisted, unlisted.end()));
  EXPECT_THAT(unlisted, ::testing::IsEmpty()) << "linked, but not in the notices";
  EXPECT_THAT(unlinked_packages, ::testing::IsEmpty()) << "in the notices, but not linked";
}

// The MinGW runtime ships beside the Windows program as DLLs of its own, which the compiler links
// by itself: the notices name it although no link line does.
TEST(Notices, NameTheCompilerRuntimeTheWindowsProgramShips) {
#ifdef _WIN32
  const auto text = third_party_text();
  for (const char* library : {"libstdc++", "libgcc", "winpthreads"})
    EXPECT_THAT(text, ::testing::HasSubstr(library));
  EXPECT_THAT(text, ::testing::HasSubstr("GCC Runtime Library Exception"));
#else
  GTEST_SKIP() << "the Linux program links the system's own runtime";
#endif
}

}  // namespace
}  // namespace trazzo::app
