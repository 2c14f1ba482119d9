#include "plotting/menus/band_popup.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "commands/bus.hpp"
#include "core/app_context.hpp"
#include "core/logging.hpp"
#include "gui/containers.hpp"
#include "gui/context_menu.hpp"
#include "gui/menu.hpp"
#include "gui/widgets.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_legend_popup.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/legend_popup.hpp"
#include "plotting/series_engine.hpp"

namespace trazzo::plotting {
namespace {

// What every control of one popup acts on: the band, and the tab of the cell it is on now
// (a band moves with its series to other cells and tabs). A deleted band ends its use.
struct BandContext {
  std::weak_ptr<plot::PlotSeries> band;

  template <class Fn>
  void run(Fn fn) const {
    auto item = band.lock();
    auto record = item ? band_record(*item) : nullptr;
    auto* cell = item ? PlotCell::of(item->parent()) : nullptr;
    if (record && cell) fn(cell->plot_tab(), *item, *record);
  }

  void dispatch_change(std::optional<BandValues> prev, BandValues changes) const {
    run([&](PlotTab& tab, plot::PlotSeries&, BandUserData& record) {
      commands::bus().dispatch(tab_command<ConfigureConfidenceBandCommand>(
          tab.record_uid(), record.record_uid, std::move(prev), std::move(changes)));
    });
  }
};

std::shared_ptr<gui::InputDouble> add_slider_row(gui::Item& parent, const char* text,
                                                 const char* id) {
  auto row = parent.add<gui::HorizontalLayout>();
  row->align = gui::HorizontalLayout::Align::justified;
  row->width = 200;
  row->add<gui::Text>(text);
  auto slider = row->add<gui::InputDouble>(id, gui::NumberStyle::drag);
  slider->width = 100;
  return slider;
}

// One undo step per grab of `slider`: the band's parameters when it is grabbed, against those
// at its release; nothing when they are the same or no grab came first.
void wire_band_slider_undo(gui::Item& slider, const BandContext& ctx) {
  auto grabbed = std::make_shared<std::optional<BandParams>>();
  slider.hooks.activate.add([ctx, grabbed](gui::Item&) {
    ctx.run(
        [&](PlotTab&, plot::PlotSeries&, BandUserData& record) { *grabbed = band_params(record); });
  });
  slider.hooks.deactivate.add([ctx, grabbed](gui::Item&) {
    const std::optional<BandParams> prev = std::exchange(*grabbed, std::nullopt);
    if (!prev) return;
    std::optional<BandParams> now;
    ctx.run([&](PlotTab&, plot::PlotSeries&, BandUserData& record) { now = band_params(record); });
    if (!now || *now == *prev) return;
    const BandValues before = band_values(*prev);
    BandValues changes;
    for (const auto& [name, value] : band_values(*now))
      if (before.at(name) != value) changes.emplace(name, value);
    ctx.dispatch_change(before, std::move(changes));
  });
}

bool on_time_axis(const plot::PlotSeries& band) {
  const auto* cell = dynamic_cast<const plot::Plot*>(band.parent());
  return cell && cell->plot_state().axis(plot::AxisSlot::X1).scale == plot::AxisScale::Time;
}

// The "Start" and "End" rows, built from the band's current window.
void build_window_editors(gui::Item& box, const BandContext& ctx) {
  box.clear_children();
  auto item = ctx.band.lock();
  auto record = item ? band_record(*item) : nullptr;
  if (!record) return;
  const bool time_axis = on_time_axis(*item);
  const double xmin = record->data_xmin, xmax = record->data_xmax;
  struct Row {
    const char* label;
    const char* key;
    const char* slider_id;
    double value;
    void (*setter)(CellGrid&, plot::PlotSeries&, double);
  };
  const Row rows[] = {{"Start", "start_time", "##band_start", band_params(*record).start_time,
                       &update_confidence_band_start},
                      {"End", "end_time", "##band_end", band_params(*record).end_time,
                       &update_confidence_band_end}};
  for (const Row& row : rows) {
    const auto setter = row.setter;
    auto live = [ctx, setter](double value) {
      ctx.run(
          [&](PlotTab& tab, plot::PlotSeries& band, BandUserData&) { setter(tab, band, value); });
    };
    if (time_axis) {
      box.add<gui::Text>(std::string(row.label) + " Time");
      gui::ContextMenuItem editor;
      editor.kind = gui::ContextMenuItem::Kind::input_datetime;
      editor.value = row.value;
      editor.input_callback = live;
      editor.commit_callback = [ctx, key = std::string(row.key)](double before, double after) {
        ctx.dispatch_change(BandValues{{key, before}}, BandValues{{key, after}});
      };
      gui::add_datetime_editor(box, editor);
      continue;
    }
    auto slider = add_slider_row(box, row.label, row.slider_id);
    slider->value = row.value;
    slider->min_value = xmin;
    slider->max_value = xmax;
    slider->speed = static_cast<float>((xmax - xmin) * 0.001);
    slider->format = "%.6g";
    slider->hooks.callback.add(
        [live](gui::Item& self) { live(static_cast<gui::InputDouble&>(self).value); });
    wire_band_slider_undo(*slider, ctx);
  }
}

void set_mode(const BandContext& ctx, int choice) {
  std::optional<BandValues> changes;
  ctx.run([&](PlotTab&, plot::PlotSeries&, BandUserData& record) {
    const std::string mode(choice == 1 ? kAbsoluteMode : kPercentMode);
    const BandParams params = band_params(record);
    if (mode == params.mode) return;
    changes = BandValues{{"mode", mode}};
    // A band without an amount keeps its width when it becomes absolute.
    if (mode == kAbsoluteMode && !params.absolute) {
      const double width = std::isfinite(record.band_width) ? record.band_width : 0.0;
      changes->emplace("absolute", width);
    }
  });
  if (changes) ctx.dispatch_change(std::nullopt, std::move(*changes));
}

}  // namespace

void build_band_popup(plot::PlotSeries& band) {
  auto record = band_record(band);
  if (!record) throw std::invalid_argument("the item is no confidence band");
  const BandContext ctx{std::static_pointer_cast<plot::PlotSeries>(band.shared_from_this())};
  // A typed label is the band's own until its label is generated again; no undo step.
  add_inline_rename(
      band, "##band_rename",
      [weak = ctx.band] {
        auto item = weak.lock();
        return item ? item->label() : std::string();
      },
      [weak = ctx.band](const std::string& name) {
        auto item = weak.lock();
        if (!item) return;
        const std::string old = item->label();
        item->set_label(name);
        core::debug_logger().info("Confidence band renamed from '{}' to '{}'", old, name);
      });
  band.add<gui::Separator>("Confidence Band");

  // The window editors are built anew each time the popup opens (a render after a gap).
  auto window_box = band.add<gui::VerticalLayout>();
  build_window_editors(*window_box, ctx);
  auto last_frame = std::make_shared<int>(-2);
  window_box->hooks.render.add([ctx, last_frame](gui::Item& self) {
    const int frame = ImGui::GetFrameCount();
    const bool reopened = *last_frame + 1 < frame;
    *last_frame = frame;
    if (reopened) build_window_editors(self, ctx);
  });

  const BandParams params = band_params(*record);
  const bool absolute = params.mode == kAbsoluteMode;
  auto radio =
      band.add<gui::RadioButtons>(std::vector<std::string>{"Percent", "Absolute"}, kBandModeRadio);
  radio->horizontal = true;
  radio->value = absolute ? 1 : 0;
  radio->hooks.callback.add(
      [ctx](gui::Item& self) { set_mode(ctx, static_cast<gui::RadioButtons&>(self).value); });

  auto percent_slider = add_slider_row(band, "Percent", kBandPercentSlider);
  auto percent_row = percent_slider->parent()->shared_from_this();
  percent_row->set_show(!absolute);
  percent_slider->value = params.percentage;
  percent_slider->min_value = 0.0;
  percent_slider->max_value = 100.0;
  percent_slider->speed = static_cast<float>(kBandPercentSpeed);
  percent_slider->format = "%.4g%%";
  percent_slider->hooks.callback.add([ctx](gui::Item& self) {
    const double value = static_cast<gui::InputDouble&>(self).value;
    ctx.run([&](PlotTab& tab, plot::PlotSeries& item, BandUserData&) {
      update_confidence_band_percentage(tab, item, value);
    });
  });
  wire_band_slider_undo(*percent_slider, ctx);

  auto absolute_slider = add_slider_row(band, "\u00b1 Value", kBandAbsoluteSlider);
  auto absolute_row = absolute_slider->parent()->shared_from_this();
  absolute_row->set_show(absolute);
  absolute_slider->value = params.absolute.value_or(0.0);
  absolute_slider->min_value = 0.0;
  absolute_slider->max_value = 1e12;
  const double width = std::isfinite(record->band_width) ? std::abs(record->band_width) : 0.0;
  absolute_slider->speed = static_cast<float>(std::max(width * 0.01, 1e-6));
  absolute_slider->format = "%.6g";
  absolute_slider->hooks.callback.add([ctx](gui::Item& self) {
    const double value = std::abs(static_cast<gui::InputDouble&>(self).value);
    ctx.run([&](PlotTab&, plot::PlotSeries& item, BandUserData&) {
      update_confidence_band_absolute(item, value);
    });
  });
  // The drag speed follows the span the band's Y axis shows when the slider is grabbed.
  absolute_slider->hooks.activate.add([ctx](gui::Item& self) {
    ctx.run([&](PlotTab&, plot::PlotSeries& item, BandUserData&) {
      const auto* cell = dynamic_cast<const plot::Plot*>(item.parent());
      if (!cell) return;
      const auto& axis = cell->plot_state().axis(item.y_axis);
      const double span = std::abs(axis.max() - axis.min());
      if (span > 0.0)
        static_cast<gui::InputDouble&>(self).speed =
            static_cast<float>(kAbsoluteSpeedPerSpan * span);
    });
  });
  wire_band_slider_undo(*absolute_slider, ctx);

  band.add<gui::Checkbox>("Enable Mask")->hooks.callback.add([ctx](gui::Item& self) {
    ctx.dispatch_change(std::nullopt,
                        BandValues{{"mask_enabled", static_cast<gui::Checkbox&>(self).value}});
  });
  band.add<gui::Separator>();
  band.add<gui::MenuItem>("Delete")->hooks.callback.add([ctx](gui::Item&) {
    ctx.run([&](PlotTab& tab, plot::PlotSeries&, BandUserData& record) {
      commands::bus().dispatch(
          tab_command<DeleteConfidenceBandCommand>(tab.record_uid(), record.record_uid));
    });
  });
}

void install_band_edit() { core::app().services<BandServices>().build_popup = build_band_popup; }

}  // namespace trazzo::plotting
