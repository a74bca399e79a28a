// What draws: a backend uploads the scene Models it is given and draws them
// in their poses, as a layer of the frame's region that the handle
// composites over the frame (or, on the full-frame reference path, over the
// whole frame itself). Reading and checking files is not its business
// (scene/ does that, the same in every build): the EGL/OpenGL ES backend
// draws, the null backend of a build without OpenGL draws nothing.
//
// A backend is owned by one handle and used by one thread at a time.
#ifndef QX3D_BACKEND_DRAW_BACKEND_H
#define QX3D_BACKEND_DRAW_BACKEND_H

#include <cstdint>
#include <memory>
#include <string>

#include "core/antialiasing.h"
#include "core/frame.h"
#include "core/math3d.h"
#include "scene/model.h"
#include "scene/pose.h"

namespace qx3d {

// One uploaded model drawn in one pose.
struct DrawItem {
    int32_t model = -1;                 // what Upload gave
    const Pose* pose = nullptr;         // node-to-model transforms of that model
    Mat4 transform = Mat4::Identity();  // model space -> camera space
    float tint[4] = {1, 1, 1, 1};
};

struct DrawRequest {
    const uint8_t* input = nullptr;  // background frame
    uint8_t* output = nullptr;       // may equal input
    FrameShape shape;
    PixelRect region;                    // what the models can cover, clipped to the frame
    Mat4 projection = Mat4::Identity();  // camera space -> full-frame clip space
    const DrawItem* items = nullptr;     // the avatar, then the pendants in load order
    size_t item_count = 0;
    Vec3 eye{0, 0, 1};  // the camera's position in camera space, for highlights
    Vec3 light_direction{0, 0, 1};
    float light_color[3] = {1, 1, 1};
    float ambient = 0.3f;
};

struct BackendOptions {
    Antialiasing antialiasing = Antialiasing::kNone;  // chosen with the create options (core/antialiasing.h)
    bool full_frame_path = false;                     // upload, draw and read back the whole frame
};

class DrawBackend {
public:
    virtual ~DrawBackend() = default;

    // Uploads a model and names it by `id` for DrawItem::model.
    virtual int32_t Upload(const Model& model, int32_t* id, std::string* error) = 0;

    // Frees what Upload made for `id`.
    virtual void Release(int32_t id) = 0;

    // The full-frame reference path: the whole input frame uploaded and
    // drawn as the background, the request's items over it, the whole frame
    // read back into output.
    virtual int32_t DrawFullFrame(const DrawRequest& request, std::string* error) = 0;

    // Draws the request's items alone, over a clear background, into
    // `layer`: request.region.width x request.region.height premultiplied
    // RGBA pixels, row 0 the region's bottom row (what CompositeRegion
    // takes). The region is not empty; input and output are not used.
    virtual int32_t DrawLayer(const DrawRequest& request, uint8_t* layer, std::string* error) = 0;
};

// Makes the backend this library was built with. kErrEgl when no display or
// context can be had.
int32_t CreateDrawBackend(const BackendOptions& options, std::unique_ptr<DrawBackend>* backend, std::string* error);

// Starts the driver before any backend is made, for a render worker that
// waits to be asked for a handle: the display every backend then takes,
// and the compiler and code generator set up by drawing one pixel, so that
// the handle's create and first frame do not pay for them. Nothing a
// backend would see is left behind; a failure is left for CreateDrawBackend
// to find and report. Nothing to do where nothing draws.
void WarmUpDrawing();

}  // namespace qx3d

#endif
