#include "app/notices.hpp"

#include <optional>

#include <fmt/format.h>

#include "app/main_window.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::app {

namespace {

struct LicenceGroup {
  std::string_view heading;
  std::string_view full_name;
};

// The licences, in the order the notices list them.
constexpr LicenceGroup licence_groups[] = {
    {"MIT License", "the MIT License"},
    {"BSD-3-Clause", "the 3-clause BSD License"},
    {"BSD-2-Clause", "the 2-clause BSD License"},
    {"Apache-2.0", "the Apache License 2.0"},
    {"zlib License", "the zlib License"},
    {"FreeType License", "the FreeType License (FTL)"},
    {"curl License", "the curl License"},
    {"Unicode License", "the Unicode License"},
    {"MPL-2.0", "the Mozilla Public License 2.0"},
    {"LGPL-2.1-or-later", "the GNU Lesser General Public License 2.1 or later"},
    {"GPL-3.0-or-later WITH GCC-exception-3.1",
     "the GNU General Public License 3 or later with the GCC Runtime Library Exception 3.1"},
    {"PSF-2.0", "the Python Software Foundation License 2.0"},
};

constexpr std::string_view fonts_text = R"(SIL Open Font License 1.1

The following fonts are licensed under the SIL Open Font License 1.1:
- Noto Sans (Copyright 2012 Google Inc.)

Apache-2.0

The following fonts are licensed under the Apache License 2.0:
- Material Design Icons 6.7.0 (Copyright (c) Google Inc.)
)";

// The libraries a package links on one system, by the names the linker knows them by ("-ltbb",
// ".../libtbb.so.12.8" and ".../libtbb12.dll.a" are "tbb", "tbb" and "tbb12").
using Libraries = std::vector<std::string_view>;
// A package compiled in from its headers.
const std::optional<Libraries> headers_only = Libraries{};
// The compiler's runtime, which the compiler links by itself.
const std::optional<Libraries> compiler_runtime = Libraries{};
// A package the program is not built with on that system.
constexpr std::nullopt_t not_built = std::nullopt;

struct PackageRow {
  std::string_view licence;
  std::string_view name;
  std::string_view version;
  std::string_view holders;
  std::optional<Libraries> on_linux;
  std::optional<Libraries> on_windows;  // built from the same Debian source package as on Linux
};

