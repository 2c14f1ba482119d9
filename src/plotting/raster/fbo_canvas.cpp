#include "plotting/raster/fbo_canvas.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstring>
#include <exception>

#include "core/logging.hpp"
#include "plot/gpu_series.hpp"

namespace trazzo::plotting::raster {
namespace {

class FboCanvas final : public BakeCanvas {
 public:
  explicit FboCanvas(const BakeArgs& args) : args_(args), context_(glfwGetCurrentContext()) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, args.width, args.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    Bound bound(*this);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      throw std::runtime_error("the framebuffer object is not complete");
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  ~FboCanvas() override {
    // A canvas that outlives its window's OpenGL context has nothing left to free.
    if (glfwGetCurrentContext() != context_) return;
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
  }

  bool draw(std::span<const BakeSeriesSpec> batch) override {
    try {
      const ImVec2 origin(static_cast<float>(args_.origin.x), static_cast<float>(args_.origin.y));
      plot::GpuBatch gpu{ImVec2(static_cast<float>(args_.clip.x0), static_cast<float>(args_.clip.y0)),
                         ImVec2(static_cast<float>(args_.clip.x1), static_cast<float>(args_.clip.y1)),
                         {}};
      for (const BakeSeriesSpec& entry : batch) {
        const plot::AxisMapping& y = entry.on_y2 ? args_.y2 : args_.y1;
        auto series = std::make_shared<plot::GpuSeries>();
        series->set_line(entry.data->x, entry.data->y, entry.stairs.value_or(plot::StairsMode::None), args_.x.scale,
                         y.scale);
        plot::GpuDraw d{series, args_.x, y, entry.rgba, entry.weight_px / args_.framebuffer_scale, 0, 0};
        std::tie(d.first, d.last) =
            series->visible_range(args_.x.min, args_.x.max, std::abs(args_.x.pix_max - args_.x.pix_min));
        gpu.draws.push_back(std::move(d));
      }
      Bound bound(*this);
      const float fs = args_.framebuffer_scale;
      plot::GpuRenderer::instance().render_offscreen(
          gpu, ImVec2(fs, fs), ImVec2(static_cast<float>(args_.window.x), static_cast<float>(args_.window.y)),
          ImVec2(origin.x * fs, origin.y * fs), ImVec2(static_cast<float>(args_.width), static_cast<float>(args_.height)));
      return true;
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("GPU line bake failed: ") + e.what());
      return false;
    }
  }

  std::optional<gui::Image> read() override {
    gui::Image image;
    image.width = args_.width;
    image.height = args_.height;
    image.rgba.resize(static_cast<std::size_t>(args_.width) * args_.height * 4);
    {
      Bound bound(*this);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, args_.width, args_.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    }
    // OpenGL's rows run bottom up.
    const std::size_t row = static_cast<std::size_t>(args_.width) * 4;
    std::vector<std::uint8_t> swap(row);
    for (int top = 0, bottom = args_.height - 1; top < bottom; ++top, --bottom) {
      std::uint8_t* a = image.rgba.data() + top * row;
      std::uint8_t* b = image.rgba.data() + bottom * row;
      std::memcpy(swap.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, swap.data(), row);
    }
    return image;
  }

 private:
  // The canvas bound as the target, the window's framebuffer and viewport back afterwards.
  struct Bound {
    explicit Bound(const FboCanvas& canvas) {
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
      glGetIntegerv(GL_VIEWPORT, viewport);
      glBindFramebuffer(GL_FRAMEBUFFER, canvas.framebuffer_);
      glViewport(0, 0, canvas.args_.width, canvas.args_.height);
    }
    ~Bound() {
      glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
      glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    GLint previous = 0;
    GLint viewport[4] = {};
  };

  BakeArgs args_;
  GLFWwindow* context_;
  GLuint texture_ = 0;
  GLuint framebuffer_ = 0;
};

}  // namespace

std::unique_ptr<BakeCanvas> open_fbo_canvas(const BakeArgs& args) {
  if (args.width < 2 || args.height < 2) return nullptr;
  try {
    return std::make_unique<FboCanvas>(args);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("GPU line bake unavailable: ") + e.what());
    return nullptr;
  }
}

}  // namespace trazzo::plotting::raster
