#pragma once
// OpenGL for the drawing code. Linux's libGL exports every entry point; Windows' opengl32.dll
// only those of OpenGL 1.1, so there the later ones are pointers that load_gl_functions()
// fills from the current context (through GLFW) and each name below stands for its pointer.

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <GL/gl.h>
#include <GL/glext.h>

// Every entry point beyond OpenGL 1.1 that the program calls.
#define TRAZZO_GL_FUNCTIONS(X)                                     \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                       \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                         \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                             \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                   \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                   \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)               \
  X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                   \
  X(PFNGLBUFFERDATAPROC, glBufferData)                             \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)     \
  X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                     \
  X(PFNGLCLIPCONTROLPROC, glClipControl)                           \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                       \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                       \
  X(PFNGLCREATESHADERPROC, glCreateShader)                         \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                       \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)             \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                       \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                         \
  X(PFNGLDELETESYNCPROC, glDeleteSync)                             \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)     \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)   \
  X(PFNGLFENCESYNCPROC, glFenceSync)                               \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)         \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                             \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                   \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                   \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                         \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                 \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                           \
  X(PFNGLGETSTRINGIPROC, glGetStringi)                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)             \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                           \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                         \
  X(PFNGLTEXBUFFERPROC, glTexBuffer)                               \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                               \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                               \
  X(PFNGLUNIFORM2FPROC, glUniform2f)                               \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                               \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                             \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)

#define TRAZZO_GL_DECLARE(type, name) extern type trazzo_##name;
TRAZZO_GL_FUNCTIONS(TRAZZO_GL_DECLARE)
#undef TRAZZO_GL_DECLARE
#define glActiveTexture trazzo_glActiveTexture
#define glAttachShader trazzo_glAttachShader
#define glBindBuffer trazzo_glBindBuffer
#define glBindFramebuffer trazzo_glBindFramebuffer
#define glBindVertexArray trazzo_glBindVertexArray
#define glBlendFuncSeparate trazzo_glBlendFuncSeparate
#define glBlitFramebuffer trazzo_glBlitFramebuffer
#define glBufferData trazzo_glBufferData
#define glCheckFramebufferStatus trazzo_glCheckFramebufferStatus
#define glClientWaitSync trazzo_glClientWaitSync
#define glClipControl trazzo_glClipControl
#define glCompileShader trazzo_glCompileShader
#define glCreateProgram trazzo_glCreateProgram
#define glCreateShader trazzo_glCreateShader
#define glDeleteBuffers trazzo_glDeleteBuffers
#define glDeleteFramebuffers trazzo_glDeleteFramebuffers
#define glDeleteProgram trazzo_glDeleteProgram
#define glDeleteShader trazzo_glDeleteShader
#define glDeleteSync trazzo_glDeleteSync
#define glDisableVertexAttribArray trazzo_glDisableVertexAttribArray
#define glDrawElementsBaseVertex trazzo_glDrawElementsBaseVertex
#define glEnableVertexAttribArray trazzo_glEnableVertexAttribArray
#define glFenceSync trazzo_glFenceSync
#define glFramebufferTexture2D trazzo_glFramebufferTexture2D
#define glGenBuffers trazzo_glGenBuffers
#define glGenFramebuffers trazzo_glGenFramebuffers
#define glGenVertexArrays trazzo_glGenVertexArrays
#define glGetProgramiv trazzo_glGetProgramiv
#define glGetShaderInfoLog trazzo_glGetShaderInfoLog
#define glGetShaderiv trazzo_glGetShaderiv
#define glGetStringi trazzo_glGetStringi
#define glGetUniformLocation trazzo_glGetUniformLocation
#define glLinkProgram trazzo_glLinkProgram
#define glShaderSource trazzo_glShaderSource
#define glTexBuffer trazzo_glTexBuffer
#define glUniform1f trazzo_glUniform1f
#define glUniform1i trazzo_glUniform1i
#define glUniform2f trazzo_glUniform2f
#define glUniform4f trazzo_glUniform4f
#define glUseProgram trazzo_glUseProgram
#define glVertexAttribPointer trazzo_glVertexAttribPointer
#else
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#include <functional>

namespace trazzo::gui {

// Loads the entry points beyond OpenGL 1.1 for the context current on this thread (nothing
// to do on Linux). Throws std::runtime_error naming the first one missing, except
// glClipControl, which is optional: see has_clip_control().
void load_gl_functions();

// Whether the context has glClipControl (OpenGL 4.5, or ARB_clip_control); without it what is
// drawn top row first into an offscreen target turns its rows in the vertex shaders instead.
bool has_clip_control();
// Makes has_clip_control() answer false while `ignored`, as on a context without it (tests).
void ignore_clip_control(bool ignored);

// UI thread: frees the name of a texture or buffer once the frame being drawn has rendered,
// instead of now. Names are the same in every context that shares the window's objects, and
// a freed name is handed out again at once, also to another thread's context: a name freed
// while this frame's draw lists still bind it would then bind that thread's new object.
void delete_texture_after_frame(unsigned name);
void delete_buffer_after_frame(unsigned name);
// The viewport, once the frame's draw data has rendered and as its context goes (still
// current): frees the names given above.
void delete_names_after_frame();

// UI thread: runs `before` each time a window's OpenGL context is about to go, so that what
// shares its objects on other threads lets go of them first.
void on_context_close(std::function<void()> before);
// The viewport, as it closes, with its context still there.
void context_closing();

}  // namespace trazzo::gui
