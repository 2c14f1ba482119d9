#pragma once
// The program's work around the frame loop (gui/frame_loop.hpp), attached to the viewport's
// frame hooks: the freeze watchdog's heartbeat, the performance monitor's timing of frames
// and rests, its readout and the toasts after every pass, and the read-back of the first
// frames.

#include <functional>

#include <nlohmann/json.hpp>

#include "gui/frame_hooks.hpp"

namespace trazzo::gui {
class Viewport;
}  // namespace trazzo::gui

namespace trazzo::app {

// The first passes with a frame during which presented frames are read back.
inline constexpr int startup_retrieval_frames = 10;

// The preference frame_rate as whole frames per second; zero, negative and non-numbers give
// the default.
int frame_rate_from_setting(const nlohmann::ordered_json& value);

// Every pass stamps the heartbeat first; every frame is timed for the monitor; after every
// pass, with or without a frame, the monitor samples the frame, its readout refreshes and the
// toasts move on; the rest that ends a pass counts as idle, not as a stall.
gui::FrameHooks program_frame_hooks(gui::Viewport& viewport);

// Turns the read-back of presented frames off after the first passes with a frame, and calls
// `first_frame_presented` once, after the first frame drawn.
gui::FrameHooks startup_frame_hooks(gui::Viewport& viewport,
                                    std::function<void()> first_frame_presented);

}  // namespace trazzo::app
