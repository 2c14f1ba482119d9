#pragma once
// The "Performance" window: the full breakdown behind the menu-bar counter. Built once when it
// opens (readout rows reading "-", cause slots and census lines hidden); each refresh then
// only writes the text, colour and visibility of those items.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "perf/diagnosis.hpp"
#include "perf/readout_style.hpp"
#include "perf/snapshot.hpp"

namespace trazzo::perf {

inline constexpr std::size_t max_causes = 6;
inline constexpr std::size_t max_census = 10;
inline constexpr float panel_width = 430, panel_height = 560;

class PerfPanel {
 public:
  struct CauseSlot {
    std::shared_ptr<WrappedText> headline;
    std::shared_ptr<WrappedText> detail;
    std::shared_ptr<gui::Spacer> gap;
  };

  // Builds the window on `host` (the viewport's root), near the right edge of a viewport
  // `viewport_width` wide; sizes are multiplied by `dpi`. `theme` may be null.
  PerfPanel(gui::Item& host, float viewport_width, float dpi, const gui::Appearance& appearance,
            std::shared_ptr<gui::Theme> theme);

  // Writes one refresh: the cause slots, the value rows and the census lines.
  void update(const Snapshot& s, const std::vector<Cause>& causes);
  // The value of one row; a key no row has changes nothing.
  void set(const std::string& key, const std::string& value);

  const std::shared_ptr<gui::Window>& window() const { return window_; }
  const std::map<std::string, std::shared_ptr<gui::Text>>& rows() const { return rows_; }
  const std::array<CauseSlot, max_causes>& causes() const { return causes_; }
  const std::array<std::shared_ptr<gui::Text>, max_census>& census_rows() const {
    return census_rows_;
  }

 private:
  struct RowSpec {
    const char* label;
    const char* key;
    const char* tooltip;  // null: none
  };
  // A spacer, the section's heading and its rows, each "label  value" with its tooltip.
  void section(const char* title, const std::vector<RowSpec>& rows);

  const gui::Appearance& appearance_;
  float dpi_;
  std::shared_ptr<gui::Window> window_;
  std::map<std::string, std::shared_ptr<gui::Text>> rows_;
  std::array<CauseSlot, max_causes> causes_;
  std::array<std::shared_ptr<gui::Text>, max_census> census_rows_;
};

}  // namespace trazzo::perf
