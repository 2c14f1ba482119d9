#include "gui/widgets.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "gui/fonts.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::gui {

namespace {

template <class T>
constexpr ImGuiDataType data_type() {
  if constexpr (std::is_same_v<T, int>) return ImGuiDataType_S32;
  if constexpr (std::is_same_v<T, float>) return ImGuiDataType_Float;
  if constexpr (std::is_same_v<T, double>) return ImGuiDataType_Double;
}

void set_width(float width) {
  if (width != 0) ImGui::SetNextItemWidth(width);
}

// The widest run of text without a blank or a line break.
float longest_word_width(std::string_view text) {
  float widest = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
    if (end > start)
      widest = std::max(widest, ImGui::CalcTextSize(text.data() + start, text.data() + end).x);
    start = end + 1;
  }
  return widest;
}

// Where a wrapping text starting at the cursor wraps, in window coordinates; `whole_words`:
// never narrower than the widest word.
float wrap_position(std::string_view text, float wrap_width, bool whole_words) {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float start = ImGui::GetCursorPosX();
  const bool sizes_itself =
      (window->Flags & (ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_Tooltip)) != 0;
  if (wrap_width <= 0 && sizes_itself) wrap_width = Text::auto_window_wrap_width;
  const float edge = wrap_width > 0 ? start + wrap_width : ImGui::GetContentRegionMax().x;
  return whole_words ? std::max(edge, start + longest_word_width(text)) : edge;
}

// The length of the longest start of `word` no wider than `width`: up to its last path
// separator within that start if it has one, else every whole letter that fits (none when not
// even the first fits).
std::size_t fitting_part(std::string_view word, float width) {
  std::size_t fits = 0, after_separator = 0;
  float used = 0;
  while (fits < word.size()) {
    std::size_t next = fits + 1;
    while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
    used += ImGui::CalcTextSize(word.data() + fits, word.data() + next).x;
    if (used > width) break;
    fits = next;
    if (word[fits - 1] == '/' || word[fits - 1] == '\\') after_separator = fits;
  }
  return fits == word.size() || after_separator == 0 ? fits : after_separator;
}

// `text` broken into lines no wider than `width` at its blanks only: Dear ImGui's own wrapping
// also breaks after a point or a comma inside a word, which would split a file name such as
// "plan.trazzo" at its dot. With `break_long_words`, a word wider than a line goes on from where
// the line stands and breaks where fitting_part says.
std::string broken_at_blanks(std::string_view text, float width, bool break_long_words) {
  std::string out;
  out.reserve(text.size());
  const float blank = ImGui::CalcTextSize(" ").x;
  std::size_t at = 0;
  while (true) {
    const std::size_t line_end = std::min(text.find('\n', at), text.size());
    float line = -1;  // the width of the line so far; none yet
    while (at <= line_end) {
      const std::size_t end = std::min(text.find(' ', at), line_end);
      const float word = ImGui::CalcTextSize(text.data() + at, text.data() + end).x;
      if (break_long_words && word > width) {
        // Too wide for any line: it goes on from where the line stands, broken where it must.
        if (line >= 0) out += ' ';
        line = line >= 0 ? line + blank : 0;
        std::string_view rest = text.substr(at, end - at);
        while (!rest.empty()) {
          std::size_t part = fitting_part(rest, width - line);
          if (part == 0 && line > 0) {  // not a letter more fits on this line
            out += '\n';
            line = 0;
            continue;
          }
          if (part == 0) part = rest.size();  // a line narrower than one letter
          out.append(rest.substr(0, part));
          line += ImGui::CalcTextSize(rest.data(), rest.data() + part).x;
          rest.remove_prefix(part);
          if (!rest.empty()) {
            out += '\n';
            line = 0;
          }
        }
        at = end + 1;
        continue;
      }
      if (line >= 0 && line + blank + word > width) {
        out += '\n';
        line = -1;
      } else if (line >= 0) {
        out += ' ';
        line += blank;
      }
      out.append(text.substr(at, end - at));
      line = std::max(line, 0.0f) + word;
      at = end + 1;
    }
    if (line_end == text.size()) return out;
    out += '\n';
  }
}

}  // namespace

