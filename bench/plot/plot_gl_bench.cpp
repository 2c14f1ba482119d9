// Frame time of series lines on the machine's OpenGL (run under Xvfb on Mesa llvmpipe), CPU and
// GL apart: our GPU buffers drawn through a draw-list callback, beside Dear ImGui's own
// anti-aliased polylines of the same points (what an engine that tessellates every frame pays)
// and plain OpenGL line strips (the floor). The CPU part builds the frame up to ImGui::Render;
// the GL part renders the draw data and waits for the GPU to finish.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/ui_queue.hpp"
#include "gui/window.hpp"
#include "plot/gpu_series.hpp"
#include "plot/imgui_backend.hpp"
#include "plot/plot_item.hpp"
#include "plot/subplots_item.hpp"

namespace trazzo::plot {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1560;
constexpr int kHeight = 1000;

struct Series {
  std::vector<double> x;
  std::vector<double> y;
  std::shared_ptr<GpuSeries> gpu = std::make_shared<GpuSeries>();
  GLuint strip_buffer = 0;  // float pixels-space copy for the line-strip floor
};

struct Cell {
  Rect area;
  AxisMapping mx, my;
  std::vector<Series> lines;
};

// A window, Dear ImGui and its OpenGL backend, made once for the whole run.
class GlScene {
 public:
  GlScene() {
    if (!glfwInit()) throw std::runtime_error("no window system");
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    window_ = glfwCreateWindow(kWidth, kHeight, "plot bench", nullptr, nullptr);
    if (!window_) throw std::runtime_error("no OpenGL 3.3 window");
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(0);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no settings file in the working folder
    ImGui_ImplGlfw_InitForOpenGL(window_, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    strip_program_ = make_strip_program();
    glGenVertexArrays(1, &strip_vao_);
  }
  ~GlScene() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    glfwTerminate();
  }

  static GlScene& get() {
    static GlScene scene;
    return scene;
  }

  // One frame: `build` makes the Dear ImGui calls (CPU), then the draw data is rendered (GL),
  // followed by `raw_gl` drawing outside of Dear ImGui.
  template <class Build, class RawGl>
  std::pair<double, double> frame(Build build, RawGl raw_gl) {
    // Window-system polling is the same for every way of drawing: it stays out of the figures.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    const auto t0 = Clock::now();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {static_cast<float>(kWidth), static_cast<float>(kHeight)};
    ImGui::NewFrame();
    build();
    ImGui::Render();
    const auto t1 = Clock::now();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    raw_gl();
    glFinish();
    const auto t2 = Clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(),
            std::chrono::duration<double>(t2 - t1).count()};
  }

  void draw_strip(const Series& s, const Cell& cell) {
    glUseProgram(strip_program_);
    glBindVertexArray(strip_vao_);
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(cell.area.x0), static_cast<GLint>(kHeight - cell.area.y1),
              static_cast<GLsizei>(cell.area.width()), static_cast<GLsizei>(cell.area.height()));
    glBindBuffer(GL_ARRAY_BUFFER, s.strip_buffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(s.x.size()));
  }

  // Uploads a series for the line-strip floor, in normalised device coordinates.
  void upload_strip(Series& s, const Cell& cell) {
    std::vector<float> v;
    v.reserve(s.x.size() * 2);
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      v.push_back(static_cast<float>(cell.mx.to_px(s.x[i]) / kWidth * 2 - 1));
      v.push_back(static_cast<float>(1 - cell.my.to_px(s.y[i]) / kHeight * 2));
    }
    glGenBuffers(1, &s.strip_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, s.strip_buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                 GL_STATIC_DRAW);
  }

  // The items of the program draw their own windows; the bare engine draws into this one.
  template <class Fill>
  static void in_scene_window(Fill fill) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    fill(*ImGui::GetWindowDrawList());
    ImGui::End();
  }

 private:
  static GLuint make_strip_program() {
    const char* vs_src =
        "#version 330 core\nlayout(location=0) in vec2 p;\nvoid main(){gl_Position=vec4(p,0,1);}\n";
    const char* fs_src = "#version 330 core\nout vec4 c;\nvoid main(){c=vec4(0.9,0.6,0.3,1);}\n";
    const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(vs, 1, &vs_src, nullptr);
    glCompileShader(vs);
    const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fs, 1, &fs_src, nullptr);
    glCompileShader(fs);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    return program;
  }

  GLFWwindow* window_ = nullptr;
  GLuint strip_program_ = 0;
  GLuint strip_vao_ = 0;
};

