#pragma once
// Ventrix output sets written as the simulator writes them: run.inf with one description per
// channel and run_1.out, run_2.out, ... with up to 10 channels each.

#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "support/temp_home.hpp"

namespace trazzo::formats::ventrix::fixtures {

inline float value(int channel, int row) { return static_cast<float>(channel * 100 + row) / 4.0f; }

// An .out file of `rows` lines for the channels first..first+count-1 (numbered from 1), with a
// title line on top, blank lines, a repeated title, mixed blanks and tabs and CR LF ends.
inline std::string out_text(int first, int count, int rows) {
  std::string text = "  Time     Channels\r\n";
  for (int r = 0; r < rows; ++r) {
    if (r == 3) text += "\r\n   \t \r\n";
    if (r == 5) text += " Time  repeated title\r\n";
    text += fmt::format("  {:.4f}", r * 0.001);
    for (int c = first; c < first + count; ++c)
      text += fmt::format("{}{}", c % 2 ? " \t " : "   ", value(c, r));
    text += "\r\n";
  }
  return text;
}

// Writes run.inf naming `channels` channels ("Ch1".., channels 5 and 12 repeat "Ch1") and the
// ceil(channels / 10) .out files of `rows` rows into `folder`; returns the path of run.inf.
inline std::filesystem::path write_output_set(const std::filesystem::path& folder, int channels,
                                              int rows) {
  std::string inf_text = "PGB(1) Output Desc=\"Ch1\" Group=\"a\"\r\n";
  for (int c = 2; c <= channels; ++c) {
    const std::string name = (c == 5 || c == 12) ? "Ch1" : fmt::format("Ch{}", c);
    inf_text += fmt::format("PGB({}) Output Desc=\"{}\" Group=\"a\"\r\n", c, name);
  }
  inf_text += "\r\nno description here\r\n";
  test::write_file(folder / "run.inf", inf_text);
  for (int f = 0; f * 10 < channels; ++f) {
    test::write_file(folder / fmt::format("run_{}.out", f + 1),
                     out_text(f * 10 + 1, std::min(10, channels - f * 10), rows));
  }
  return folder / "run.inf";
}

}  // namespace trazzo::formats::ventrix::fixtures