Theme& input_frame_theme() {
  static Theme theme;
  return theme;
}

void Text::draw_content() {
  std::string text = shown_label();
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  const float wrap_at = wrap ? wrap_position(text, wrap_width, !break_long_words) : 0;
  const float left = ImGui::GetCursorScreenPos().x;
  if (width > 0) ImGui::BeginGroup();
  if (bullet) ImGui::Bullet();
  if (wrap) {
    text = broken_at_blanks(text, wrap_at - ImGui::GetCursorPosX(), break_long_words);
    ImGui::PushTextWrapPos(-1.0f);  // broken already
  }
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (width > 0) {
    if (const float rest = width - (ImGui::GetItemRectMax().x - left); rest > 0) {
      ImGui::SameLine(0, 0);
      ImGui::Dummy({rest, ImGui::GetItemRectSize().y});
    }
    ImGui::EndGroup();
  }
  if (wrap) ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
  capture_widget_state();
}

namespace {

std::atomic<bool> button_cursor_enabled{false};

}  // namespace

void enable_button_cursor_globally() {
  if (button_cursor_enabled.exchange(true)) {
    core::debug_logger().warning("Button cursor handling already enabled globally");
    return;
  }
  core::debug_logger().debug("Button cursor handling enabled globally via wrapper");
}

void add_button_cursor(Item& item) { item.hover_cursor = ImGuiMouseCursor_Hand; }

Button::Button(std::string label) : Item(std::move(label)) {
  if (button_cursor_enabled) add_button_cursor(*this);
}

void SimplePlot::draw_content() {
  float lo = FLT_MAX, hi = -FLT_MAX;
  for (float v : values)
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  if (lo > hi) lo = hi = 0;
  ImGui::PlotLines(imgui_label().c_str(), values.data(), static_cast<int>(values.size()), 0,
                   nullptr, lo, hi, size);
  capture_widget_state();
}

void Button::draw_content() {
  bool pressed = false;
  if (arrow)
    pressed = ImGui::ArrowButton(imgui_label().c_str(), *arrow);
  else if (small)
    pressed = ImGui::SmallButton(imgui_label().c_str());
  else
    pressed = ImGui::Button(imgui_label().c_str(), size);
  capture_widget_state();
  if (pressed) emit(hooks.callback, "callback");
}

void header_row(const char* id, const std::string& text, ImVec2 padding, bool highlighted) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImRect bb(pos, {pos.x + width, pos.y + ImGui::GetFontSize() + 2 * padding.y});
  const ImGuiID row_id = window->GetID(id);
  ImGui::ItemSize(bb, padding.y);
  if (!ImGui::ItemAdd(bb, row_id)) return;
  bool hovered = false, held = false;
  ImGui::ButtonBehavior(bb, row_id, &hovered, &held,
                        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const ImGuiCol role = held                       ? ImGuiCol_HeaderActive
                        : (hovered || highlighted) ? ImGuiCol_HeaderHovered
                                                   : ImGuiCol_Header;
  ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(role), true,
                     ImGui::GetStyle().FrameRounding);
  std::string shown = verbatim_text(core::fit_for_display(text));
  // A text wider than the row loses its middle, not its end: rows whose texts start alike (the
  // sheets of one workbook) stay told apart. The most code points that fit, found by halving.
  const float room = bb.Max.x - bb.Min.x - 2 * padding.x;
  const auto fits = [&](const std::string& cut) {
    return ImGui::CalcTextSize(cut.c_str()).x <= room;
  };
  if (!fits(shown)) {
    int low = 4, high = static_cast<int>(shown.size());  // bytes bound the code points
    while (low < high) {
      const int mid = (low + high + 1) / 2;
      if (fits(core::elide_middle(shown, mid)))
        low = mid;
      else
        high = mid - 1;
    }
    shown = core::elide_middle(shown, low);
  }
  ImGui::RenderTextClipped({bb.Min.x + padding.x, bb.Min.y + padding.y}, bb.Max, shown.c_str(),
                           nullptr, nullptr);
}

