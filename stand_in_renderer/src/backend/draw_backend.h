// The boundary between the renderer's platform-neutral core (argument
// checks, handles, logging, config readers, frame planning) and whatever
// draws. The EGL/OpenGL ES backend draws; the null backend, built when the
// library is configured without OpenGL, checks the mesh files exist and
// leaves frames unchanged.
//
// A backend is owned by one handle and used by one thread at a time.
#ifndef QX3D_BACKEND_DRAW_BACKEND_H
#define QX3D_BACKEND_DRAW_BACKEND_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/frame.h"
#include "core/math3d.h"
#include "core/bounds.h"

namespace qx3d {

struct ModelInfo {
    Bounds bounds;                             // model space; invalid when unknown
    // Boxes of the model's parts, model space: together they enclose it more
    // tightly than `bounds`, so the drawn region hugs the silhouette. Empty
    // when unknown.
    std::vector<Bounds> parts;
    std::map<std::string, Mat4> named_nodes;  // node name -> node-to-model transform
};

struct DrawItem {
    Mat4 model = Mat4::Identity();  // model space -> camera space
    float tint[4] = {1, 1, 1, 1};
};

struct DrawRequest {
    const uint8_t* input = nullptr;  // background frame
    uint8_t* output = nullptr;       // may equal input
    FrameShape shape;
    PixelRect region;                // what the models can cover, clipped to the frame
    Mat4 projection = Mat4::Identity();  // camera space -> full-frame clip space
    DrawItem avatar;
    const DrawItem* pendants = nullptr;  // one per loaded pendant, in load order
    size_t pendant_count = 0;
    Vec3 eye{0, 0, 1};  // the camera's position in camera space, for highlights
    Vec3 light_direction{0, 0, 1};
    float light_color[3] = {1, 1, 1};
    float ambient = 0.3f;
};

struct BackendOptions {
    bool multisample = true;       // 4x multisampling for antialiased edges
    bool full_frame_path = false;  // upload, draw and read back the whole frame
};

class DrawBackend {
public:
    virtual ~DrawBackend() = default;

    // Loads the avatar's mesh file (called once, right after creation).
    virtual int32_t LoadAvatar(const std::string& mesh_path, ModelInfo* info,
                               std::string* error) = 0;

    // Loads every pendant mesh; the loaded set replaces the previous one only
    // when all of them load. An empty list removes the pendants.
    virtual int32_t LoadPendants(const std::vector<std::string>& mesh_paths,
                                 std::vector<ModelInfo>* infos, std::string* error) = 0;

    // Draws the frame; output bytes outside request.region are the input's.
    virtual int32_t Render(const DrawRequest& request, std::string* error) = 0;
};

// Makes the backend this library was built with. kErrEgl when no display or
// context can be had.
int32_t CreateDrawBackend(const BackendOptions& options, std::unique_ptr<DrawBackend>* backend,
                          std::string* error);

}  // namespace qx3d

#endif
