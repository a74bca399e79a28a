// A model as the drawing backend consumes it: triangles (or other primitive
// modes) with positions, normals, texture coordinates and vertex colours,
// already moved into model space by their node transforms, plus materials,
// decoded textures, the bounding box and the named nodes pendants attach to.
#ifndef QX3D_SCENE_MODEL_H
#define QX3D_SCENE_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/bounds.h"
#include "core/math3d.h"

namespace qx3d {

struct MeshVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float color[4];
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

struct MeshPrimitive {
    int32_t mode = kModeTriangles;
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;  // empty: draw the vertices in order
    int32_t material = -1;          // index into Model::materials, -1: default
    bool has_normals = false;       // without normals the primitive is drawn unlit
    Bounds bounds;                  // of the vertices, model space
};

struct MeshMaterial {
    float base_color[4] = {1, 1, 1, 1};
    int32_t texture = -1;  // index into Model::textures
    bool blend = false;    // alphaMode BLEND
    bool double_sided = false;
};

struct MeshTexture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

struct Model {
    std::vector<MeshPrimitive> primitives;
    std::vector<MeshMaterial> materials;
    std::vector<MeshTexture> textures;
    Bounds bounds;                             // model space, all primitives
    std::map<std::string, Mat4> named_nodes;  // node name -> node-to-model transform
};

}  // namespace qx3d

#endif