void ColorButton::draw_content() {
  const float side = size > 0 ? size : ImGui::GetFrameHeight();
  const bool pressed = ImGui::ColorButton(imgui_label().c_str(), color, 0, {side, side});
  if (pressed && close_popup) ImGui::CloseCurrentPopup();
  capture_widget_state();
  if (pressed) emit(hooks.callback, "callback");
}

void ColorPicker::draw_content() {
  if (width > 0) ImGui::SetNextItemWidth(width);
  ImGui::ColorPicker3(imgui_label().c_str(), &value.x,
                      ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_DisplayHex);
  const bool edited = ImGui::IsItemDeactivatedAfterEdit();
  capture_widget_state();
  if (edited) emit(hooks.callback, "callback");
}

void Checkbox::draw_content() {
  const bool changed = ImGui::Checkbox(imgui_label().c_str(), &value);
  capture_widget_state();
  if (changed) emit(hooks.callback, "callback");
}

void RadioButtons::draw_content() {
  ImGui::BeginGroup();
  bool changed = false;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (horizontal && i > 0) ImGui::SameLine();
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::RadioButton(core::fit_for_display(choices[i]).c_str(),
                           value == static_cast<int>(i))) {
      changed = value != static_cast<int>(i);
      value = static_cast<int>(i);
    }
    ImGui::PopID();
  }
  ImGui::EndGroup();
  capture_widget_state();
  if (changed) emit(hooks.callback, "callback");
}

void InputText::draw_content() {
  ImGuiInputTextFlags flags = 0;
  if (readonly) flags |= ImGuiInputTextFlags_ReadOnly;
  if (password) flags |= ImGuiInputTextFlags_Password;
  if (on_enter) flags |= ImGuiInputTextFlags_EnterReturnsTrue;
  if (auto_select_all) flags |= ImGuiInputTextFlags_AutoSelectAll;
  set_width(width);
  if (focus_requested_) ImGui::SetKeyboardFocusHere();
  focus_requested_ = false;
  bool fired = false;
  if (multiline)
    fired = ImGui::InputTextMultiline(imgui_label().c_str(), &value, size, flags);
  else if (!hint.empty())
    fired = ImGui::InputTextWithHint(imgui_label().c_str(), hint.c_str(), &value, flags);
  else
    fired = ImGui::InputText(imgui_label().c_str(), &value, flags);
  capture_widget_state();
  if (fired) emit(hooks.callback, "callback");
}

void InputText::set_value(std::string text) {
  if (state().active) {
    ImGui::ClearActiveID();
    focus();
  }
  value = std::move(text);
}

template <class T>
void Number<T>::draw_content() {
  set_width(width);
  const char* fmt = format.empty() ? nullptr : format.c_str();
  bool changed = false;
  switch (style) {
    case NumberStyle::input:
      changed = ImGui::InputScalar(imgui_label().c_str(), data_type<T>(), &value,
                                   step != T{0} ? &step : nullptr, nullptr, fmt);
      if (clamped) value = std::clamp(value, min_value, max_value);
      break;
    case NumberStyle::slider:
      changed = ImGui::SliderScalar(imgui_label().c_str(), data_type<T>(), &value, &min_value,
                                    &max_value, fmt, ImGuiSliderFlags_AlwaysClamp);
      break;
    case NumberStyle::drag: {
      // A click that does not drag opens the field for typing, as a double click does: the
      // frame after it gives the field the keyboard focus.
      ImGuiStorage& storage = *ImGui::GetStateStorage();
      const ImGuiID type_next = ImGui::GetID((imgui_label() + "##type_next").c_str());
      if (storage.GetBool(type_next)) {
        storage.SetBool(type_next, false);
        ImGui::SetKeyboardFocusHere();
      }
      changed = min_value == max_value
                    ? ImGui::DragScalar(imgui_label().c_str(), data_type<T>(), &value, speed,
                                        nullptr, nullptr, fmt)
                    : ImGui::DragScalar(imgui_label().c_str(), data_type<T>(), &value, speed,
                                        &min_value, &max_value, fmt, ImGuiSliderFlags_AlwaysClamp);
      const ImVec2 moved = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left);
      if (ImGui::IsItemDeactivated() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
          ImGui::IsItemHovered() && moved.x == 0 && moved.y == 0) {
        storage.SetBool(type_next, true);
        ui::wake();
      }
      break;
    }
  }
  capture_widget_state();
  if (changed) emit(hooks.callback, "callback");
}

