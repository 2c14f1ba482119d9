#include "app/notices.hpp"

#include <string>

#include "app/main_window.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::app {

const std::string_view third_party_text =
    R"(This software includes the following open-source components.
Many thanks to their authors and contributors.

MIT License

The following packages are licensed under the MIT License:
- Dear ImGui 1.86 (Copyright (c) 2014-2021 Omar Cornut)
- fmt 9.1.0 (Copyright (c) 2012 - present, Victor Zverovich)
- spdlog 1.10.0 (Copyright (c) 2016 Gabi Melman)
- JSON for Modern C++ 3.11.2 (Copyright (c) 2013-2022 Niels Lohmann)
- yaml-cpp 0.7.0 (Copyright (c) 2008-2015 Jesse Beder)
- stb (Copyright (c) 2017 Sean Barrett; also dedicated to the public domain)

zlib License

The following packages are licensed under the zlib License:
- GLFW 3.3.8 (Copyright (c) 2002-2006 Marcus Geelnard, Copyright (c) 2006-2019 Camilla Loewy)

FreeType License

The following packages are licensed under the FreeType License (FTL):
- FreeType 2.12.1 (Copyright (c) 1996-2022 David Turner, Robert Wilhelm, Werner Lemberg)

curl License

The following packages are licensed under the curl License:
- libcurl 7.88.1 (Copyright (c) 1996-2023 Daniel Stenberg and contributors)

MPL-2.0

The following packages are licensed under the Mozilla Public License 2.0:
- Eigen 3.4.0 (Copyright (c) Eigen authors)

LGPL-2.1-or-later

The following packages are licensed under the GNU Lesser General Public License 2.1 or later:
- libsecret 0.20.5 (Copyright (c) 2011-2019 Collabora Ltd., Red Hat Inc. and contributors)

SIL Open Font License 1.1

The following fonts are licensed under the SIL Open Font License 1.1:
- Noto Sans (Copyright 2012 Google Inc.)

Apache-2.0

The following fonts are licensed under the Apache License 2.0:
- Material Design Icons 6.7.0 (Copyright (c) Google Inc.)
)";

void show_third_party_info(gui::Item& host, std::shared_ptr<gui::Theme> theme) {
  auto window = host.add<gui::Window>("Third Party Licenses");
  window->set_pos({100, 100});
  window->set_size({600, 500});
  window->closable = true;
  window->hooks.close.add([](gui::Item& self) { self.remove(); });
  window->theme = std::move(theme);
  auto text = window->add<gui::InputText>("##notices");
  text->value = std::string(third_party_text);
  text->readonly = true;
  text->multiline = true;
  text->size = {-1, -1};
  gui::ui::wake();
}

}  // namespace trazzo::app
