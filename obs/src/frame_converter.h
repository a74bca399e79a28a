// The two conversions around the render: a source frame (NV12, I420, YUY2,
// BGRA, ... whatever OBS hands an asynchronous filter) into the RGBA pixels
// of a frame record, and the rendered pixels back into the frame's own
// planes, in its own format, range and colour space. The formats cameras
// send most go through libyuv and kernels of the filter's own
// (direct_conversion.h); the others through OBS's video_scaler
// (libswscale). The way back converts only the bands of rows the render
// changed (the avatar covers part of the frame): the rest of the frame
// keeps the source's own values, and the cost follows the avatar's height.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "direct_conversion.h"
#include "frame_shape.h"

// This header declares its functions without C linkage for C++.
extern "C" {
#include <media-io/video-frame.h>
}
#include <media-io/video-scaler.h>

struct obs_source_frame;

namespace qxavatar_obs {

class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // False, with *error saying which conversion OBS cannot make, for a
    // format it does not convert.
    bool open(const FrameShape& shape, std::string* error);

    // rgba: width * height * 4 bytes, rows tightly packed. Keeps a copy of
    // what it writes, for from_rgba to find what the render changed.
    bool to_rgba(const obs_source_frame& frame, uint8_t* rgba);
    // Converts back into frame (the frame to_rgba last read) the bands of
    // kBandRows rows in which rgba differs from what to_rgba wrote; a band
    // the render left alone keeps the source's values. A format whose
    // planes are not known to cut into bands is converted back whole.
    // Neither call allocates.
    bool from_rgba(const uint8_t* rgba, obs_source_frame& frame);

    // Rows per band: even, so a band starts on a row of every 4:2:0 chroma
    // plane. A band converted alone comes out as it does in the whole frame:
    // the direct conversions read no row beyond their pair, and
    // libswscale's filters reach no row of another band at 1:1; but for an
    // image's last two rows libswscale takes its C code, which rounds some
    // values one level apart from its vector code: so through video_scaler
    // a band followed by others is converted with the two rows after it
    // into a scratch band and its own rows copied out, and the last band
    // takes the frame's last rows (2 to kBandRows + 1 of them), as the whole
    // frame has them.
    static constexpr uint32_t kBandRows = 16;
    static constexpr uint32_t kRowsAfterBand = 2;

    const FrameShape& shape() const { return shape_; }

private:
    void close();
    bool open_way_back(const video_scale_info& frame, const video_scale_info& rgba,
                       video_scale_type type);
    bool convert_to_rgba(const obs_source_frame& frame, uint8_t* rgba);
    bool band_back(const uint8_t* rgba, uint32_t top, obs_source_frame& frame);
    // keep: the frame's rows after the band into rows_after_; else back.
    void copy_rows_after(uint32_t top, obs_source_frame& frame, bool keep);
    // The kept copy's start for the pixels at rgba: as far into a cache
    // line. The record's pixels follow its shape words (12 bytes), so they
    // start inside a line; with the copy starting elsewhere in its line,
    // the copy's stores and the compare's loads of one buffer or the other
    // straddled two lines wherever those of the other buffer did not,
    // about 5% of both ways (BENCHMARKS.md).
    void keep_beside(const uint8_t* rgba);
    void open_kept_copy();

    FrameShape shape_;
    // The formats converted without video_scaler.
    DirectConversion direct_;
    bool is_direct_ = false;
    // Through video_scaler, NV12 goes to RGBA through I420 (planar_), on libswscale's fast paths.
    video_scaler* into_planar_ = nullptr;
    std::vector<uint8_t> planar_;
    video_scaler* into_rgba_ = nullptr;
    // The whole frame back, for a format not cut into bands.
    video_scaler* out_of_rgba_ = nullptr;
    // A band and the two rows after it back, and the last band (from
    // last_band_top_ to the frame's end).
    video_scaler* out_of_band_ = nullptr;
    video_scaler* out_of_last_band_ = nullptr;
    uint32_t last_band_top_ = 0;
    int planes_ = 0;
    uint32_t plane_row_shifts_[4] = {};
    video_frame rows_after_ = {};  // the rows after a band, kept
    // What to_rgba wrote, from kept_ on: the buffer has a cache line more
    // than a frame, so that kept_ can start as far into a line as the
    // frame record does (keep_beside).
    std::vector<uint8_t> before_render_;
    uint8_t* kept_ = nullptr;
};

}  // namespace qxavatar_obs
