// One renderer handle: the avatar's configuration, its pendants, the frame
// counter that drives the idle motion, and the drawing backend with its own
// OpenGL ES context.
#ifndef QX3D_CORE_AVATAR_RENDERER_H
#define QX3D_CORE_AVATAR_RENDERER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/draw_backend.h"
#include "core/avatar_config.h"
#include "core/create_options.h"
#include "core/pendant_params.h"
#include "qx_avatar3d.h"

namespace qx3d {

class AvatarRenderer {
public:
    // Checks the block, reads config.ini, makes the backend and loads the
    // avatar's mesh. Logs the reason of any failure.
    static int32_t Create(const AvatarCreateParam& param, std::unique_ptr<AvatarRenderer>* out);

    // Replaces the pendants with those of dir/file_name; an empty dir removes
    // them. On failure the pendants loaded before stay.
    int32_t LoadPendants(const char* dir, const char* file_name);

    int32_t Render(const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0,
                   int32_t shape1, int32_t shape2);

    uint64_t frames_rendered() const { return frame_index_; }

private:
    AvatarRenderer() = default;

    struct Pendant {
        std::string name;
        Mat4 attach;  // pendant model space -> avatar model space
        float tint[4];
    };

    AvatarConfig config_;
    CreateOptions options_;
    ModelInfo avatar_;
    std::vector<Pendant> pendants_;
    std::vector<DrawItem> pendant_items_;  // reused every frame: no allocation per frame
    // Boxes of the avatar's and the pendants' parts in avatar model space;
    // the frame's region is the union of their projections. Empty: the
    // whole frame.
    std::vector<Bounds> region_parts_;
    std::unique_ptr<DrawBackend> backend_;
    uint64_t frame_index_ = 0;
};

}  // namespace qx3d

#endif
