// The sample avatar as the renderer benchmarks draw it: a scratch folder
// in the system's temporary folder holding the sample's config.ini with the avatar scaled so that
// its region is about a quarter of a 16:9 frame, the create block that
// points at it, the hat, and the frame the avatar is drawn into.
#ifndef QX3D_BENCH_AVATAR_H
#define QX3D_BENCH_AVATAR_H

#include <cstdint>
#include <string>
#include <vector>

#include "qx_avatar3d.h"

namespace qx3d_bench {

// The avatar's height as a share of the frame height.
extern const char* const kAvatarScale;

struct AvatarDirs {
    std::string model, mesh;  // empty: the variant could not be written
};

// The scratch folder, made at the first call ("" when it could not be made);
// RemoveScratchDir deletes it with everything the benchmark wrote into it.
const std::string& ScratchDir();
void RemoveScratchDir();

// The sample's config.ini into `dir`, its avatar's scale and mesh file
// replaced where given (non-empty).
bool WriteConfig(const std::string& dir, const std::string& scale, const std::string& mesh_file);

// ScratchDir()/animated: the sample's config.ini with the avatar scaled by
// kAvatarScale; the mesh stays in the committed samples/mesh. Written once.
const AvatarDirs& AnimatedAvatar();

// ScratchDir()/hat_on_node: the sample's hat worn on the avatar's node
// "head_top", the way renderers from before pendants took humanoid bones
// read too, so that a baseline build draws the same picture. Written once;
// "" when it could not be.
const std::string& HatOnItsNode();

// The sample's path below samples/, e.g. "pendants/hat".
std::string SamplePath(const std::string& relative);

AvatarCreateParam CreateParam(const AvatarDirs& dirs, uint64_t options);

// A frame of width x height x channels bytes with a fixed pattern in it.
std::vector<uint8_t> Frame(int width, int height, int channels);

}  // namespace qx3d_bench

#endif
