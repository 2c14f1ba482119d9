#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/paths.hpp"

namespace trazzo::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("trazzo_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points the program's home folder at `folder` for the life of the object, then back at the
// one before (a test program's own temporary home, say).
class ScopedHomeFolder {
 public:
  explicit ScopedHomeFolder(const std::filesystem::path& folder) : before_(core::home_folder()) {
    core::set_home_folder_override(folder);
  }
  ~ScopedHomeFolder() { core::set_home_folder_override(before_); }
  ScopedHomeFolder(const ScopedHomeFolder&) = delete;
  ScopedHomeFolder& operator=(const ScopedHomeFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// Points the program's home folder at a temporary folder for the life of the object, then back
// at the one before (the test program's own temporary home, not the real one).
class TempHome : public TempFolder {
 public:
  TempHome() : home_(path()) {}

 private:
  ScopedHomeFolder home_;
};

// The temporary home folder of the whole test program (tests/support/temp_home_environment.cpp).
const std::filesystem::path& process_home_folder();

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Throws where the bytes could not all be written (a full disk), so that a test fails there and
// says why, not later on a file cut short.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    throw std::runtime_error("could not write " + std::to_string(bytes.size()) + " bytes to " +
                             file.string() + " (is the disk full?)");
}

}  // namespace trazzo::test
