#pragma once
// For tests of plot tabs without the program's template side: a stand-in that marks a tab's
// template modified in its record when the tab reports it, as the template side does, so that a
// test reads the mark where the program shows it from.

#include "core/app_context.hpp"
#include "document/model.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::test {

class TemplateMarkStandIn {
 public:
  TemplateMarkStandIn()
      : heard_(core::app().events().subscribe<plotting::PlotTabTemplateModified>(
            [](const plotting::PlotTabTemplateModified& e) {
              plotting::live_document().set_template_modified(e.subplot.record_uid(), true);
            })) {}

  // The mark the tab's record holds, which its "Template:" control shows.
  static bool marked(const plotting::PlotTab& tab) {
    return document::template_modified(plotting::live_document().tab(tab.record_uid()));
  }

 private:
  core::Subscription heard_;
};

}  // namespace trazzo::test
