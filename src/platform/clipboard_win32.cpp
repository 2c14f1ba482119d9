#include "platform/clipboard.hpp"

#include <cstring>
#include <mutex>

#include <windows.h>

#include <stb/stb_image.h>

namespace trazzo::platform {

namespace {

// The clipboard formats other programs know a MIME type by: "PNG" is what Office and browsers
// read; SVG goes under its MIME type, as Inkscape and browsers offer it.
UINT format_of(const std::string& mime_type) {
  if (mime_type == "image/png") return RegisterClipboardFormatW(L"PNG");
  return RegisterClipboardFormatW(std::wstring(mime_type.begin(), mime_type.end()).c_str());
}

HGLOBAL global_copy(const void* bytes, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return nullptr;
  std::memcpy(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  return memory;
}

// A PNG as a device-independent bitmap (CF_DIB), which every Windows program pastes: 32-bit
// BGRA rows from the bottom up. None when the PNG cannot be decoded.
HGLOBAL dib_of_png(const std::string& png) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                            static_cast<int>(png.size()), &width, &height, &channels, 4);
  if (!pixels) return nullptr;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // positive: bottom-up
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  const std::size_t size = sizeof header + row * static_cast<std::size_t>(height);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory) {
    auto* out = static_cast<std::uint8_t*>(GlobalLock(memory));
    std::memcpy(out, &header, sizeof header);
    std::uint8_t* bits = out + sizeof header;
    for (int y = 0; y < height; ++y) {
      const stbi_uc* from = pixels + static_cast<std::size_t>(height - 1 - y) * row;
      std::uint8_t* to = bits + static_cast<std::size_t>(y) * row;
      for (int x = 0; x < width; ++x) {
        to[4 * x + 0] = from[4 * x + 2];
        to[4 * x + 1] = from[4 * x + 1];
        to[4 * x + 2] = from[4 * x + 0];
        to[4 * x + 3] = from[4 * x + 3];
      }
    }
    GlobalUnlock(memory);
  }
  stbi_image_free(pixels);
  return memory;
}

class WindowsClipboard : public Clipboard {
 public:
  void publish(std::vector<ClipboardData> data) override {
    std::lock_guard lock(mutex_);
    // Another program may hold the clipboard for a moment: a few tries.
    bool open = false;
    for (int attempt = 0; attempt < 10 && !(open = OpenClipboard(nullptr)); ++attempt) Sleep(20);
    if (!open) throw std::runtime_error("another program keeps the clipboard");
    EmptyClipboard();
    bool all = true;
    for (const auto& item : data) {
      if (!item.bytes) continue;
      HGLOBAL memory = global_copy(item.bytes->data(), item.bytes->size());
      if (!memory || !SetClipboardData(format_of(item.mime_type), memory)) {
        if (memory) GlobalFree(memory);
        all = false;
      }
      if (item.mime_type == "image/png") {
        HGLOBAL dib = dib_of_png(*item.bytes);
        if (dib && !SetClipboardData(CF_DIB, dib)) GlobalFree(dib);
      }
    }
    CloseClipboard();
    if (!all) throw std::runtime_error("the clipboard did not take the data");
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Clipboard> make_desktop_clipboard(std::string) {
  return std::make_unique<WindowsClipboard>();
}

Clipboard& desktop_clipboard() {
  static const std::unique_ptr<Clipboard> clipboard = make_desktop_clipboard();
  return *clipboard;
}

}  // namespace trazzo::platform