// Every package, with a column per system.
std::vector<PackageRow> all_packages() {
  return {
      {"MIT License", "Dear ImGui", "1.86", "Copyright (c) 2014-2021 Omar Cornut",
       Libraries{"imgui"}, Libraries{"imgui"}},
      {"MIT License", "fmt", "9.1.0", "Copyright (c) 2012 - present, Victor Zverovich",
       Libraries{"fmt"}, Libraries{"fmt"}},
      {"MIT License", "spdlog", "1.10.0", "Copyright (c) 2016 Gabi Melman", Libraries{"spdlog"},
       Libraries{"spdlog"}},
      {"MIT License", "JSON for Modern C++", "3.11.2", "Copyright (c) 2013-2022 Niels Lohmann",
       headers_only, headers_only},
      {"MIT License", "LibYAML", "0.2.5",
       "Copyright (c) 2006-2016 Kirill Simonov, Copyright (c) 2017-2020 Ingy dot Net",
       Libraries{"yaml"}, Libraries{"yaml"}},
      {"MIT License", "stb", "2022-09-08",
       "Copyright (c) 2017 Sean Barrett; also dedicated to the public domain", Libraries{"stb"},
       Libraries{"stb"}},
      {"MIT License", "fast_float", "3.9.0",
       "Copyright (c) 2021 The fast_float authors; also under Apache-2.0 and BSL-1.0", headers_only,
       headers_only},
      {"MIT License", "Brotli", "1.0.9",
       "Copyright (c) 2009, 2010, 2013-2016 by the Brotli Authors",
       Libraries{"brotlidec", "brotlicommon"}, Libraries{"brotlidec", "brotlicommon"}},
      {"MIT License", "Expat", "2.5.0",
       "Copyright (c) 1998-2000 Thai Open Source Software Center Ltd and Clark Cooper, "
       "Copyright (c) 2001-2022 Expat maintainers",
       Libraries{"expat"}, Libraries{"expat"}},
      {"MIT License", "MinGW-w64 winpthreads", "10.0.0",
       "Copyright (c) 2011-2016 mingw-w64 project", not_built, compiler_runtime},
      {"MIT License", "libxcb", "1.15",
       "Copyright (C) 2001-2006 Bart Massey, Jamey Sharp, and Josh Triplett", Libraries{"xcb"},
       not_built},
      {"BSD-3-Clause", "libzip", "1.7.3",
       "Copyright (c) 1999-2020 Dieter Baron and Thomas Klausner", Libraries{"zip"},
       Libraries{"zip"}},
      {"BSD-3-Clause", "Zstandard", "1.5.4", "Copyright (c) Meta Platforms, Inc. and affiliates",
       Libraries{"zstd"}, Libraries{"zstd"}},
      {"BSD-3-Clause", "Snappy", "1.1.9", "Copyright 2011 Google Inc.", Libraries{"snappy"},
       Libraries{"snappy"}},
      {"BSD-3-Clause", "pybind11", "2.10.3", "Copyright (c) 2016 Wenzel Jakob", headers_only,
       headers_only},
      {"BSD-2-Clause", "LZ4", "1.9.4", "Copyright (c) 2011-2020 Yann Collet", Libraries{"lz4"},
       Libraries{"lz4"}},
      {"Apache-2.0", "oneTBB", "2021.8.0", "Copyright (c) 2005-2023 Intel Corporation",
       Libraries{"tbb"}, Libraries{"tbb12"}},
      {"Apache-2.0", "Zopfli", "1.0.3", "Copyright 2011 Google Inc.", Libraries{"zopfli"},
       Libraries{"zopfli"}},
      {"zlib License", "GLFW", "3.3.8",
       "Copyright (c) 2002-2006 Marcus Geelnard, Copyright (c) 2006-2019 Camilla Loewy",
       Libraries{"glfw"}, Libraries{"glfw3"}},
      {"zlib License", "zlib", "1.2.13", "Copyright (c) 1995-2022 Jean-loup Gailly and Mark Adler",
       Libraries{"z"}, Libraries{"z", "zlib"}},
      {"FreeType License", "FreeType", "2.12.1",
       "Copyright (c) 1996-2022 David Turner, Robert Wilhelm, Werner Lemberg",
       Libraries{"freetype"}, Libraries{"freetype"}},
      {"curl License", "libcurl", "7.88.1",
       "Copyright (c) 1996-2023 Daniel Stenberg and contributors", Libraries{"curl"},
       Libraries{"curl"}},
      {"Unicode License", "ICU", "72.1", "Copyright (c) 1991-2022 Unicode, Inc.",
       Libraries{"icuuc", "icudata"}, Libraries{"icuuc", "icudt"}},
      {"MPL-2.0", "Eigen", "3.4.0", "Copyright (c) Eigen authors", headers_only, headers_only},
      {"LGPL-2.1-or-later", "libsecret", "0.20.5",
       "Copyright (c) 2011-2019 Collabora Ltd., Red Hat Inc. and contributors",
       Libraries{"secret-1"}, not_built},
      {"LGPL-2.1-or-later", "GLib", "2.74.6", "Copyright (c) 1995-2022 the GLib authors",
       Libraries{"glib-2.0", "gobject-2.0", "gio-2.0"}, not_built},
      {"GPL-3.0-or-later WITH GCC-exception-3.1", "GCC runtime libraries (libstdc++, libgcc)",
       "12.2.0", "Copyright (C) Free Software Foundation, Inc.", not_built, compiler_runtime},
      {"PSF-2.0", "Python", "3.11",
       "Copyright (c) 2001-2023 Python Software Foundation; on Windows the python311.dll put "
       "beside the program",
       Libraries{"python3.11"}, Libraries{"python311"}},
  };
}

}  // namespace

std::vector<ThirdPartyPackage> third_party_packages() {
  std::vector<ThirdPartyPackage> packages;
  for (auto& row : all_packages()) {
#ifdef _WIN32
    auto& libraries = row.on_windows;
#else
    auto& libraries = row.on_linux;
#endif
    if (libraries)
      packages.push_back({row.licence, row.name, row.version, row.holders, std::move(*libraries)});
  }
  return packages;
}

std::string third_party_text() {
  std::string text =
      "This software includes the following open-source components.\n"
      "Many thanks to their authors and contributors.\n\n";
  const auto packages = third_party_packages();
  for (const auto& group : licence_groups) {
    std::string lines;
    for (const auto& package : packages)
      if (package.licence == group.heading)
        lines += fmt::format("- {} {} ({})\n", package.name, package.version, package.holders);
    if (lines.empty()) continue;
    text += fmt::format("{}\n\nThe following packages are licensed under {}:\n{}\n", group.heading,
                        group.full_name, lines);
  }
  return text + std::string(fonts_text);
}

void show_third_party_info(gui::Item& host, std::shared_ptr<gui::Theme> theme) {
  auto window = host.add<gui::Window>("Third Party Licenses");
  window->set_pos({100, 100});
  window->set_size({600, 500});
  window->closable = true;
  window->hooks.close.add([](gui::Item& self) { self.remove(); });
  window->theme = std::move(theme);
  auto text = window->add<gui::InputText>("##notices");
  text->value = third_party_text();
  text->readonly = true;
  text->multiline = true;
  text->size = {-1, -1};
  gui::ui::wake();
}

}  // namespace trazzo::app
