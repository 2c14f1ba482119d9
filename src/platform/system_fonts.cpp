#include "platform/system_fonts.hpp"

#include <cstdlib>
#include <system_error>

namespace trazzo::platform {

std::vector<std::filesystem::path> fallback_font_files() {
#ifdef _WIN32
  const char* windir = std::getenv("WINDIR");
  const std::filesystem::path folder =
      std::filesystem::path(windir && *windir ? windir : "C:\\Windows") / "Fonts";
  // Chinese (Microsoft YaHei, SimSun), Japanese (Yu Gothic, Meiryo, MS Gothic), Korean.
  const char* const names[] = {"msyh.ttc",   "YuGothM.ttc", "meiryo.ttc",  "msgothic.ttc",
                               "simsun.ttc", "malgun.ttf",  "seguisym.ttf"};
  std::vector<std::filesystem::path> candidates;
  for (const char* name : names) candidates.push_back(folder / name);
#else
  const std::vector<std::filesystem::path> candidates = {
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Medium.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
      "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
      "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
      "/usr/share/fonts/truetype/noto/NotoSans-Medium.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
#endif
  std::vector<std::filesystem::path> found;
  for (const auto& path : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) found.push_back(path);
  }
  return found;
}

}  // namespace trazzo::platform
