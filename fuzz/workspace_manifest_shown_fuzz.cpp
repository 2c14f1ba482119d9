// libFuzzer target: any text, up to a megabyte, as a workspace manifest, read, checked and
// written back (manifest_read_back.hpp); what passes is also shown as the program shows it: the
// first tabs are held in the live document as a load holds them, their cells made and drawn in
// frames offscreen, so that a value no screen can take is found here, not in a window.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/model.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "manifest_read_back.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/plotting_start.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_document.hpp"
#include "support/offscreen_frames.hpp"

using namespace trazzo;

namespace {

// Enough tabs to reach every kind of record, few enough that a manifest of thousands of tabs
// stays a quick run.
constexpr std::size_t kTabsShown = 6;

void show(const workspace::WorkspaceManifest& manifest) {
  plotting::start_plotting();  // as the program does before its first tab
  static gui::ScopedUiQueue ui_thread;
  static test::OffscreenFrames frames;
  static const auto books = std::make_shared<gui::TabBar>("books");
  const auto book = plotting::add_plot_book(*books);
  const auto bar = plotting::find_tab_bar(*book);
  std::size_t shown = 0;
  for (const auto& read : manifest.plot_books) {
    if (!read.plots) continue;
    for (const auto& record : *read.plots) {
      if (shown++ == kTabsShown) break;
      try {
        // Held whole in the live document, its cells made at once.
        if (const auto tab = plotting::add_loaded_tab(*bar, record, record.name, {})) {
          tab->plot_list();
          for (int frame = 0; frame < 2; ++frame) frames.draw([&] { tab->draw(); });
        }
      } catch (const std::exception&) {
        // The program leaves such a tab out, as logged.
      }
    }
    if (shown > kTabsShown) break;
  }
  // The next input starts from an empty document: the book's items go with its record.
  document::Model& model = document::live_document();
  std::vector<document::Id> uids;
  for (const document::Book& held : model.document().plot_books) uids.push_back(held.uid);
  for (const document::Id uid : uids) model.remove_book(uid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto manifest =
          fuzz::read_back(std::string_view(reinterpret_cast<const char*>(data), size)))
    show(*manifest);
  return 0;
}
