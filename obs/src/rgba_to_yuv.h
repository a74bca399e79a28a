// The way back after the render for the YUV formats cameras send: rows of
// RGBA pixels into rows of NV12, I420 or YUY2 planes, by any colour matrix
// (yuv_matrix.h). Chroma is the mean of the pixels a sample covers (2x2 for
// 4:2:0, a pair for 4:2:2). Two kernels of the same integer arithmetic, so
// their bytes agree: AVX2, chosen at run time where the processor has it,
// and a scalar one for the others (the packages run on any x86-64).
#pragma once

#include <cstddef>
#include <cstdint>

#include "yuv_matrix.h"

namespace qxavatar_obs {

// Two frame rows (rgba1 the same as rgba0 and y1 null for a frame's last
// row of an odd height) into their luma rows and one row of chroma: NV12's
// interleaved UV, or I420's U and V.
using Nv12RowsKernel = void (*)(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t width,
                                const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* uv);
using I420RowsKernel = void (*)(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t width,
                                const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* u,
                                uint8_t* v);
// One frame row into one YUY2 row (Y0 U Y1 V per pair of pixels).
using Yuy2RowKernel = void (*)(const uint8_t* rgba, uint32_t width, const YuvCoefficients& c,
                               uint8_t* yuy2);

// The copy the way in keeps of a few rows it wrote, still in the cache.
// glibc's memcpy copies a block of this size with rep movsb, which ran four
// times slower than a loop of AVX2 loads and stores on the AMD EPYC of
// BENCHMARKS.md while the filter's two buffers started at different
// offsets into a cache line (now they start at the same, and it is as fast).
using CopyKernel = void (*)(uint8_t* to, const uint8_t* from, size_t bytes);

struct RgbaToYuvKernels {
    const char* name;  // "avx2" or "scalar"
    Nv12RowsKernel nv12;
    I420RowsKernel i420;
    Yuy2RowKernel yuy2;
    CopyKernel copy;
};

// The fastest kernels this processor runs.
const RgbaToYuvKernels& best_rgba_to_yuv_kernels();
// The scalar kernels, which every processor runs (and the tests compare).
const RgbaToYuvKernels& scalar_rgba_to_yuv_kernels();

}  // namespace qxavatar_obs
