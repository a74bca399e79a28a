// What one renderer handle draws with: the avatar's configuration, its scene
// model and pendants, and the drawing backend with its own OpenGL ES
// context. It reads and checks every file (the same in every build), poses
// the avatar for a frame number and has the backend draw its layer; the
// handle that owns it (in the calling process or in a render worker)
// composites that layer over the frame.
#ifndef QX3D_DRAWING_AVATAR_RENDERER_H
#define QX3D_DRAWING_AVATAR_RENDERER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/draw_backend.h"
#include "core/avatar_config.h"
#include "core/create_options.h"
#include "core/pendant_params.h"
#include "qx_avatar3d.h"
#include "scene/follow_head.h"
#include "scene/humanoid.h"
#include "scene/model.h"
#include "scene/pose.h"
#include "scene/spring_bone_simulation.h"
#include "tracking/follow_pose.h"

namespace qx3d {

class AvatarRenderer final {
public:
    // Checks the block, reads config.ini, makes the backend and loads the
    // avatar's mesh. Logs the reason of any failure.
    static int32_t Create(const AvatarCreateParam& param, std::unique_ptr<AvatarRenderer>* out);

    // Replaces the pendants with those of dir/file_name; an empty dir removes
    // them. On failure the pendants loaded before stay.
    int32_t LoadPendants(const char* dir, const char* file_name);

    // Frame `frame` of the avatar and its pendants alone into `layer` (at
    // least shape.width * shape.height * 4 bytes), premultiplied RGBA over
    // `*region`, row 0 the region's bottom row; an empty region draws
    // nothing. With [tracking] follow = face the avatar follows `follow`
    // (where its head stands, how it turns, its eyes, mouth and smile) by
    // its weight; otherwise `follow` is not looked at. Logs a failure's line.
    int32_t RenderLayer(const FrameShape& shape, uint64_t frame, const FollowPose& follow, uint8_t* layer,
                        PixelRect* region);

    // The full-frame reference path (create option bit 2): frame `frame`
    // drawn over `input` on the GPU, the whole frame read back into `output`
    // (which may be `input`); `*region` is what the avatar covers. Logs a
    // failure's line.
    int32_t RenderFullFrame(const FrameShape& shape, uint64_t frame, const FollowPose& follow, const uint8_t* input,
                            uint8_t* output, PixelRect* region);

    bool full_frame_path() const { return options_.full_frame_path; }
    const AvatarConfig& config() const { return config_; }

private:
    AvatarRenderer() = default;

    struct Pendant {
        std::string name;
        int32_t node = -1;  // the avatar node it follows, -1: the model origin
        Mat4 local;         // pendant model space -> the node's space (offset, rotation, scale)
        float tint[4];
        Pose pose;                  // the pendant's own nodes, at rest
        std::vector<Bounds> parts;  // pendant model space
        int32_t model = -1;         // the backend's id
    };

    // Picks config_.clip among the avatar's clips (clip_ stays -1 for none).
    int32_t ChooseClip(const std::string& config_path);
    // Reads the pendants' mesh files and uploads them; all or none.
    int32_t UploadPendants(const std::vector<std::string>& mesh_paths, std::vector<Pendant>* pendants);
    void ReleasePendants(const std::vector<Pendant>& pendants);
    // Poses the avatar for the frame (following `follow` at `share`).
    void PoseAvatar(const FollowPose& follow, float share, float aspect);
    // Places the pendants on the posed avatar and fills region_parts_ and
    // items_ (no allocation).
    void PlanFrame(const Mat4& avatar_to_camera);
    // Plans frame frame_index_ of the given shape into *request.
    void PlanRequest(const FrameShape& shape, const FollowPose& follow, DrawRequest* request);
    // Resolves config_.expressions, the humanoid's idle life and what the
    // followed face drives.
    int32_t ChooseExpressions(const std::string& config_path);
    // Whether the avatar's own pose changes from frame to frame (a clip or
    // the humanoid's idle life); such an avatar has no idle motion.
    bool Posed() const { return clip_ >= 0 || life_.Any(); }
    // Whether it is posed anew every frame: its own motion, or a followed face.
    bool PosedEachFrame() const { return Posed() || following_; }
    size_t AvatarPartCount() const { return PosedEachFrame() ? moving_parts_.size() : avatar_parts_.size(); }

    AvatarConfig config_;
    CreateOptions options_;
    Model avatar_;
    Pose avatar_pose_;
    SpringBoneState springs_;  // the avatar's swaying chains, stepped frame by frame when it is posed each frame
    int32_t avatar_model_ = -1;
    int32_t clip_ = -1;                     // index into avatar_.clips, -1: the rest pose and the idle motion
    std::vector<Bounds> avatar_parts_;      // model space, rest pose (no clip)
    std::vector<MovingPart> moving_parts_;  // the boxes that follow the pose
    HumanoidLife life_;                     // without a clip, for a VRM humanoid
    // [tracking] follow = face: the head that follows and the expressions
    // the face drives (indices into avatar_.expressions, -1 where absent).
    bool following_ = false;
    FollowHead follow_head_;
    int32_t blink_left_ = -1, blink_right_ = -1, blink_ = -1, mouth_ = -1, smile_ = -1;
    std::vector<std::pair<int32_t, float>> expressions_;  // index into avatar_.expressions, strength
    std::vector<Pendant> pendants_;
    std::vector<DrawItem> items_;  // the avatar, then the pendants; reused every frame
    // Boxes of the avatar's and the pendants' parts in avatar model space;
    // the frame's region is the union of their projections. Empty: the
    // whole frame.
    std::vector<Bounds> region_parts_;
    std::unique_ptr<DrawBackend> backend_;
    uint64_t frame_index_ = 0;
};

}  // namespace qx3d

#endif
