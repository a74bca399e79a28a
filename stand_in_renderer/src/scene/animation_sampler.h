// A glTF animation sampler read at one time: LINEAR (rotations by
// normalised spherical interpolation on the shorter arc), STEP and
// CUBICSPLINE (Hermite curves through the values with the file's in- and
// out-tangents scaled by the keyframe interval). Before the first keyframe
// the first value holds, after the last the last.
#ifndef QX3D_SCENE_ANIMATION_SAMPLER_H
#define QX3D_SCENE_ANIMATION_SAMPLER_H

#include "scene/model.h"

namespace qx3d {

// Writes sampler.components values to `out`. `rotation`: the values are unit
// quaternions (x, y, z, w), interpolated as rotations and normalised.
void SampleAt(const AnimationSampler& sampler, bool rotation, float time, float* out);

}  // namespace qx3d

#endif
