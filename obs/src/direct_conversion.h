// The conversions for the formats cameras and media sources send most
// (NV12, I420, YUY2, and RGBA and BGRA, which need at most their bytes
// swapped), without video_scaler: the way in for NV12 and I420 through the
// kernels of yuv_to_rgba.h (a third cheaper than libyuv's, and within one
// level of the exact conversion where libyuv is within 3 to 16), for YUY2
// through libyuv's matrix conversions; the way back through libyuv where
// it has the frame's matrix (BT.601) and through the kernels of
// rgba_to_yuv.h for the others; all by the frame's colour space and range. Frames of other shapes
// are left to video_scaler (frame_converter.h).
#pragma once

#include <cstdint>
#include <vector>

#include "frame_shape.h"
#include "rgba_to_yuv.h"
#include "yuv_matrix.h"
#include "yuv_to_rgba.h"

struct obs_source_frame;
namespace libyuv {
struct YuvConstants;
}

namespace qxavatar_obs {

class DirectConversion {
public:
    // False for a shape this class does not convert: another format, or a
    // YUV frame of an odd width or (4:2:0) height, whose last chroma
    // samples cover fewer pixels (cameras send even sizes; video_scaler
    // converts the others as before).
    bool open(const FrameShape& shape);

    // The whole frame into rgba (width * height * 4 bytes, rows packed) and
    // the same bytes into copy, a few rows at a time while they are still
    // in the processor's cache.
    void to_rgba(const obs_source_frame& frame, uint8_t* rgba, uint8_t* copy);

    // Rows [top, top + rows) of rgba back into the frame's planes; top even.
    // A row comes out as it would in the whole frame: no conversion here
    // reads beyond its own pair of rows.
    void rows_back(const uint8_t* rgba, uint32_t top, uint32_t rows, obs_source_frame& frame) const;

private:
    // YUY2, RGBA, BGRA: rows [top, top + rows) into rgba.
    void rows_in(const obs_source_frame& frame, uint32_t top, uint32_t rows, uint8_t* rgba);
    // NV12, I420: each row into rgba and copy at once, while in registers.
    void kernel_rows_in(const obs_source_frame& frame, uint8_t* rgba, uint8_t* copy) const;

    FrameShape shape_;
    // libyuv's constants (YUY2) for V-before-U order: given the planes with
    // U and V swapped, its ARGB (B G R A in memory) comes out as R G B A.
    const libyuv::YuvConstants* way_in_ = nullptr;
    // NV12 and I420 come in through the kernels of yuv_to_rgba.h.
    RgbCoefficients own_way_in_{};
    const YuvToRgbaKernels& in_kernels_ = best_yuv_to_rgba_kernels();
    YuvCoefficients way_back_{};
    // libyuv's way back, where it has the matrix: BT.601 into NV12 in
    // limited range, into I420 in either (its J420 is full range). Null:
    // the kernels.
    using LibyuvNv12Back = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
    using LibyuvI420Back = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int,
                                   int, int);
    LibyuvNv12Back libyuv_nv12_back_ = nullptr;
    LibyuvI420Back libyuv_i420_back_ = nullptr;
    const RgbaToYuvKernels& kernels_ = best_rgba_to_yuv_kernels();
    // YUY2 rows as I422 planes on the way in.
    std::vector<uint8_t> i422_rows_;
};

}  // namespace qxavatar_obs
