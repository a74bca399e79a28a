// The avatars of the spring bone tests: a head with a chain of hair, as a
// VRM 1.0 or a VRM 0.x file, its spring and collider set by the test.
#ifndef QX3D_TEST_SPRING_AVATAR_H
#define QX3D_TEST_SPRING_AVATAR_H

#include "gltf_builder.h"

namespace qx3d_test {

constexpr float kLink = 0.1f;  // each hair link's length

// What a test's spring is made of.
struct Spring {
    float stiffness = 0.0f;
    float gravity = 0.0f;
    float drag = 0.4f;
    float hit_radius = 0.02f;
    bool center = false;  // the head as its centre
    // A collider on the head (none when radius is 0): a sphere at offset, or
    // a capsule from offset to tail.
    float collider_radius = 0.0f;
    float offset[3] = {0, 0, 0};
    bool capsule = false;
    float tail[3] = {0, 0, 0};
};

// A head at (0, 1, 0) with a chain of three links of hair straight out
// along +x (hair0 at the head, hair1 and hair2 each kLink on), and a triangle
// so that there is something to draw. Node indices: 0 the root, 1 the head,
// 2..4 the hair, 5 the triangle.
GltfBuilder HairyHead();

// The head as a VRM 1.0 avatar with the hair on one spring.
GltfBuilder Vrm1(const Spring& s);

// The head as a VRM 0.x avatar: one bone group rooted at hair0 (its chain
// ends in a tail 7 cm beyond hair2), a sphere collider group on the head.
// `offset` is written in the exporting tool's axes (z reversed).
GltfBuilder Vrm0(const Spring& s);

}  // namespace qx3d_test

#endif
