/*
 * Converts frames to packed RGBA and back, choosing routines and coefficients once per shape and
 * afterwards only branching on the format. open must have accepted the shape before the other
 * calls, since they rely on the matrices, function pointers and row buffer it sets. On the way in,
 * NV12 and I420 go row by row through kernels that write the pixels and their copy together, while
 * the other formats are converted two rows at a time and then copied. On the way back, rows_back
 * handles a range of rows, so a caller can convert just part of a frame.
 */
#include "direct_conversion.h"

#include <algorithm>

#include <obs.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

namespace qxavatar_obs {

namespace {

// Rows converted in at a time through libyuv (YUY2) or copied (RGBA,
// BGRA): 10 KB of RGBA at 1280 pixels a row, which the kept copy reads back
// from the first-level cache.
constexpr uint32_t kRowsIn = 2;

// PQ and HLG differ in their transfer curve, not their matrix, so both take the BT.2020 constants.
// A colour space not listed here is read as BT.709.
const libyuv::YuvConstants* libyuv_constants(video_colorspace colorspace, bool full_range) {
    switch (colorspace) {
        case VIDEO_CS_601:
            return full_range ? &libyuv::kYvuJPEGConstants : &libyuv::kYvuI601Constants;
        case VIDEO_CS_2100_PQ:
        case VIDEO_CS_2100_HLG:
            return full_range ? &libyuv::kYvuV2020Constants : &libyuv::kYvu2020Constants;
        default:
            return full_range ? &libyuv::kYvuF709Constants : &libyuv::kYvuH709Constants;
    }
}

// Even sizes matter because rows_back takes 4:2:0 rows in pairs: at a height of 5, its last step
// would read and write a row 5 that does not exist. YUY2 shares chroma only between neighbours in
// one row, so its height is free; the RGB formats share none.
bool is_converted(const FrameShape& shape) {
    switch (shape.format) {
        case VIDEO_FORMAT_NV12:
        case VIDEO_FORMAT_I420:
            return shape.width % 2 == 0 && shape.height % 2 == 0;
        case VIDEO_FORMAT_YUY2:
            return shape.width % 2 == 0;
        case VIDEO_FORMAT_RGBA:
        case VIDEO_FORMAT_BGRA:
            return true;
        default:
            return false;
    }
}

int stride(const obs_source_frame& frame, int plane) {
    return static_cast<int>(frame.linesize[plane]);
}

}  // namespace

// A refusal comes before any member changes. Refusing an empty shape also matters to
// FrameConverter::open, which subtracts one from the height once this has returned true.
bool DirectConversion::open(const FrameShape& shape) {
    if (!is_converted(shape) || shape.width == 0 || shape.height == 0) return false;
    shape_ = shape;
    const YuvMatrix matrix = yuv_matrix(shape.colorspace, shape.range);
    way_in_ = libyuv_constants(shape.colorspace, matrix.full_range);
    way_back_ = yuv_coefficients(matrix);
    own_way_in_ = rgb_coefficients(matrix);
    // Both pointers are assigned on each open, null included, so a choice made for an earlier
    // shape does not linger. Full-range BT.601 has a libyuv routine for I420 here, but NV12 goes
    // to the kernels.
    const bool bt601 = shape.colorspace == VIDEO_CS_601;
    libyuv_nv12_back_ = bt601 && !matrix.full_range ? libyuv::ABGRToNV12 : nullptr;
    libyuv_i420_back_ =
        bt601 ? (matrix.full_range ? libyuv::ABGRToJ420 : libyuv::ABGRToI420) : nullptr;
    if (shape.format == VIDEO_FORMAT_YUY2) {
        // Holds two rows of Y, then of U, then of V: at a width of 1280 that is 2560 + 1280 + 1280
        // = 5120 bytes, or 1280 * 2 * 2.
        i422_rows_.assign(size_t{shape.width} * 2 * kRowsIn, 0);
    } else {
        i422_rows_.clear();
    }
    return true;
}

void DirectConversion::to_rgba(const obs_source_frame& frame, uint8_t* rgba, uint8_t* copy) {
    if (shape_.format == VIDEO_FORMAT_NV12 || shape_.format == VIDEO_FORMAT_I420) {
        kernel_rows_in(frame, rgba, copy);
        return;
    }
    const size_t row_bytes = size_t{shape_.width} * 4;
    for (uint32_t top = 0; top < shape_.height; top += kRowsIn) {
        // An odd height leaves a single row for the last step, which YUY2, RGBA and BGRA allow.
        const uint32_t rows = std::min(kRowsIn, shape_.height - top);
        uint8_t* out = rgba + top * row_bytes;
        rows_in(frame, top, rows, out);
        kernels_.copy(copy + top * row_bytes, out, rows * row_bytes);
    }
}

void DirectConversion::kernel_rows_in(const obs_source_frame& frame, uint8_t* rgba,
                                      uint8_t* copy) const {
    const size_t row_bytes = size_t{shape_.width} * 4;
    const auto row = [&](int plane, uint32_t plane_row) {
        return frame.data[plane] + size_t{frame.linesize[plane]} * plane_row;
    };
    // Two luma rows share one chroma row, so rows 6 and 7 both read chroma row 3.
    for (uint32_t y = 0; y < shape_.height; ++y) {
        uint8_t* out = rgba + y * row_bytes;
        uint8_t* kept = copy + y * row_bytes;
        if (shape_.format == VIDEO_FORMAT_NV12) {
            in_kernels_.nv12(row(0, y), row(1, y / 2), shape_.width, own_way_in_, out, kept);
        } else {
            in_kernels_.i420(row(0, y), row(1, y / 2), row(2, y / 2), shape_.width, own_way_in_,
                             out, kept);
        }
    }
}

void DirectConversion::rows_in(const obs_source_frame& frame, uint32_t top, uint32_t rows,
                               uint8_t* rgba) {
    const int width = static_cast<int>(shape_.width);
    const int height = static_cast<int>(rows);
    const int rgba_stride = width * 4;
    const auto row = [&](int plane, uint32_t frame_row) {
        return frame.data[plane] + size_t{frame.linesize[plane]} * frame_row;
    };
    switch (shape_.format) {
        case VIDEO_FORMAT_YUY2: {
            // libyuv reads YUY2 into RGB by the BT.601 matrix alone: through
            // I422 planes, which it reads by any matrix.
            uint8_t* y = i422_rows_.data();
            // Plane offsets are counted in kRowsIn even when only one row is converted, so the
            // planes stay put: at 1280 pixels, U starts at byte 2560 and V at 3840.
            uint8_t* u = y + size_t{shape_.width} * kRowsIn;
            uint8_t* v = u + size_t{shape_.width / 2} * kRowsIn;
            const int chroma = width / 2;
            libyuv::YUY2ToI422(row(0, top), stride(frame, 0), y, width, u, chroma, v, chroma, width,
                               height);
            // V goes in where libyuv expects U, to match the V-before-U constants in way_in_.
            // Changing the plane order or the constants alone would give wrong colours.
            libyuv::I422ToARGBMatrix(y, width, v, chroma, u, chroma, rgba, rgba_stride, way_in_,
                                     width, height);
            break;
        }
        case VIDEO_FORMAT_RGBA:
            // CopyPlane counts its width in bytes, hence the row's byte count rather than its
            // pixel count.
            libyuv::CopyPlane(row(0, top), stride(frame, 0), rgba, rgba_stride, rgba_stride,
                              height);
            break;
        case VIDEO_FORMAT_BGRA:
            // libyuv names channels from the high byte of a little-endian word, so its ARGB is B G
            // R A in memory and its ABGR is R G B A.
            libyuv::ARGBToABGR(row(0, top), stride(frame, 0), rgba, rgba_stride, width, height);
            break;
        default:
            break;
    }
}

// For NV12 and I420, rows must be even as well as top: the kernels work on pairs, and chroma
// starts at row top / 2. The caller's bands of 16 rows in a frame of even height meet this.
void DirectConversion::rows_back(const uint8_t* rgba, uint32_t top, uint32_t rows,
                                 obs_source_frame& frame) const {
    const uint32_t width = shape_.width;
    const size_t rgba_stride = size_t{width} * 4;
    const auto row = [&](int plane, uint32_t plane_row) {
        return frame.data[plane] + size_t{frame.linesize[plane]} * plane_row;
    };
    const auto rgba_row = [&](uint32_t y) { return rgba + y * rgba_stride; };
    const int in_stride = static_cast<int>(rgba_stride);
    const int w = static_cast<int>(width), h = static_cast<int>(rows);
    const uint32_t end = top + rows;
    switch (shape_.format) {
        case VIDEO_FORMAT_NV12:
            if (libyuv_nv12_back_ != nullptr) {
                libyuv_nv12_back_(rgba_row(top), in_stride, row(0, top), stride(frame, 0),
                                  row(1, top / 2), stride(frame, 1), w, h);
                break;
            }
            // Each step averages nothing across pairs: RGBA rows y and y + 1 give two luma rows
            // and the one chroma row y / 2.
            for (uint32_t y = top; y < end; y += 2) {
                kernels_.nv12(rgba_row(y), rgba_row(y + 1), width, way_back_, row(0, y),
                              row(0, y + 1), row(1, y / 2));
            }
            break;
        case VIDEO_FORMAT_I420:
            if (libyuv_i420_back_ != nullptr) {
                libyuv_i420_back_(rgba_row(top), in_stride, row(0, top), stride(frame, 0),
                                  row(1, top / 2), stride(frame, 1), row(2, top / 2),
                                  stride(frame, 2), w, h);
                break;
            }
            for (uint32_t y = top; y < end; y += 2) {
                kernels_.i420(rgba_row(y), rgba_row(y + 1), width, way_back_, row(0, y),
                              row(0, y + 1), row(1, y / 2), row(2, y / 2));
            }
            break;
        case VIDEO_FORMAT_YUY2:
            // Each YUY2 row carries its own chroma, so rows go singly and an odd count works.
            for (uint32_t y = top; y < end; ++y) {
                kernels_.yuy2(rgba_row(y), width, way_back_, row(0, y));
            }
            break;
        case VIDEO_FORMAT_RGBA:
            libyuv::CopyPlane(rgba_row(top), in_stride, row(0, top), stride(frame, 0), in_stride,
                              h);
            break;
        case VIDEO_FORMAT_BGRA:
            libyuv::ABGRToARGB(rgba_row(top), in_stride, row(0, top), stride(frame, 0), w, h);
            break;
        default:
            break;
    }
}

}  // namespace qxavatar_obs
