// How a handle's edges are antialiased: the create options' choice, and the
// environment's for the default method. The backend draws with what it is
// handed and reads no settings of its own.
//
// The default is the cheapest method whose edges come as close to a
// 16-samples-per-pixel drawing as 4x multisampling's (within 10%, on every
// frame of tests/renderer/antialiasing_quality_test.cpp): the silhouette
// pass, which draws the frame single-sampled and then blends only the
// pixels that the meshes' silhouette edges cross, by how much of each the
// edge leaves to the other side. On a software rasteriser it costs a
// fraction of multisampling, whose cost is rasterising and depth-testing
// every pixel four times.
//
// Create option bit 1 turns antialiasing off; bit 3 asks for multisampling
// whatever the default. Otherwise the environment of the process, read when
// a handle is created (in the render worker, which inherits it, for a
// handle drawn there): QX3D_EDGE_SMOOTHING=1 chooses the older
// edge-smoothing pass (cheap too, but further from the truth on curves),
// QX3D_ANTIALIASING=silhouette the silhouette pass by name.
#ifndef QX3D_CORE_ANTIALIASING_H
#define QX3D_CORE_ANTIALIASING_H

#include "core/create_options.h"

namespace qx3d {

enum class Antialiasing { kNone, kMultisample, kEdgeSmoothing, kSilhouette };

// The method for a handle created with `options`, in the environment of now.
Antialiasing ChooseAntialiasing(const CreateOptions& options);

}  // namespace qx3d

#endif
