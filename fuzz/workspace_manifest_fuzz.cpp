// libFuzzer target: any text, up to a megabyte, as a workspace manifest: its file records, plot
// books and UI state are read and checked, and a manifest that passes is written back, read
// again and must write the same text. Every refusal must be a WorkspaceError. What passes is
// also shown as the program shows it: the first tabs' cells are rebuilt from their records and
// drawn in frames offscreen, so that a value no screen can take is found here, not in a window.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/tab_document.hpp"
#include "support/offscreen_frames.hpp"
#include "workspace/records.hpp"

using namespace trazzo;

namespace {

// Enough tabs to reach every kind of record, few enough that a manifest of thousands of tabs
// stays a quick run.
constexpr std::size_t kTabsShown = 6;

void show(const workspace::WorkspaceManifest& manifest) {
  static gui::ScopedUiQueue ui_thread;
  static test::OffscreenFrames frames;
  std::size_t shown = 0;
  for (const auto& book : manifest.plot_books) {
    if (!book.plots) continue;
    for (const auto& record : *book.plots) {
      if (shown++ == kTabsShown) return;
      auto tab = std::make_shared<plotting::PlotTab>(std::make_shared<gui::Tab>(record.name));
      try {
        plotting::rebuild_tab(*tab, record, {}, true);
      } catch (const std::exception&) {
        // The program leaves such a tab out, as logged; what was rebuilt of it still draws here.
      }
      for (int frame = 0; frame < 2; ++frame) frames.draw([&] { tab->draw(); });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const workspace::WorkspaceManifest manifest = workspace::parse_manifest(text);
    for (const auto& file : manifest.files) workspace::to_json(file);
    for (const auto& book : manifest.plot_books) workspace::to_json(book);
    // What a manifest writes reads back to the same text: nothing read leniently is lost or
    // changed by a second save.
    const std::string once = workspace::manifest_text(manifest, "2024-01-01T00:00:00");
    if (workspace::manifest_text(workspace::parse_manifest(once), "2024-01-01T00:00:00") != once)
      __builtin_trap();
    show(manifest);
  } catch (const workspace::WorkspaceError&) {
  }
  return 0;
}