// rows x cols cells over the window, `lines` noisy sine lines of `points` points each.
std::vector<Cell> make_cells(int rows, int cols, int lines, int points) {
  std::vector<Cell> cells;
  const double cw = static_cast<double>(kWidth) / cols, ch = static_cast<double>(kHeight) / rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      Cell cell;
      cell.area = {c * cw + 40, r * ch + 10, (c + 1) * cw - 10, (r + 1) * ch - 30};
      cell.mx = make_axis_mapping(1700000000.0, 1700000000.0 + points, AxisScale::Time, false,
                                  false, cell.area);
      cell.my = make_axis_mapping(-1.5, 1.5 + lines, AxisScale::Linear, true, false, cell.area);
      for (int l = 0; l < lines; ++l) {
        Series s;
        s.x.resize(static_cast<std::size_t>(points));
        s.y.resize(static_cast<std::size_t>(points));
        for (int i = 0; i < points; ++i) {
          s.x[static_cast<std::size_t>(i)] = 1700000000.0 + i;
          s.y[static_cast<std::size_t>(i)] =
              l + std::sin(i * 0.05 + l) * 0.8 + ((static_cast<long>(i) * 7919) % 13) * 0.02;
        }
        s.gpu->set_line(s.x, s.y, StairsMode::None, AxisScale::Time, AxisScale::Linear);
        cell.lines.push_back(std::move(s));
      }
      cells.push_back(std::move(cell));
    }
  }
  return cells;
}

constexpr Rgba kColor{230, 150, 80, 255};

void report(benchmark::State& state, double cpu, double gl, int frames) {
  state.counters["cpu_ms"] = cpu / frames * 1e3;
  state.counters["gl_ms"] = gl / frames * 1e3;
  state.counters["total_ms"] = (cpu + gl) / frames * 1e3;
}

template <class Build, class RawGl>
void run(benchmark::State& state, Build build, RawGl raw_gl) {
  GlScene& scene = GlScene::get();
  scene.frame(build, raw_gl);  // uploads and first-use costs stay out of the figures
  double cpu = 0, gl = 0;
  int frames = 0;
  for (auto _ : state) {
    const auto [c, g] = scene.frame(build, raw_gl);
    cpu += c;
    gl += g;
    ++frames;
  }
  report(state, cpu, gl, frames);
}

// Scenes: 0 = 15 cells x 8 lines x 1,040 points; 1 = 15 x 8 x 4,000; 2 = one cell, one line of 1e6.
std::vector<Cell>& scene_cells(int which) {
  static std::vector<std::vector<Cell>> scenes(3);
  if (scenes[static_cast<std::size_t>(which)].empty()) {
    GlScene::get();
    scenes[static_cast<std::size_t>(which)] = which == 0   ? make_cells(5, 3, 8, 1040)
                                              : which == 1 ? make_cells(5, 3, 8, 4000)
                                                           : make_cells(1, 1, 1, 1000000);
  }
  return scenes[static_cast<std::size_t>(which)];
}

void BM_GpuBufferLines(benchmark::State& state) {
  auto& cells = scene_cells(static_cast<int>(state.range(0)));
  run(
      state,
      [&] {
        GlScene::in_scene_window([&](ImDrawList& dl) {
          for (const Cell& cell : cells) {
            for (const Series& s : cell.lines) {
              const auto [first, last] =
                  s.gpu->visible_range(cell.mx.min, cell.mx.max, cell.area.width());
              add_gpu_draw(dl, to_imvec({cell.area.x0, cell.area.y0}),
                           to_imvec({cell.area.x1, cell.area.y1}),
                           GpuDraw{s.gpu, cell.mx, cell.my, kColor, 1.0, first, last});
            }
          }
        });
      },
      [] {});
}

// What a tessellating engine pays: map every point to pixels and hand Dear ImGui a polyline,
// in chunks that keep within its 16-bit indices.
void BM_ImGuiPolylines(benchmark::State& state) {
  auto& cells = scene_cells(static_cast<int>(state.range(0)));
  std::vector<ImVec2> pts;
  run(
      state,
      [&] {
        GlScene::in_scene_window([&](ImDrawList& dl) {
          for (const Cell& cell : cells) {
            dl.PushClipRect(to_imvec({cell.area.x0, cell.area.y0}),
                            to_imvec({cell.area.x1, cell.area.y1}), true);
            for (const Series& s : cell.lines) {
              constexpr std::size_t kChunk = 8000;
              for (std::size_t start = 0; start + 1 < s.x.size(); start += kChunk - 1) {
                const std::size_t end = std::min(s.x.size(), start + kChunk);
                pts.clear();
                for (std::size_t i = start; i < end; ++i) {
                  pts.push_back({static_cast<float>(cell.mx.to_px(s.x[i])),
                                 static_cast<float>(cell.my.to_px(s.y[i]))});
                }
                dl.AddPolyline(pts.data(), static_cast<int>(pts.size()), to_imgui_color(kColor), 0,
                               1.0f);
              }
            }
            dl.PopClipRect();
          }
        });
      },
      [] {});
}

void BM_GlLineStrips(benchmark::State& state) {
  auto& cells = scene_cells(static_cast<int>(state.range(0)));
  GlScene& scene = GlScene::get();
  for (Cell& cell : cells) {
    for (Series& s : cell.lines) {
      if (!s.strip_buffer) scene.upload_strip(s, cell);
    }
  }
  run(
      state, [] { GlScene::in_scene_window([](ImDrawList&) {}); },
      [&] {
        for (const Cell& cell : cells) {
          for (const Series& s : cell.lines) scene.draw_strip(s, cell);
        }
      });
}

