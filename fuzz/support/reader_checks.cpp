/*
 * Runs one input through a reader of the renderer and turns the first broken promise into a short
 * text; an empty text means that all tested promises held. Each check parses, lets RefusalFault
 * judge the result code and the error text, and stops there on a refusal. Only an accepted result
 * has its contents examined, with an index tested before it is used to reach into another list.
 * The glTF check goes through a file on disk, and the landmark check ends by running real fits on
 * the accepted model.
 */
#include "reader_checks.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/avatar_config.h"
#include "core/error_codes.h"
#include "core/pendant_params.h"
#include "scene/gltf_loader.h"
#if QX3D_WITH_TRACKING
#include "tracking/landmark_fitter.h"
#include "tracking/landmark_model.h"
#endif

namespace qx_fuzz {

namespace {

bool In(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// %g keeps six significant digits, so a value just past a limit can print as the limit itself:
// 1.0000001 comes out as "1".
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

// An empty return covers both an accepted input and a proper refusal, so callers must still look
// at the result code before they read the parsed data.
std::string RefusalFault(int32_t result, const std::string& error, std::initializer_list<int32_t> allowed) {
    bool known = false;
    for (int32_t code : allowed) known = known || code == result;
    if (!known) return "result " + std::to_string(result);
    if (result != qx3d::kOk && error.empty()) return "refused without saying why";
    return "";
}

}  // namespace

std::string CheckAvatarConfigText(const std::string& text) {
    qx3d::AvatarConfig c;
    std::string error;
    const int32_t result = qx3d::ParseAvatarConfig(text, &c, &error);
    std::string fault = RefusalFault(result, error, {qx3d::kOk, qx3d::kErrConfigKey, qx3d::kErrMeshMissing});
    // A proper refusal leaves here with an empty fault; the values below are judged only after
    // kOk.
    if (!fault.empty() || result != qx3d::kOk) return fault;
    if (c.mesh_file.empty()) return "accepted without a mesh file";
    if (!In(c.anchor_x, -1, 2) || !In(c.anchor_y, -1, 2)) return "anchor out of range";
    if (!In(c.scale, 0.01f, 10)) return "scale " + Number(c.scale);
    if (!In(c.yaw, -360, 360) || !In(c.pitch, -360, 360) || !In(c.roll, -360, 360)) {
        return "orientation out of range";
    }
    for (float v : c.base_color)
        if (!In(v, 0, 1)) return "base colour " + Number(v);
    for (float v : c.light_color)
        if (!In(v, 0, 4)) return "light colour " + Number(v);
    const qx3d::Vec3& d = c.light_direction;
    // A vector of three zeros is finite but has no direction, so it is refused as well; a single
    // nonzero component is enough to pass.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || (d.x == 0 && d.y == 0 && d.z == 0)) {
        return "light direction unusable: " + Number(d.x) + " " + Number(d.y) + " " + Number(d.z);
    }
    if (!In(c.ambient, 0, 1)) return "ambient " + Number(c.ambient);
    if (!In(c.idle_amplitude, 0, 45)) return "amplitude " + Number(c.idle_amplitude);
    if (c.idle_period < 2 || c.idle_period > 100000) return "period " + std::to_string(c.idle_period);
    if (!In(c.clip_speed, -100, 100)) return "clip speed " + Number(c.clip_speed);
    if (!In(c.clip_fps, 1, 1000)) return "clip fps " + Number(c.clip_fps);
    for (const auto& e : c.expressions)
        if (!In(e.second, 0, 1)) return "expression strength " + Number(e.second);
    return "";
}

std::string CheckPendantParamsText(const std::string& text) {
    std::vector<qx3d::PendantSpec> pendants;
    std::string error;
    const int32_t result = qx3d::ParsePendantParams(text, &pendants, &error);
    std::string fault = RefusalFault(result, error, {qx3d::kOk, qx3d::kErrConfigKey, qx3d::kErrMeshMissing});
    if (!fault.empty() || result != qx3d::kOk) return fault;
    // An accepted text with no pendants passes. The numbers need only be finite here: zero or
    // negative scales are not faults.
    for (const qx3d::PendantSpec& p : pendants) {
        if (p.mesh_file.empty()) return "pendant without a mesh file";
        for (float v : p.offset)
            if (!std::isfinite(v)) return "offset " + Number(v);
        for (float v : p.scale)
            if (!std::isfinite(v)) return "scale " + Number(v);
        for (float v : p.rotation)
            if (!std::isfinite(v)) return "rotation " + Number(v);
        for (float v : p.color)
            if (!std::isfinite(v)) return "colour " + Number(v);
    }
    return "";
}

std::string CheckGltfBytes(const std::string& bytes, const std::string& dir) {
    // compare looks at no more than the bytes present, so an empty or three-byte input is simply
    // not binary and takes the .gltf name.
    const bool binary = bytes.compare(0, 4, "glTF") == 0;
    const std::string path = dir + (binary ? "/model.glb" : "/model.gltf");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "cannot write " + path;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes the buffered bytes, which has to happen before the loader opens the same
    // path.
    std::fclose(file);
    if (!written) return "cannot write " + path;

    qx3d::Model model;
    std::string error;
    const int32_t result = qx3d::LoadGltfModel(path, &model, &error);
    // Removed before any later return, so that neither a refusal nor a fault found below leaves
    // the file in the folder; rmdir at the fuzzer's exit needs it empty. The checks that follow
    // use only the model in memory.
    std::remove(path.c_str());
    std::string fault =
        RefusalFault(result, error, {qx3d::kOk, qx3d::kErrGltf, qx3d::kErrMeshMissing, qx3d::kErrConfigKey});
    if (!fault.empty() || result != qx3d::kOk) return fault;
    for (const qx3d::MeshPrimitive& p : model.primitives) {
        // With 3 vertices the indices 0 to 2 pass and 3 is a fault. A primitive without indices
        // has nothing to test.
        for (uint32_t index : p.indices) {
            if (index >= p.vertices.size()) {
                return "index " + std::to_string(index) + " of " + std::to_string(p.vertices.size()) + " vertices";
            }
        }
        // -1 is let through as "no material". The list size is cast to a signed type because an
        // unsigned comparison would turn -1 into a huge number and refuse it.
        if (p.material < -1 || p.material >= static_cast<int64_t>(model.materials.size())) {
            return "material " + std::to_string(p.material);
        }
    }
    for (const qx3d::MeshMaterial& m : model.materials) {
        if (m.texture < -1 || m.texture >= static_cast<int64_t>(model.textures.size())) {
            return "texture " + std::to_string(m.texture);
        }
    }
    // Skins, clips and expressions name only nodes, targets and values that exist.
    const auto node_ok = [&](int32_t n) { return n >= 0 && static_cast<size_t>(n) < model.nodes.size(); };
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        const qx3d::SceneNode& node = model.nodes[n];
        // A parent must have a smaller index than its child, and a negative one marks a node
        // without a parent. This rules out cycles and lets one forward pass reach each parent
        // before its children.
        if (node.parent >= static_cast<int32_t>(n)) return "node " + std::to_string(n) + " after its parent";
        if (node.weights_count > 0 &&
            static_cast<size_t>(node.weights_offset + node.weights_count) > model.rest_weights.size()) {
            return "node " + std::to_string(n) + " weights beyond the list";
        }
    }
    for (const qx3d::Skin& skin : model.skins) {
        // The size limits come with a pairing rule: one inverse bind entry for each joint, at the
        // same position.
        if (skin.joints.empty() || skin.joints.size() > qx3d::kMaxJoints ||
            skin.inverse_bind.size() != skin.joints.size()) {
            return "skin of " + std::to_string(skin.joints.size()) + " joints";
        }
        for (int32_t joint : skin.joints)
            if (!node_ok(joint)) return "joint " + std::to_string(joint);
    }
    // The order inside this second pass matters: the node and the upper skin bound are tested
    // first because the vertex and morph tests below index nodes and skins with them.
    for (const qx3d::MeshPrimitive& p : model.primitives) {
        if (!node_ok(p.node)) return "primitive node " + std::to_string(p.node);
        if (p.skin >= static_cast<int32_t>(model.skins.size())) return "primitive skin " + std::to_string(p.skin);
        for (const qx3d::MeshVertex& v : p.vertices) {
            // A negative skin ends the loop at once, so unskinned vertices are not examined. A
            // slot with zero weight may hold any joint number: for a skin of 2 joints, joint 9 at
            // weight 0 passes, while joint 2 at weight 0.5 is a fault.
            for (int k = 0; k < 4 && p.skin >= 0; ++k) {
                if (v.weights[k] > 0 && v.joints[k] >= model.skins[static_cast<size_t>(p.skin)].joints.size()) {
                    return "vertex joint " + Number(v.joints[k]);
                }
            }
        }
        // Positions are three values per vertex per target, so 2 targets on 100 vertices need
        // exactly 600. The node must also carry one weight for each target.
        if (p.target_count > 0 &&
            (p.target_positions.size() != static_cast<size_t>(p.target_count) * p.vertices.size() * 3 ||
             model.nodes[static_cast<size_t>(p.node)].weights_count != p.target_count)) {
            return "morph targets of " + std::to_string(p.target_count);
        }
    }
    for (const qx3d::AnimationClip& clip : model.clips) {
        for (const qx3d::AnimationChannel& c : clip.channels) {
            // The sampler index is proved here before the next statement uses it.
            if (!node_ok(c.node) || c.sampler < 0 || static_cast<size_t>(c.sampler) >= clip.samplers.size()) {
                return "channel on node " + std::to_string(c.node);
            }
            const qx3d::AnimationSampler& s = clip.samplers[static_cast<size_t>(c.sampler)];
            // glTF cubic splines store an in-tangent, a value and an out-tangent for each key.
            // With 4 keys of 3 components that makes 36 values, against 12 for the other modes.
            const size_t keys = s.times.size() * (s.interpolation == qx3d::Interpolation::kCubicSpline ? 3 : 1);
            if (s.times.empty() || s.values.size() != keys * static_cast<size_t>(s.components)) {
                return "sampler of " + std::to_string(s.times.size()) + " keys";
            }
        }
    }
    for (const qx3d::Expression& e : model.expressions) {
        // A target is counted against the weights of its own node: with 3 weights, 0 to 2 are
        // valid. The node test comes first because the weight count is read through it.
        for (const qx3d::MorphBind& b : e.binds) {
            if (!node_ok(b.node) || b.target < 0 ||
                b.target >= model.nodes[static_cast<size_t>(b.node)].weights_count) {
                return "expression " + e.name + " bind";
            }
        }
    }
    for (const auto& bone : model.humanoid)
        if (!node_ok(bone.second)) return "bone " + bone.first;
    for (const qx3d::MeshTexture& t : model.textures) {
        // Four bytes per pixel, so 2x3 needs exactly 24. The sides are proved positive before the
        // cast, and casting the width first makes the whole product size_t.
        if (t.width <= 0 || t.height <= 0 || t.rgba.size() != static_cast<std::size_t>(t.width) * t.height * 4) {
            return "texture " + std::to_string(t.width) + "x" + std::to_string(t.height) + " with " +
                   std::to_string(t.rgba.size()) + " bytes";
        }
    }
    return "";
}

