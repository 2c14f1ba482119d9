#pragma once
// For tests of plot tabs: the template mark a tab's record holds, which its "Template:" control
// shows.

#include "document/model.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::test {

inline bool template_marked(const plotting::PlotTab& tab) {
  return document::template_modified(plotting::live_document().tab(tab.record_uid()));
}

}  // namespace trazzo::test