// A pan that brings fresh data into every cell: 120 series of 2,200 points that have no GPU copy
// yet become live at once, each drawn through the narrow strip the moved image leaves uncovered.
// Per iteration: building the 120 copies (copy_ms), the first frame that draws them (first_*,
// uploads included) and the same frame again (again_*, the steady state of a pan).
void BM_FreshSeriesFirstFrame(benchmark::State& state) {
  constexpr int kRows = 5, kCols = 3, kLines = 8, kPoints = 2200;
  constexpr double kStrip = 6.0;  // pixels of a pan step
  GlScene& scene = GlScene::get();
  struct Walk {
    std::vector<double> x, y;
  };
  std::vector<Walk> walks(kRows * kCols * kLines);
  std::mt19937 random(7);
  std::normal_distribution<double> step(0.0, 0.05);
  for (std::size_t l = 0; l < walks.size(); ++l) {
    double y = static_cast<double>(l % kLines);
    for (int i = 0; i < kPoints; ++i) {
      walks[l].x.push_back(1700000000.0 + i);
      walks[l].y.push_back(y += step(random));
    }
  }
  std::vector<Cell> cells = make_cells(kRows, kCols, 0, kPoints);
  for (Cell& cell : cells) {
    cell.my = make_axis_mapping(-3.0, kLines + 3.0, AxisScale::Linear, true, false, cell.area);
  }
  std::vector<std::shared_ptr<GpuSeries>> series(walks.size());
  const auto build = [&] {
    GlScene::in_scene_window([&](ImDrawList& dl) {
      for (std::size_t l = 0; l < series.size(); ++l) {
        const Cell& cell = cells[l / kLines];
        const Rect strip{cell.area.x1 - kStrip, cell.area.y0, cell.area.x1, cell.area.y1};
        const auto [first, last] =
            series[l]->visible_range(cell.mx.from_px(strip.x0), cell.mx.from_px(strip.x1), kStrip);
        add_gpu_draw(dl, to_imvec({strip.x0, strip.y0}), to_imvec({strip.x1, strip.y1}),
                     GpuDraw{series[l], cell.mx, cell.my, kColor, 1.0, first, last});
      }
    });
  };
  double copy = 0, first_cpu = 0, first_gl = 0, again_cpu = 0, again_gl = 0;
  int frames = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (std::size_t l = 0; l < series.size(); ++l) {
      series[l] = std::make_shared<GpuSeries>();
      series[l]->set_line(walks[l].x, walks[l].y, StairsMode::None, AxisScale::Time,
                          AxisScale::Linear);
    }
    copy += std::chrono::duration<double>(Clock::now() - t0).count();
    const auto [c1, g1] = scene.frame(build, [] {});
    const auto [c2, g2] = scene.frame(build, [] {});
    first_cpu += c1, first_gl += g1, again_cpu += c2, again_gl += g2;
    ++frames;
    // The program's fresh copies land in memory it has not touched yet: hand the freed pages
    // back, or the next copies would reuse them warm.
    std::fill(series.begin(), series.end(), nullptr);
    malloc_trim(0);
  }
  state.counters["copy_ms"] = copy / frames * 1e3;
  state.counters["first_cpu_ms"] = first_cpu / frames * 1e3;
  state.counters["first_gl_ms"] = first_gl / frames * 1e3;
  state.counters["first_ms"] = (copy + first_cpu + first_gl) / frames * 1e3;
  state.counters["again_cpu_ms"] = again_cpu / frames * 1e3;
  state.counters["again_gl_ms"] = again_gl / frames * 1e3;
}

// The whole item path of the program: a 5 x 3 grid of plot items with eight line series each
// (axes, ticks, legends and the lines), drawn from the item tree every frame.
void BM_PlotItems(benchmark::State& state) {
  auto& cells = scene_cells(static_cast<int>(state.range(0)));
  gui::ScopedUiQueue queue;
  auto window = std::make_shared<gui::Window>("items");
  window->primary = true;
  window->no_title_bar = true;
  const int rows = cells.size() == 1 ? 1 : 5, cols = cells.size() == 1 ? 1 : 3;
  auto grid = window->add<Subplots>(rows, cols, "grid");
  for (const Cell& cell : cells) {
    auto plot = grid->add<Plot>("cell");
    plot->axis(AxisSlot::X1).scale = AxisScale::Time;
    plot->axis(AxisSlot::X1).set_range(cell.mx.min, cell.mx.max);
    plot->axis(AxisSlot::Y1).set_range(cell.my.min, cell.my.max);
    for (std::size_t l = 0; l < cell.lines.size(); ++l) {
      auto line = plot->add<PlotLine>("line " + std::to_string(l));
      line->set_xy(cell.lines[l].x, cell.lines[l].y);
    }
  }
  run(
      state, [&] { window->draw(); }, [] {});
}

BENCHMARK(BM_PlotItems)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_FreshSeriesFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GpuBufferLines)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_ImGuiPolylines)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_GlLineStrips)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace trazzo::plot
BENCHMARK_MAIN();
