// The way in for the 4:2:0 formats cameras send most: a row of NV12 or
// I420 planes into a row of RGBA pixels, by any colour matrix
// (yuv_matrix.h), each pixel by the chroma sample it lies in. The row goes
// to the frame record and, while its pixels are still in registers, to the
// copy the filter keeps of it. Two kernels of the same integer arithmetic,
// so their bytes agree: AVX2, chosen at run time where the processor has
// it, and a scalar one for the others.
#pragma once

#include <cstdint>

#include "yuv_matrix.h"

namespace qxavatar_obs {

// y: the row's luma; uv: NV12's interleaved chroma row of it; u, v: I420's.
// rgba and copy (null: none) each width * 4 bytes.
using Nv12RowInKernel = void (*)(const uint8_t* y, const uint8_t* uv, uint32_t width,
                                 const RgbCoefficients& c, uint8_t* rgba, uint8_t* copy);
using I420RowInKernel = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                 uint32_t width, const RgbCoefficients& c, uint8_t* rgba,
                                 uint8_t* copy);

struct YuvToRgbaKernels {
    const char* name;  // "avx2" or "scalar"
    Nv12RowInKernel nv12;
    I420RowInKernel i420;
};

// The fastest kernels this processor runs.
const YuvToRgbaKernels& best_yuv_to_rgba_kernels();
// The scalar kernels, which every processor runs (and the tests compare).
const YuvToRgbaKernels& scalar_yuv_to_rgba_kernels();

}  // namespace qxavatar_obs