template class Number<int>;
template class Number<float>;
template class Number<double>;

void Combo::draw_content() {
  set_width(width);
  bool changed = false;
  if (ImGui::BeginCombo(imgui_label().c_str(), core::fit_for_display(value).c_str())) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      const bool selected = choices[i] == value;
      if (ImGui::Selectable(core::fit_for_display(choices[i]).c_str(), selected)) {
        changed = !selected;
        value = choices[i];
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  capture_widget_state();
  if (changed) emit(hooks.callback, "callback");
}

void Selectable::draw_content() {
  ImGuiSelectableFlags flags = span_columns ? ImGuiSelectableFlags_SpanAllColumns : 0;
  if (keep_popup_open) flags |= ImGuiSelectableFlags_DontClosePopups;
  const bool picked = ImGui::Selectable(imgui_label().c_str(), &value, flags, size);
  capture_widget_state();
  if (picked) emit(hooks.callback, "callback");
}

void CollapsingHeader::draw_content() {
  if (applied_open_ != open) ImGui::SetNextItemOpen(open);
  bool keep = true;
  const bool expanded = ImGui::CollapsingHeader(imgui_label().c_str(), closable ? &keep : nullptr);
  ItemState next = read_widget_state();
  const bool toggled = expanded != open;
  open = expanded;
  applied_open_ = open;
  finish_state(next);
  if (toggled) {
    if (open)
      emit(hooks.toggled_open, "toggled_open");
    else
      emit(hooks.toggled_closed, "toggled_closed");
  }
  if (!keep) {
    set_show(false);
    emit(hooks.close, "close");
  }
  if (expanded) {
    ImGui::Indent();
    draw_children();
    ImGui::Unindent();
  }
}

void ProgressBar::draw_content() {
  ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), size,
                     overlay.empty() ? nullptr : core::fit_for_display(overlay).c_str());
  capture_widget_state();
}

void Separator::draw_content() {
  const std::string text = shown_label();
  if (text.empty()) {
    ImGui::Separator();
    capture_widget_state();
    return;
  }
  // Dear ImGui 1.86 has no labelled separator: the text, then a line to the right edge.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  capture_widget_state();
  ImGui::SameLine();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float y = pos.y + ImGui::GetTextLineHeight() / 2;
  const float right = pos.x + ImGui::GetContentRegionAvail().x;
  if (right > pos.x)
    ImGui::GetWindowDrawList()->AddLine({pos.x, y}, {right, y},
                                        ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::NewLine();
}

void Spacer::draw_content() {
  ImGui::Dummy(size);
  capture_widget_state();
}

void ImageItem::draw_content() {
  const ImVec2 drawn = size.x > 0 && size.y > 0 ? size : texture ? texture->size() : ImVec2{0, 0};
  if (texture && texture->id())
    ImGui::Image(texture->id(), drawn);
  else
    ImGui::Dummy(drawn);
  capture_widget_state();
}

void SameLine::draw_content() {
  ImGui::BeginGroup();
  const float left = ImGui::GetCursorScreenPos().x;
  int shown = 0;
  for (const auto& child : std::vector(children())) {
    if (!child->show()) {
      child->draw();
      continue;
    }
    if (shown > 0) {
      ImGui::SameLine(0.0f, spacing);
      if (shown == 1 && second_x > 0 && ImGui::GetCursorScreenPos().x < left + second_x)
        ImGui::SetCursorScreenPos({left + second_x, ImGui::GetCursorScreenPos().y});
    }
    ++shown;
    child->draw();
  }
  ImGui::EndGroup();
  capture_widget_state();
}

}  // namespace trazzo::gui