#if QX3D_WITH_TRACKING
std::string CheckLandmarkModelBytes(const std::string& bytes) {
    qx3d::LandmarkModel model;
    std::string why;
    const int32_t result =
        qx3d::ParseLandmarkModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &model, &why);
    std::string fault = RefusalFault(result, why, {qx3d::kOk, qx3d::kErrGltf});
    if (!fault.empty() || result != qx3d::kOk) return fault;
    for (float v : model.mean_shape) {
        if (!std::isfinite(v)) return "a mean point not finite";
    }
    if (model.cascades.empty()) return "no cascade";
    for (const auto& cascade : model.cascades) {
        // The anchor count defines how many features a cascade has; the two offset lists run
        // parallel to it.
        const size_t features = cascade.anchor.size();
        if (cascade.delta_x.size() != features || cascade.delta_y.size() != features)
            return "feature offsets not matching the anchors";
        if (features > model.max_features) return "more features than max_features";
        for (uint32_t anchor : cascade.anchor) {
            if (anchor >= static_cast<uint32_t>(qx3d::kLandmarkCount)) return "an anchor out of range";
        }
        // The trees of a cascade lie end to end in flat lists. A binary tree with S splits has S +
        // 1 leaves, each holding an x and a y for every landmark: 10 trees of 15 splits need 150
        // splits and 16 * 10 * 2 = 320 leaf values per landmark.
        const size_t splits = static_cast<size_t>(cascade.splits_per_tree);
        if (cascade.tree_count <= 0 || cascade.splits.size() != splits * static_cast<size_t>(cascade.tree_count))
            return "splits not matching the trees";
        if (cascade.leaves.size() != (splits + 1) * static_cast<size_t>(cascade.tree_count) * 2 * qx3d::kLandmarkCount)
            return "leaves not matching the trees";
        // Both indices of a split name features of its own cascade, so they are held to that
        // cascade's count and not to max_features.
        for (const auto& split : cascade.splits) {
            if (split.idx1 >= features || split.idx2 >= features) return "a split on a feature not there";
        }
    }
    // A fit on a small frame, from a box in it and one half outside.
    std::vector<uint8_t> frame(48 * 40 * 3);
    // The bytes wrap modulo 256 (i = 7 gives 259, stored as 3), which makes an uneven picture that
    // is the same on every run, so a failing input can be replayed.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37);
    qx3d::FrameShape shape;
    shape.width = 48;
    shape.height = 40;
    shape.channels = 3;
    // The model is moved away here, so every check that reads it has to stay above this line.
    auto shared = std::make_shared<const qx3d::LandmarkModel>(std::move(model));
    qx3d::LandmarkFitter fitter(shared);
    for (const qx3d::FaceBox& box : {qx3d::FaceBox{24, 20, 30, 30, 0.2f}, qx3d::FaceBox{46, 2, 40, 40, -1.0f}}) {
        qx3d::LandmarkSet points;
        // What is checked is the walk (the sanitizers see a read outside);
        // the tracker itself refuses landmarks that are not finite.
        fitter.Fit(frame.data(), shape, box, &points);
    }
    return "";
}
#endif

}  // namespace qx_fuzz
