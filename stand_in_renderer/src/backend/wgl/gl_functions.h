// The OpenGL functions after 1.1 that the shared GL backend calls, as
// pointers of the same names in namespace qx3d: opengl32.dll exports only
// OpenGL 1.1, so everything newer comes from the driver through
// wglGetProcAddress once a context of OpenGL 3.3 is current
// (LoadGlFunctions). The names shadow nothing of 1.1, which the code calls
// straight from opengl32.dll.
#ifndef QX3D_BACKEND_WGL_GL_FUNCTIONS_H
#define QX3D_BACKEND_WGL_GL_FUNCTIONS_H

#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

// Every function the backend needs, core in OpenGL 3.3.
#define QX3D_GL_FUNCTIONS(X)                                                     \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                   \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                     \
    X(PFNGLBEGINTRANSFORMFEEDBACKPROC, glBeginTransformFeedback)                 \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                         \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                 \
    X(PFNGLBINDBUFFERRANGEPROC, glBindBufferRange)                               \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                               \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                             \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                               \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                               \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                         \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                   \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                 \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                   \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                   \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                     \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                   \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                         \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                   \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                     \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                         \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)               \
    X(PFNGLENDTRANSFORMFEEDBACKPROC, glEndTransformFeedback)                     \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)               \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                     \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                         \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                               \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                             \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                               \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                 \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                           \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                     \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                             \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                       \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)                     \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                         \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                       \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                                 \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                       \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample) \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                     \
    X(PFNGLTRANSFORMFEEDBACKVARYINGSPROC, glTransformFeedbackVaryings)           \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                           \
    X(PFNGLUNIFORM1FVPROC, glUniform1fv)                                         \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                           \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv)                                         \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                           \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                           \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                           \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                       \
    X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)                             \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                             \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                       \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                         \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)

namespace qx3d {

#define QX3D_DECLARE_GL_FUNCTION(type, name) extern type name;
QX3D_GL_FUNCTIONS(QX3D_DECLARE_GL_FUNCTION)
#undef QX3D_DECLARE_GL_FUNCTION

// OpenGL 4.2's immutable storage where the driver has it; on a 3.3 driver
// the same storage through glTexImage2D.
void glTexStorage2D(GLenum target, GLsizei levels, GLenum internal_format, GLsizei width, GLsizei height);
// OpenGL 4.1's float form of glClearDepth, which OpenGL ES has alone.
inline void glClearDepthf(GLfloat depth) { ::glClearDepth(depth); }

// Loads the pointers with a context current, once per process (every
// context of the backend has the same pixel format, so the same driver
// functions). False with the first name the driver lacks in `error`.
bool LoadGlFunctions(std::string* error);

}  // namespace qx3d

#endif
