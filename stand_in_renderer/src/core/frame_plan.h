// Where the avatar stands in a frame: the camera, the avatar's transform for
// a frame number (placement, orientation, idle motion) and the rectangle of
// pixels it can cover, which is all that gets drawn and read back.
//
// Camera space: the camera looks down -z from (0, 0, D); at z = 0 the frame
// spans y in [-1, 1] and x in [-aspect, aspect]. The avatar's bounding box is
// centred on its anchor and scaled so that the larger of its height and
// width is `scale` of the frame height.
#ifndef QX3D_CORE_FRAME_PLAN_H
#define QX3D_CORE_FRAME_PLAN_H

#include <cstdint>
#include <vector>

#include "core/avatar_config.h"
#include "core/bounds.h"
#include "core/frame.h"
#include "core/math3d.h"

namespace qx3d {

// Model space -> camera space for the avatar at frame `frame_index`
// (`animate` false: the idle motion is held at its rest pose).
Mat4 AvatarTransform(const AvatarConfig& config, const Bounds& avatar_bounds, float aspect, uint64_t frame_index,
                     bool animate);

// The idle motion alone at frame `frame_index`, about the avatar's anchor,
// its amplitude taken `share` times (1: as configured).
Mat4 IdleMotionTransform(const AvatarConfig& config, uint64_t frame_index, bool animate, float share);

// Where the camera sits in camera space.
Vec3 CameraPosition();

// Camera space -> clip space for a frame of this aspect ratio, the view
// included.
Mat4 FrameProjection(float aspect);

// The pixels that `bounds` (in model space, under `model_to_clip`) can cover,
// widened by a pixel for antialiasing and clipped to the frame; the whole
// frame when part of the box lies behind the camera, empty when all of it
// is outside.
PixelRect ProjectedRegion(const Bounds& bounds, const Mat4& model_to_clip, const FrameShape& shape);

// The smallest rectangle holding the projections of all `parts`; the whole
// frame when there are none (nothing known about the model's extent).
PixelRect ProjectedRegion(const std::vector<Bounds>& parts, const Mat4& model_to_clip, const FrameShape& shape);

// A clip-space transform that maps the rectangle `region` of the full frame
// to the whole viewport, so that drawing into a region-sized framebuffer
// yields exactly those pixels of the full-frame image.
Mat4 RegionCrop(const PixelRect& region, const FrameShape& shape);

}  // namespace qx3d

#endif
