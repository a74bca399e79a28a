/*
 * Draws an avatar model and the pendants attached to it over frames, through a draw backend.
 * Create reads the configuration, uploads the mesh and settles what will move it, and LoadPendants
 * can replace the pendant list afterwards. For a frame, RenderFullFrame or RenderLayer stores the
 * frame number, PlanRequest poses and places the avatar and fills in the request, and the backend
 * draws it. The pose, items_ and region_parts_ are buffers reused between frames, so their sizes
 * must follow the pendant list. items_[0] is the avatar and the pendants come after it in order.
 */
#include "drawing/avatar_renderer.h"

#include <algorithm>
#include <cstring>

#include "core/contained_path.h"
#include "core/error_codes.h"
#include "core/frame.h"
#include "core/frame_plan.h"
#include "core/logger.h"
#include "core/text_file.h"
#include "core/value_parse.h"
#include "drawing/follow_placement.h"
#include "scene/default_motion.h"
#include "scene/gltf_loader.h"
#include "scene/humanoid_bones.h"

namespace qx3d {
namespace {

// A fixed-size field of the block as a string; false when it has no NUL.
bool FieldText(const char* field, size_t size, std::string* text) {
    // The search stops at the field's size, so a field without a terminator is reported instead of
    // being read past its end. Bytes after the first NUL are ignored.
    const void* end = std::memchr(field, '\0', size);
    if (end == nullptr) return false;
    text->assign(field, static_cast<const char*>(end));
    return true;
}

}  // namespace

int32_t AvatarRenderer::Create(const AvatarCreateParam& param, std::unique_ptr<AvatarRenderer>* out) {
    static const char kWhere[] = "create_handle";
    std::string mesh_dir, model_dir, config_name;
    if (!FieldText(param.mesh_dir, sizeof(param.mesh_dir), &mesh_dir) ||
        !FieldText(param.model_dir, sizeof(param.model_dir), &model_dir) ||
        !FieldText(param.config_file_name, sizeof(param.config_file_name), &config_name)) {
        return LogFailure(kErrArgument, kWhere, "a text field of the create block has no terminating NUL");
    }
    // Held locally until the end, so every failing return below destroys the half-built renderer
    // and leaves *out untouched.
    std::unique_ptr<AvatarRenderer> renderer(new AvatarRenderer());
    const char* reason = nullptr;
    if (!DecodeCreateOptions(param.option_u64, param.option_u32, &renderer->options_, &reason)) {
        return LogFailure(kErrArgument, kWhere, "%s (option_u64=%llu option_u32=%u)", reason,
                          static_cast<unsigned long long>(param.option_u64), param.option_u32);
    }
    // The model directory is required because the configuration is found through it. An empty mesh
    // directory is allowed and falls back to this one further down.
    if (model_dir.empty()) {
        return LogFailure(kErrFile, kWhere, "the model directory is empty");
    }
    if (config_name.empty()) config_name = "config.ini";

    std::string error;
    const std::string config_path = JoinPath(model_dir, config_name);
    int32_t code = ReadAvatarConfig(config_path, &renderer->config_, &error);
    if (code != kOk) {
        return LogFailure(code, kWhere, "config: %s", error.c_str());
    }

    BackendOptions backend_options;
    backend_options.antialiasing = ChooseAntialiasing(renderer->options_);
    backend_options.full_frame_path = renderer->options_.full_frame_path;
    // The backend has to exist before the mesh is loaded, as the upload goes through it.
    code = CreateDrawBackend(backend_options, &renderer->backend_, &error);
    if (code != kOk) {
        return LogFailure(code, kWhere, "%s", error.c_str());
    }

    std::string mesh_path;
    // A name that ResolveInside turns down is reported as a bad configuration key, not as a
    // missing file, because the name came from the configuration.
    if (!ResolveInside(mesh_dir.empty() ? model_dir : mesh_dir, renderer->config_.mesh_file, &mesh_path, &error)) {
        return LogFailure(kErrConfigKey, kWhere, "config: %s: [mesh] file: %s", config_path.c_str(), error.c_str());
    }
    GltfReadOptions read_options;
    read_options.front = renderer->config_.front;
    code = LoadGltfModel(mesh_path, read_options, &renderer->avatar_, &error);
    if (code == kOk) code = renderer->backend_->Upload(renderer->avatar_, &renderer->avatar_model_, &error);
    if (code != kOk) {
        return LogFailure(code, kWhere, "mesh: %s", error.c_str());
    }
    // The clip must be chosen first: ChooseExpressions looks at clip_ to decide whether the
    // humanoid idle life is wanted.
    code = renderer->ChooseClip(config_path);
    if (code == kOk) code = renderer->ChooseExpressions(config_path);
    if (code != kOk) return code;
    // For an avatar that is not posed each frame this is the final pose, so the configured
    // expressions are worked in right here. Otherwise PoseAvatar applies them again for each
    // frame.
    RestPose(renderer->avatar_, &renderer->avatar_pose_);
    for (const auto& expression : renderer->expressions_) {
        ApplyExpression(renderer->avatar_, expression.first, expression.second, &renderer->avatar_pose_);
    }
    // The rest boxes serve a still avatar; a posed one has its boxes placed anew from
    // moving_parts_ in PlanFrame.
    renderer->avatar_parts_ = RestPartBounds(renderer->avatar_);
    if (renderer->PosedEachFrame()) renderer->moving_parts_ = MovingParts(renderer->avatar_);
    for (const std::string& ignored : renderer->avatar_.springs.ignored) {
        Log(kLogWarning, kWhere, "mesh: %s", ignored.c_str());
    }
    // A still avatar's springs would only settle: they sway where it moves.
    if (renderer->PosedEachFrame()) PrepareSpringBones(renderer->avatar_, &renderer->springs_);
    renderer->region_parts_.resize(renderer->AvatarPartCount());
    renderer->items_.resize(1);
    renderer->items_[0].model = renderer->avatar_model_;
    // Points into the renderer itself. Handing over the unique_ptr below does not move the object,
    // so the address stays good.
    renderer->items_[0].pose = &renderer->avatar_pose_;
    Log(kLogInfo, kWhere, "avatar from %s, mesh %s", config_path.c_str(), mesh_path.c_str());
    *out = std::move(renderer);
    return kOk;
}

// Replaces the whole pendant list. An empty directory string means an empty list and so removes
// the current pendants, while a null pointer is an error. The current pendants are given up only
// after all the new ones are uploaded, so each failing return leaves them on show.
int32_t AvatarRenderer::LoadPendants(const char* dir, const char* file_name) {
    static const char kWhere[] = "load_asset";
    if (dir == nullptr) {
        return LogFailure(kErrArgument, kWhere, "null directory");
    }
    std::vector<PendantSpec> listed;
    std::string params_path;
    if (*dir != '\0') {
        // A null or empty file name both select the default.
        params_path = JoinPath(dir, file_name != nullptr && *file_name != '\0' ? file_name : "params.json");
        std::string error;
        const int32_t code = ReadPendantParams(params_path, &listed, &error);
        if (code != kOk) {
            return LogFailure(code, kWhere, "params: %s", error.c_str());
        }
    }

    // Every attach node must exist before anything is loaded, so that a bad
    // entry leaves the current pendants in place.
    std::vector<Pendant> pendants(listed.size());
    std::vector<std::string> mesh_paths(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        const PendantSpec& wanted = listed[i];
        if (!wanted.attach_node.empty()) {
            pendants[i].node = FindNode(avatar_, wanted.attach_node);
            if (pendants[i].node < 0) {
                return LogFailure(kErrConfigKey, kWhere,
                                  "%s: pendant '%s' attaches to node '%s', which the avatar lacks", params_path.c_str(),
                                  wanted.name.c_str(), wanted.attach_node.c_str());
            }
        }
        // On a bone the pendant sits in the frame fitted to it, grown or
        // shrunk from the bone size it was made for to this avatar's.
        Mat4 fitted = Mat4::Identity();
        float k = 1.0f;
        if (!wanted.attach_bone.empty()) {
            pendants[i].node = FindHumanoidBone(avatar_, wanted.attach_bone);
            if (pendants[i].node < 0) {
                return LogFailure(kErrConfigKey, kWhere,
                                  "%s: pendant '%s' attaches to bone '%s', which the avatar lacks", params_path.c_str(),
                                  wanted.name.c_str(), wanted.attach_bone.c_str());
            }
            const BoneFrame frame = FitToBone(avatar_, pendants[i].node);
            fitted = frame.to_node;
            // A pendant made for a bone of size 0.7, put on one of size 0.35, gets k = 0.5: an
            // offset of 0.1 becomes 0.05 and a scale of 1 becomes 0.5. When either size is 0, k
            // stays 1.
            if (wanted.bone_size > 0.0f && frame.size > 0.0f) k = frame.size / wanted.bone_size;
        }
        pendants[i].name = wanted.name;
        // Read from the right: the mesh is scaled, turned, moved by the offset and then taken into
        // the bone's frame. The offset is multiplied by k but not by the pendant's own scale, so
        // changing that scale does not shift the pendant.
        pendants[i].local = fitted * Translation(k * wanted.offset[0], k * wanted.offset[1], k * wanted.offset[2]) *
                            RotationEulerDegrees(wanted.rotation[0], wanted.rotation[1], wanted.rotation[2]) *
                            Scaling(k * wanted.scale[0], k * wanted.scale[1], k * wanted.scale[2]);
        std::memcpy(pendants[i].tint, wanted.color, sizeof(wanted.color));
        std::string why;
        if (!ResolveInside(dir, wanted.mesh_file, &mesh_paths[i], &why)) {
            return LogFailure(kErrConfigKey, kWhere, "params: %s: pendants[%zu].mesh: %s", params_path.c_str(), i,
                              why.c_str());
        }
    }

    // The new pendants are uploaded while the old ones are still held, so both sets exist in the
    // backend for a moment.
    const int32_t code = UploadPendants(mesh_paths, &pendants);
    if (code != kOk) return code;
    // ReleasePendants must run before the swap, while pendants_ still names the old handles.
    ReleasePendants(pendants_);
    pendants_.swap(pendants);
    size_t part_count = AvatarPartCount();
    items_.resize(1 + pendants_.size());
    for (size_t i = 0; i < pendants_.size(); ++i) {
        items_[1 + i].model = pendants_[i].model;
        // The pose pointers refer to elements of pendants_, so they have to be set again whenever
        // that vector is replaced or reallocated.
        items_[1 + i].pose = &pendants_[i].pose;
        part_count += pendants_[i].parts.size();
    }
    // One box for each avatar part and each pendant part. PlanFrame writes by index and never
    // grows the buffer, so this count has to match its loops.
    region_parts_.resize(part_count);
    Log(kLogInfo, kWhere, "%zu pendant(s) from '%s'", pendants_.size(), params_path.c_str());
    return kOk;
}

// Settles which clip plays. With "none", or with no setting and a mesh without clips, clip_ is
// left as it is; with no setting but clips present, the default clip is taken. Anything else must
// match a clip or Create fails.
int32_t AvatarRenderer::ChooseClip(const std::string& config_path) {
    const std::vector<AnimationClip>& clips = avatar_.clips;
    const std::string& wanted = config_.clip;
    if (wanted == "none" || (wanted.empty() && clips.empty())) return kOk;
    if (wanted.empty()) {
        clip_ = kDefaultClip;
        return kOk;
    }
    for (size_t i = 0; i < clips.size(); ++i) {
        // Names are tried before indices, so a clip named "2" wins over the clip at index 2. Of
        // clips sharing a name the first is taken.
        if (clips[i].name == wanted) {
            clip_ = static_cast<int32_t>(i);
            return kOk;
        }
    }
    int32_t index = -1;
    // The range test comes before the index is stored, because PoseAvatar uses clip_ as a
    // subscript without a further check.
    if (ParseInt(wanted.c_str(), &index) && index >= 0 && static_cast<size_t>(index) < clips.size()) {
        clip_ = index;
        return kOk;
    }
    return LogFailure(kErrConfigKey, "create_handle",
                      "config: %s: [animation] clip = '%s': the mesh has no clip of that name or index (it has %zu)",
                      config_path.c_str(), wanted.c_str(), clips.size());
}

int32_t AvatarRenderer::ChooseExpressions(const std::string& config_path) {
    for (const auto& wanted : config_.expressions) {
        const int32_t found = FindExpression(avatar_, wanted.first);
        if (found < 0) {
            return LogFailure(kErrConfigKey, "create_handle",
                              "config: %s: [expression] %s: the avatar has no expression of that name (it has %zu)",
                              config_path.c_str(), wanted.first.c_str(), avatar_.expressions.size());
        }
        // Kept as pairs of index and weight, so that no names are looked up while drawing.
        expressions_.emplace_back(found, wanted.second);
    }
    // A humanoid without a clip lives a little (blinks, breathes, sways its
    // head) instead of rocking as a whole; idle = none holds it still.
    if (clip_ < 0 && LivesHumanoidLife(avatar_) && config_.idle != IdleMotion::kNone) {
        life_ = FindHumanoidLife(avatar_);
    }
    // A followed face places and turns the head and drives the eyes, the
    // mouth and the smile where the avatar has those expressions.
    if (config_.tracking.follow == FollowMode::kFace) {
        following_ = true;
        follow_head_ = FindFollowHead(avatar_);
        // Expressions the avatar lacks come back negative and are simply not driven later. This
        // differs from those named in the configuration, where a missing one is an error.
        blink_left_ = FindExpression(avatar_, "blinkLeft");
        blink_right_ = FindExpression(avatar_, "blinkRight");
        blink_ = FindExpression(avatar_, "blink");
        mouth_ = FindExpression(avatar_, "aa");
        smile_ = FindExpression(avatar_, "happy");
    }
    return kOk;
}

int32_t AvatarRenderer::UploadPendants(const std::vector<std::string>& mesh_paths, std::vector<Pendant>* pendants) {
    static const char kWhere[] = "load_asset";
    // Every file is read and checked before anything is uploaded.
    std::vector<Model> models(mesh_paths.size());
    std::string error;
    for (size_t i = 0; i < mesh_paths.size(); ++i) {
        // Loaded without read options: the configured front is for the avatar's own file and is
        // not applied to pendants.
        const int32_t code = LoadGltfModel(mesh_paths[i], &models[i], &error);
        if (code != kOk) return LogFailure(code, kWhere, "pendant mesh: %s", error.c_str());
    }
    for (size_t i = 0; i < models.size(); ++i) {
        Pendant& pendant = (*pendants)[i];
        const int32_t code = backend_->Upload(models[i], &pendant.model, &error);
        if (code != kOk) {
            // Gives back what this call has uploaded so far, so a failure halfway through the list
            // leaves no handles behind.
            ReleasePendants(*pendants);
            return LogFailure(code, kWhere, "pendant mesh: %s", error.c_str());
        }
        // The loaded models go away when this function returns, so the pose and the part boxes are
        // taken from them now. Pendants are not animated, and their rest pose serves for every
        // frame.
        RestPose(models[i], &pendant.pose);
        pendant.parts = RestPartBounds(models[i]);
    }
    return kOk;
}

// Negative handles are skipped, which allows a partly uploaded list. The handles are not reset, so
// a caller must drop the list afterwards and not release it twice.
void AvatarRenderer::ReleasePendants(const std::vector<Pendant>& pendants) {
    for (const Pendant& pendant : pendants) {
        if (pendant.model >= 0) backend_->Release(pendant.model);
    }
}

// Builds the pose in layers, each working on what the one before left: the clip or idle life, then
// the followed face weighted by share, then the configured expressions, then the springs. A share
// of 0 leaves the face out altogether.
void AvatarRenderer::PoseAvatar(const FollowPose& follow, float share, float aspect) {
    // The time runs with the frame count; a still avatar holds its first pose.
    const float frames = options_.animate ? static_cast<float>(frame_index_) : 0.0f;
    // Frame 50 at a clip_fps of 25 is 2 seconds in, or 3 with a clip_speed of 1.5. The speed
    // applies to clips only, so the idle life runs at its natural pace.
    const float seconds = frames / config_.clip_fps * (clip_ >= 0 ? config_.clip_speed : 1.0f);
    if (clip_ >= 0) {
        ClipPose(avatar_, avatar_.clips[static_cast<size_t>(clip_)], seconds, &avatar_pose_);
    } else if (life_.Any()) {
        LifePose(avatar_, life_, seconds, &avatar_pose_);
    } else {
        BeginPose(avatar_, &avatar_pose_);
        ComposePose(avatar_, &avatar_pose_);
    }
    if (share > 0.0f) {
        // The clip's or the idle life's expressions (a blink, a smile) give
        // way to the face's by the share: at 1 the face alone drives them.
        EaseWeightsToRest(avatar_, share, &avatar_pose_);
        if (follow_head_.Turns()) {
            // The turn is the person's as seen in the frame, in place of the
            // rest turn [orientation] gives the avatar.
            TurnFollowedHead(avatar_, follow_head_, share, FollowedHeadTurn(config_, follow, share, aspect),
                             &avatar_pose_);
        }
        // The person's left eye (on the frame's right) is the avatar's left
        // eye: both face the viewer.
        const auto drive = [&](int32_t expression, float value) {
            // Skips expressions the avatar lacks and caps the measured value at 1 before weighting
            // it: a value of 1.4 at a share of 0.5 applies 0.5.
            if (expression >= 0 && value > 0.0f) {
                ApplyExpression(avatar_, expression, share * std::min(value, 1.0f), &avatar_pose_);
            }
        };
        // The separate lids are used only when both exist. Otherwise the shared blink gets their
        // mean, so one closed eye and one open eye give a half blink.
        if (blink_left_ >= 0 && blink_right_ >= 0) {
            drive(blink_left_, follow.blink_left);
            drive(blink_right_, follow.blink_right);
        } else {
            drive(blink_, 0.5f * (follow.blink_left + follow.blink_right));
        }
        drive(mouth_, follow.mouth_open);
        drive(smile_, follow.smile);
    }
    // Applied at full weight whatever the share, and after the easing above, which would otherwise
    // have faded them.
    for (const auto& expression : expressions_) {
        ApplyExpression(avatar_, expression.first, expression.second, &avatar_pose_);
    }
    // Last, on the skeleton as the clip, the life and the face left it.
    AdvanceSpringBones(avatar_, frame_index_, 1.0f / config_.clip_fps, &springs_, &avatar_pose_);
}

// Fills the draw items and the part boxes for this frame. It reads avatar_pose_, so the pose must
// already be up to date.
void AvatarRenderer::PlanFrame(const Mat4& avatar_to_camera) {
    if (PosedEachFrame()) {
        PlaceParts(moving_parts_, avatar_pose_, region_parts_.data());
    } else {
        std::copy(avatar_parts_.begin(), avatar_parts_.end(), region_parts_.begin());
    }
    items_[0].transform = avatar_to_camera;
    std::memcpy(items_[0].tint, config_.base_color, sizeof(config_.base_color));
    // The avatar's boxes take the first slots, and the pendants' boxes follow in list order.
    size_t part = AvatarPartCount();
    for (size_t i = 0; i < pendants_.size(); ++i) {
        const Pendant& pendant = pendants_[i];
        // Taking the node's current world matrix makes a pendant follow the animated bone. Without
        // a node it is placed relative to the model's root.
        const Mat4 attach =
            pendant.node >= 0 ? avatar_pose_.world[static_cast<size_t>(pendant.node)] * pendant.local : pendant.local;
        items_[1 + i].transform = avatar_to_camera * attach;
        std::memcpy(items_[1 + i].tint, pendant.tint, sizeof(pendant.tint));
        for (const Bounds& box : pendant.parts) {
            // The slot may still hold a box from an earlier frame, so it is cleared first. The box
            // is moved by attach alone, without the camera transform, so that all boxes share the
            // avatar's space and PlanRequest can project them with one matrix.
            region_parts_[part] = Bounds{};
            region_parts_[part++].Add(box, attach);
        }
    }
}

// Gathers everything the backend needs for one frame. The caller must have set frame_index_, which
// drives both the pose and the placement.
void AvatarRenderer::PlanRequest(const FrameShape& shape, const FollowPose& follow, DrawRequest* request) {
    // Converted before dividing, since 1280 / 720 in integers would be 1 and not about 1.78.
    const float aspect = static_cast<float>(shape.width) / static_cast<float>(shape.height);
    request->shape = shape;
    request->projection = FrameProjection(aspect);
    // A clip playing, or a humanoid's idle life, replaces the idle motion.
    const bool idle_motion = options_.animate && !Posed();
    // Comes before the placement below, because HeadSpotIn reads the head's position from the pose
    // built here.
    if (PosedEachFrame()) PoseAvatar(follow, following_ ? FollowShare(follow) : 0.0f, aspect);
    const Mat4 avatar = following_
                            ? FollowingTransform(config_, avatar_.bounds, aspect, frame_index_, idle_motion, follow,
                                                 HeadSpotIn(follow_head_, avatar_pose_), !follow_head_.Turns())
                            : AvatarTransform(config_, avatar_.bounds, aspect, frame_index_, idle_motion);
    PlanFrame(avatar);
    // The request borrows items_ and does not own it, so it has to be drawn before the next frame
    // is planned or the pendants are replaced.
    request->items = items_.data();
    request->item_count = items_.size();
    // Uses the same avatar matrix as the draw items, so the region matches where the parts are
    // drawn.
    request->region = ProjectedRegion(region_parts_, request->projection * avatar, shape);
    request->eye = CameraPosition();
    request->light_direction = config_.light_direction;
    std::memcpy(request->light_color, config_.light_color, sizeof(config_.light_color));
    request->ambient = config_.ambient;
}

int32_t AvatarRenderer::RenderFullFrame(const FrameShape& shape, uint64_t frame, const FollowPose& follow,
                                        const uint8_t* input, uint8_t* output, PixelRect* region) {
    // Stored before planning, as PlanRequest and PoseAvatar read the frame number from the member.
    frame_index_ = frame;
    DrawRequest request;
    PlanRequest(shape, follow, &request);
    request.input = input;
    request.output = output;
    *region = request.region;
    std::string error;
    // The backend is called even when the region is empty, unlike in RenderLayer. The region is
    // handed out before drawing, so the caller has it even if the draw fails.
    const int32_t code = backend_->DrawFullFrame(request, &error);
    if (code != kOk) {
        return LogFailure(code, "render", "frame %llu: %s", static_cast<unsigned long long>(frame), error.c_str());
    }
    return kOk;
}

int32_t AvatarRenderer::RenderLayer(const FrameShape& shape, uint64_t frame, const FollowPose& follow, uint8_t* layer,
                                    PixelRect* region) {
    frame_index_ = frame;
    DrawRequest request;
    PlanRequest(shape, follow, &request);
    *region = request.region;
    // With nothing in view the backend is not called and the layer is left untouched. The caller
    // must go by the empty region and not by the layer's content.
    if (request.region.Empty()) return kOk;
    std::string error;
    const int32_t code = backend_->DrawLayer(request, layer, &error);
    if (code != kOk) {
        return LogFailure(code, "render", "frame %llu: %s", static_cast<unsigned long long>(frame), error.c_str());
    }
    return kOk;
}

}  // namespace qx3d
