// A renderer test fixture for models the test builds (gltf_builder.h):
// writes the file into a model directory of its own and draws it.
#ifndef QX3D_TEST_GLTF_MODEL_TEST_H
#define QX3D_TEST_GLTF_MODEL_TEST_H

#include <cstdint>
#include <string>
#include <vector>

#include "gltf_builder.h"
#include "renderer_fixture.h"

namespace qx3d_test {

class GltfModelTest : public RendererTest {
protected:
    // Frame `frame` (0: the first) at `width` x `height`, RGB, of a model
    // directory `name` holding the builder's file (the idle motion off);
    // empty when no handle could be made.
    std::vector<uint8_t> DrawBuilt(GltfBuilder builder, const std::string& name, int width, int height, int frame = 0);
};

}  // namespace qx3d_test

#endif
