// Writes the sample avatar and its two pendants as binary glTF 2.0:
//   <samples>/mesh/sample_avatar.glb          head, eyes, mouth, body, arms, hands, feet
//   <samples>/pendants/hat/hat.glb            a top hat
//   <samples>/pendants/glasses/glasses.glb    round glasses with tinted lenses
// The avatar stands on y = 0, faces +z and is about 1.76 units tall. Two
// empty nodes mark where pendants go: "head_top" and "face".
#include <cmath>
#include <cstdio>
#include <string>

#include "glb_writer.h"
#include "shapes.h"

using sample_avatar::GlbWriter;
using sample_avatar::MeshData;
using sample_avatar::NodeSpec;

namespace {

std::array<float, 4> AboutZ(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return {0.0f, 0.0f, std::sin(half), std::cos(half)};
}

std::array<float, 4> AboutX(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return {std::sin(half), 0.0f, 0.0f, std::cos(half)};
}

MeshData Moved(const MeshData& m, float dx, float dy, float dz) {
    MeshData out;
    out.Append(m, dx, dy, dz);
    return out;
}

GlbWriter Avatar() {
    GlbWriter w;
    const int skin = w.AddMaterial("skin", {0.98f, 0.80f, 0.66f, 1.0f});
    const int shirt = w.AddMaterial("shirt", {0.20f, 0.55f, 0.78f, 1.0f});
    const int sleeve = w.AddMaterial("sleeve", {0.16f, 0.45f, 0.66f, 1.0f});
    const int dark = w.AddMaterial("eye", {0.06f, 0.06f, 0.10f, 1.0f});
    const int lips = w.AddMaterial("mouth", {0.80f, 0.28f, 0.30f, 1.0f});
    const int shoe = w.AddMaterial("shoe", {0.22f, 0.16f, 0.12f, 1.0f});

    const int body_mesh = w.AddMesh("body", sample_avatar::Ellipsoid(0.36f, 0.50f, 0.27f, 24, 16), shirt);
    const int head_mesh = w.AddMesh("head", sample_avatar::Ellipsoid(0.34f, 0.34f, 0.33f, 24, 16), skin);
    const int eye_mesh = w.AddMesh("eye", sample_avatar::Ellipsoid(0.05f, 0.07f, 0.035f, 12, 8), dark);
    const int mouth_mesh = w.AddMesh("mouth", sample_avatar::Ellipsoid(0.08f, 0.022f, 0.03f, 12, 6), lips);
    // Arms hang from the shoulder: the mesh reaches down from the node's origin.
    const int arm_mesh = w.AddMesh("arm", Moved(sample_avatar::Ellipsoid(0.1f, 0.34f, 0.1f, 16, 10), 0, -0.3f, 0), sleeve);
    const int hand_mesh = w.AddMesh("hand", sample_avatar::Ellipsoid(0.09f, 0.09f, 0.09f, 12, 8), skin);
    const int foot_mesh = w.AddMesh("foot", sample_avatar::Ellipsoid(0.13f, 0.09f, 0.18f, 16, 8), shoe);

    const int root = w.AddNode({"avatar", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int body = w.AddNode({"body", body_mesh, {0, 0.62f, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int head = w.AddNode({"head", head_mesh, {0, 1.42f, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int eye_l = w.AddNode({"eye_l", eye_mesh, {0.12f, 0.05f, 0.295f}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int eye_r = w.AddNode({"eye_r", eye_mesh, {-0.12f, 0.05f, 0.295f}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int mouth = w.AddNode({"mouth", mouth_mesh, {0, -0.13f, 0.30f}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int head_top = w.AddNode({"head_top", -1, {0, 0.30f, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int face = w.AddNode({"face", -1, {0, 0.05f, 0.33f}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int arm_l = w.AddNode({"arm_l", arm_mesh, {0.40f, 0.92f, 0}, AboutZ(28), {1, 1, 1}, {}});
    const int arm_r = w.AddNode({"arm_r", arm_mesh, {-0.40f, 0.92f, 0}, AboutZ(-28), {1, 1, 1}, {}});
    const int hand_l = w.AddNode({"hand_l", hand_mesh, {0, -0.66f, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int hand_r = w.AddNode({"hand_r", hand_mesh, {0, -0.66f, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int foot_l = w.AddNode({"foot_l", foot_mesh, {0.16f, 0.09f, 0.05f}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int foot_r = w.AddNode({"foot_r", foot_mesh, {-0.16f, 0.09f, 0.05f}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    for (int child : {eye_l, eye_r, mouth, head_top, face}) w.AddChild(head, child);
    w.AddChild(arm_l, hand_l);
    w.AddChild(arm_r, hand_r);
    for (int child : {body, head, arm_l, arm_r, foot_l, foot_r}) w.AddChild(root, child);
    w.SetSceneRoots({root});
    return w;
}

// A top hat whose brim sits on y = 0.
GlbWriter Hat() {
    GlbWriter w;
    const int felt = w.AddMaterial("felt", {0.12f, 0.10f, 0.14f, 1.0f});
    const int band = w.AddMaterial("band", {0.75f, 0.15f, 0.18f, 1.0f});
    MeshData body = sample_avatar::Cylinder(0.38f, 0.025f, 32);
    body.Append(sample_avatar::Cylinder(0.22f, 0.30f, 32));
    const int body_mesh = w.AddMesh("hat", body, felt);
    const int band_mesh = w.AddMesh("band", Moved(sample_avatar::Cylinder(0.226f, 0.06f, 32), 0, 0.03f, 0), band);
    const int root = w.AddNode({"hat", body_mesh, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int ribbon = w.AddNode({"band", band_mesh, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    w.AddChild(root, ribbon);
    w.SetSceneRoots({root});
    return w;
}

// Round glasses centred on the origin, lenses facing +z, temples reaching
// back along -z.
GlbWriter Glasses() {
    GlbWriter w;
    const int frame = w.AddMaterial("frame", {0.10f, 0.10f, 0.10f, 1.0f});
    const int glass = w.AddMaterial("lens", {0.55f, 0.75f, 1.0f, 0.35f}, true);
    MeshData rims = Moved(sample_avatar::Torus(0.085f, 0.013f, 32, 8), 0.12f, 0, 0);
    rims.Append(sample_avatar::Torus(0.085f, 0.013f, 32, 8), -0.12f, 0, 0);
    rims.Append(sample_avatar::Box(-0.036f, -0.008f, -0.008f, 0.036f, 0.008f, 0.008f));
    rims.Append(sample_avatar::Box(0.2f, -0.007f, -0.36f, 0.216f, 0.007f, 0.0f));
    rims.Append(sample_avatar::Box(-0.216f, -0.007f, -0.36f, -0.2f, 0.007f, 0.0f));
    const int frame_mesh = w.AddMesh("frame", rims, frame);
    const int lens_mesh = w.AddMesh("lens", Moved(sample_avatar::Cylinder(0.08f, 0.004f, 32), 0, -0.002f, 0), glass);
    const int root = w.AddNode({"glasses", frame_mesh, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int lens_l = w.AddNode({"lens_l", lens_mesh, {0.12f, 0, 0}, AboutX(90), {1, 1, 1}, {}});
    const int lens_r = w.AddNode({"lens_r", lens_mesh, {-0.12f, 0, 0}, AboutX(90), {1, 1, 1}, {}});
    w.AddChild(root, lens_l);
    w.AddChild(root, lens_r);
    w.SetSceneRoots({root});
    return w;
}

bool Write(const std::string& path, const GlbWriter& writer) {
    const std::vector<uint8_t> bytes = writer.Build();
    if (bytes.empty()) {
        std::fprintf(stderr, "sample_avatar: TinyGLTF could not write %s\n", path.c_str());
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "sample_avatar: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <samples-dir>  (its mesh/ and pendants/*/ folders must exist)\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const bool ok = Write(root + "/mesh/sample_avatar.glb", Avatar()) &&
                    Write(root + "/pendants/hat/hat.glb", Hat()) &&
                    Write(root + "/pendants/glasses/glasses.glb", Glasses());
    return ok ? 0 : 1;
}
