// One triangle over the whole bound target, made by the vertex shader from
// the vertex index (the background, the edge-smoothing pass, a layer
// blended over the frame): the empty vertex array it is drawn with.
#ifndef QX3D_BACKEND_GL_SCREEN_TRIANGLE_H
#define QX3D_BACKEND_GL_SCREEN_TRIANGLE_H

#include "backend/gl/gl_api.h"

namespace qx3d {

class ScreenTriangle {
public:
    void Create() { glGenVertexArrays(1, &vao_); }
    void Release() {
        if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
        vao_ = 0;
    }

    // Draws with the program bound, reading `texture` on unit 0.
    void Draw(GLuint texture) const {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindVertexArray(vao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        // Not left bound where the next frame draws into it.
        glBindTexture(GL_TEXTURE_2D, 0);
    }

private:
    GLuint vao_ = 0;
};

}  // namespace qx3d

#endif
