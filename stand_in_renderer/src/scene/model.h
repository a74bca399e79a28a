// A glTF scene as the renderer holds it, the same in every build: the node
// tree (parents before children), the primitives (positions, normals,
// texture coordinates and vertex colours in the space of the node that
// carries them), materials, decoded textures and the bounding box of the rest
// pose. A backend uploads it once and draws it in a pose (scene/pose.h).
#ifndef QX3D_SCENE_MODEL_H
#define QX3D_SCENE_MODEL_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bounds.h"
#include "core/math3d.h"
#include "scene/spring_bone_model.h"

namespace qx3d {

struct MeshVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float color[4];
    float joints[4];   // indices into the primitive's skin's joints (whole numbers)
    float weights[4];  // summing to 1 on a skinned primitive, 0 elsewhere
};

// At most this many joints per skin: the joint matrices of one skin fill a
// 16 KiB uniform block, the least OpenGL ES 3 guarantees.
constexpr size_t kMaxJoints = 256;

// A glTF skin: the nodes that move a skinned primitive's vertices and, for
// each, the inverse of its bind transform.
struct Skin {
    std::string name;
    std::vector<int32_t> joints;     // indices into Model::nodes
    std::vector<Mat4> inverse_bind;  // one per joint
};

// Primitive modes share glTF's numbering, which is also OpenGL's.
enum PrimitiveMode : int32_t {
    kModePoints = 0,
    kModeLines = 1,
    kModeLineLoop = 2,
    kModeLineStrip = 3,
    kModeTriangles = 4,
    kModeTriangleStrip = 5,
    kModeTriangleFan = 6,
};

struct SceneNode {
    std::string name;
    int32_t parent = -1;            // index into Model::nodes, -1: a root of the scene
    Mat4 local = Mat4::Identity();  // rest transform, node space -> parent space
    // The same as translation, rotation (a unit quaternion x, y, z, w) and
    // scale, which animation channels replace one by one. A node given by a
    // matrix has none: glTF does not animate such nodes.
    bool has_trs = true;
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
    // The morph target weights of the node's mesh: Model::rest_weights
    // [weights_offset, + weights_count), -1 and 0 without targets.
    int32_t weights_offset = -1;
    int32_t weights_count = 0;
};

// At most this many morph targets are blended per primitive per frame, those
// of the largest weights, as real-time engines do.
constexpr int32_t kMaxBlendedTargets = 8;
// A primitive's targets times its vertices times 2 (position and normal
// deltas) fit one float texture of 2048 x 2048 texels.
constexpr size_t kMorphTexelsPerRow = 2048;
constexpr size_t kMaxMorphTexels = kMorphTexelsPerRow * 2048;

enum class Interpolation { kLinear, kStep, kCubicSpline };
enum class AnimatedPath { kTranslation, kRotation, kScale, kWeights };

// Keyframes: increasing times, and per time `components` values (three
// times as many for CUBICSPLINE: in-tangent, value, out-tangent).
struct AnimationSampler {
    Interpolation interpolation = Interpolation::kLinear;
    int32_t components = 3;
    std::vector<float> times;
    std::vector<float> values;
};

struct AnimationChannel {
    int32_t sampler = 0;  // index into the clip's samplers
    int32_t node = 0;     // index into Model::nodes
    AnimatedPath path = AnimatedPath::kTranslation;
};

// One of the file's animations, played looped from time 0 to `duration`.
struct AnimationClip {
    std::string name;
    std::vector<AnimationSampler> samplers;
    std::vector<AnimationChannel> channels;
    float duration = 0.0f;  // the last keyframe time, seconds
};

struct MeshPrimitive {
    int32_t node = 0;   // the node whose space the vertices are in (unskinned)
    int32_t skin = -1;  // index into Model::skins; skinned vertices are in model space
                        // through their joints, and the node's transform is not used
    int32_t mode = kModeTriangles;
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;  // empty: draw the vertices in order
    int32_t material = -1;          // index into Model::materials, -1: default
    bool has_normals = false;       // without normals the primitive is drawn unlit
    // Morph targets: position and normal deltas, target by target, vertex by
    // vertex (x, y, z); the normals' zero where a target has none. Weighted
    // by the node's weights in the pose.
    int32_t target_count = 0;
    std::vector<float> target_positions;
    std::vector<float> target_normals;
    Bounds bounds;       // of the vertices, node space
    Bounds rest_bounds;  // of the vertices, model space in the rest pose
};

struct MeshMaterial {
    float base_color[4] = {1, 1, 1, 1};
    int32_t texture = -1;        // index into Model::textures
    bool blend = false;          // alphaMode BLEND
    float alpha_cutoff = -1.0f;  // alphaMode MASK: fragments below it are not drawn; -1 otherwise
    bool double_sided = false;
    bool unlit = false;  // KHR_materials_unlit, or a VRM 0.x unlit shader: drawn by its colour alone
};

struct MeshTexture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

// A VRM expression (blink, aa, happy, ...): morph target weights it sets at
// its full strength.
struct MorphBind {
    int32_t node = 0;    // index into Model::nodes (a node with that mesh's weights)
    int32_t target = 0;  // the morph target
    float weight = 1.0f;
};
struct Expression {
    std::string name;  // VRM 1.0's names; VRM 0.x presets are renamed to them
    std::vector<MorphBind> binds;
};

enum class VrmVersion { kNone, k0x, k1 };

struct Model {
    std::vector<MeshPrimitive> primitives;
    std::vector<MeshMaterial> materials;
    std::vector<MeshTexture> textures;
    std::vector<SceneNode> nodes;  // in the order of a walk from the scene's roots
    std::vector<Skin> skins;
    std::vector<AnimationClip> clips;
    std::vector<float> rest_weights;  // the nodes' morph weights (node's, else the mesh's, else 0)
    // From a VRM file's extension: the humanoid bones (VRM 1.0 names: hips,
    // head, leftUpperArm, ...) and the expressions.
    VrmVersion vrm = VrmVersion::kNone;
    std::vector<std::pair<std::string, int32_t>> humanoid;  // bone name -> index into nodes
    std::vector<Expression> expressions;
    SpringBones springs;  // the VRM file's swaying chains and their colliders
    Bounds bounds;        // model space, all primitives in the rest pose, targets unblended
};

// The first node of that name (in walk order), else the humanoid bone of
// that name, -1 when there is neither.
int32_t FindNode(const Model& model, const std::string& name);

// For each node, one past the last node of its subtree: nodes are in walk
// order, so a node's subtree is the run [node, end).
std::vector<int32_t> SubtreeEnds(const Model& model);

}  // namespace qx3d

#endif
