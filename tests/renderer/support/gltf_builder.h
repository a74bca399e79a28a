// Small glTF files made in a test, written with TinyGLTF (buffers embedded
// as data URIs): accessors from plain arrays, nodes, meshes, skins and
// animations added to `model` directly.
#ifndef QX3D_TEST_GLTF_BUILDER_H
#define QX3D_TEST_GLTF_BUILDER_H

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx3d_test {

class GltfBuilder {
public:
    GltfBuilder();

    // An accessor of floats, `type` a TINYGLTF_TYPE_* (SCALAR, VEC3, MAT4...),
    // with min and max when `bounds` (POSITION and animation inputs need them).
    int Floats(const std::vector<float>& values, int type, bool bounds = false);
    // An accessor of unsigned shorts (joint indices), VEC4.
    int Joints(const std::vector<uint16_t>& values);

    // A node carrying one triangle-list primitive with these POSITION values
    // (and, when not empty, JOINTS_0 and WEIGHTS_0); returns the node.
    int TriangleNode(const std::vector<float>& positions, const std::vector<uint16_t>& joints = {},
                     const std::vector<float>& weights = {});

    // A node, optionally translated; returns its index.
    int Node(const std::string& name, float tx = 0, float ty = 0, float tz = 0);

    // A channel of animation `clip` (made when it is the next one) moving
    // `node`'s `path` ("translation", "rotation", "scale") through these
    // keyframes.
    void Channel(size_t clip, int node, const std::string& path, const std::vector<float>& times,
                 const std::vector<float>& values, const std::string& interpolation = "LINEAR");

    void Write(const std::string& path);

    tinygltf::Model model;

private:
    int Bytes(const void* data, size_t size);
};

// A two-joint leg, the skinning case worked out by hand: the hip joint at
// (0, 1, 0), the knee joint 1 above it and turned 90 degrees about z, both
// bound while the leg stood straight (inverse bind matrices undoing (0, 1, 0)
// and (0, 2, 0)). One triangle: a vertex on the hip, one weighted 3:3
// (normalised to half and half) between the joints, one on the knee, wound
// counter-clockwise as posed, facing the camera (the material is the
// default, single-sided one, whose back faces are not drawn); its node's own
// translation (5, 5, 5) must not move it. Posed, the vertices stand at
// kLegPosed. `skinned` false gives the same triangle unskinned, its
// vertices written where the skinned ones are posed.
GltfBuilder TwoJointLeg(bool skinned);
// The leg with a clip "kick" of two seconds: the knee swings from straight
// to folded and back, the hip moves up and down.
GltfBuilder KickingLeg();

// A triangle (0,0,0) (1,0,0) (0,1,0) with nine morph targets: target t lifts
// the second vertex by (0, kTargetLift[t], 0). The mesh's default weights
// are zero; the node's own weights are kTargetWeight (t = 8 the smallest,
// 0.05, with the largest lift), and with `animated` a clip "morph" takes
// them from zero at 0 s to those at 1 s. With 8 targets blended at most, the
// second vertex stands at (1, kMorphedLift, 0), target 8 left out.
GltfBuilder MorphingTriangle(bool animated);
constexpr float kTargetLift[9] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 3.0f};
constexpr float kTargetWeight[9] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.05f};
constexpr float kMorphedLift = 0.44f;  // 0.1 * (0.9 + 0.8 + ... + 0.2)
// The triangle drawn unmorphed, its second vertex lifted by `lift`. Both
// carry a zero-area triangle up to (1, 5, 0) as well, so that they are
// placed alike in the frame.
GltfBuilder LiftedTriangle(float lift);
constexpr float kLegPosed[9] = {0, 1, 0, -0.25f, 2.25f, 0, -1, 2, 0};

}  // namespace qx3d_test

#endif
