// Loads and initialises the EGL driver before the worker is asked for a
// handle. Starting Mesa's software rasteriser (loading the driver and LLVM,
// creating its screen and rasteriser threads) is most of what a new worker
// costs, about 30 ms; done while the worker waits, a handle created in it
// only pays for its own context and files.
#ifndef QX3D_WORKER_DRIVER_WARM_UP_H
#define QX3D_WORKER_DRIVER_WARM_UP_H

namespace qx3d {

// Initialises the display the drawing code takes later (the same one: EGL
// hands out one display per platform, and initialising it again costs
// nothing). A failure is left for the handle's create to find and report.
void WarmUpDriver();

}  // namespace qx3d

#endif
