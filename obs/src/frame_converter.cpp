/*
 * Turns a source frame into RGBA for the render and writes back only the bands of rows that the
 * render changed. open picks one of two routes, the direct conversions or a set of video_scaler
 * objects, and sizes the buffers for that shape. to_rgba then fills the pixels and keeps a copy,
 * and from_rgba compares the two band by band, so it has to follow to_rgba on the same frame. A
 * planes_ of zero marks a format converted back whole, for which no copy is kept.
 */
#include "frame_converter.h"

#include <algorithm>
#include <cstring>

#include <media-io/video-scaler.h>
#include <obs.h>

#include "plane_rows.h"

namespace qxavatar_obs {

namespace {

// RGBA is described as full range whatever the frame's range, so the scalers do the range
// conversion in both directions.
video_scale_info rgba_info(const FrameShape& shape) {
    video_scale_info info{};
    info.format = VIDEO_FORMAT_RGBA;
    info.width = shape.width;
    info.height = shape.height;
    info.range = VIDEO_RANGE_FULL;
    info.colorspace = shape.colorspace;
    return info;
}

video_scale_info frame_info(const FrameShape& shape) {
    video_scale_info info{};
    info.format = shape.format;
    info.width = shape.width;
    info.height = shape.height;
    info.range = shape.range;
    info.colorspace = shape.colorspace;
    return info;
}

// Must stay a power of two: keep_beside uses kCacheLine - 1 as a bit mask.
constexpr size_t kCacheLine = 64;

}  // namespace

FrameConverter::~FrameConverter() { close(); }

// Returns the object to its unopened state, and serves open both at its start and after a failure.
// Pointers are nulled once destroyed, so a second call does not destroy them again. direct_ keeps
// its old shape but is not used while is_direct_ is false.
void FrameConverter::close() {
    for (video_scaler** scaler :
         {&into_planar_, &into_rgba_, &out_of_rgba_, &out_of_band_, &out_of_last_band_}) {
        if (*scaler != nullptr) video_scaler_destroy(*scaler);
        *scaler = nullptr;
    }
    planar_.clear();
    before_render_.clear();
    kept_ = nullptr;
    video_frame_free(&rows_after_);
    planes_ = 0;
    is_direct_ = false;
}

bool FrameConverter::open_way_back(const video_scale_info& frame, const video_scale_info& rgba,
                                   video_scale_type type) {
    // Without known plane cuts, the early return also skips open_kept_copy, so kept_ stays null
    // and to_rgba makes no copy. video_scaler_create takes the destination before the source.
    if (!plane_row_shifts(frame.format, &planes_, plane_row_shifts_)) {
        planes_ = 0;
        return video_scaler_create(&out_of_rgba_, &frame, &rgba, type) == VIDEO_SCALER_SUCCESS;
    }
    // A height of 1080 leaves 8 rows, so the last band starts at 1072. A height of 1073 leaves 1,
    // too few to follow another band, so the last band grows to 17 rows from 1056.
    uint32_t last_rows = frame.height % kBandRows;
    if (last_rows == 0) last_rows = kBandRows;
    // A band followed by others needs two rows after it.
    if (last_rows < kRowsAfterBand && frame.height > kBandRows) last_rows += kBandRows;
    last_rows = std::min(last_rows, frame.height);
    last_band_top_ = frame.height - last_rows;
    video_scale_info band_frame = frame;
    video_scale_info band_rgba = rgba;
    // When a single band covers the frame, out_of_band_ stays null and band_back uses only the
    // last band's scaler.
    if (last_band_top_ > 0) {
        band_frame.height = band_rgba.height = kBandRows + kRowsAfterBand;
        if (video_scaler_create(&out_of_band_, &band_frame, &band_rgba, type) !=
            VIDEO_SCALER_SUCCESS)
            return false;
        video_frame_init(&rows_after_, frame.format, frame.width, kRowsAfterBand);
    }
    band_frame.height = band_rgba.height = last_rows;
    if (video_scaler_create(&out_of_last_band_, &band_frame, &band_rgba, type) !=
        VIDEO_SCALER_SUCCESS)
        return false;
    open_kept_copy();
    return true;
}

void FrameConverter::open_kept_copy() {
    before_render_.assign(size_t{shape_.width} * shape_.height * 4 + kCacheLine, 0);
    kept_ = before_render_.data();
}

// Example: with the buffer 16 bytes into a line and rgba 12 bytes in, the difference is -4, masked
// to 60, and 16 + 60 = 76 is again 12 bytes into a line. The shift is at most 63, which the
// buffer's extra 64 bytes cover.
void FrameConverter::keep_beside(const uint8_t* rgba) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(before_render_.data());
    kept_ =
        before_render_.data() + ((reinterpret_cast<uintptr_t>(rgba) - start) & (kCacheLine - 1));
}

bool FrameConverter::open(const FrameShape& shape, std::string* error) {
    close();
    shape_ = shape;
    if (direct_.open(shape)) {
        is_direct_ = true;
        // planes_ is set although the direct route finds its plane rows itself: from_rgba reads
        // zero as the sign to convert the whole frame through out_of_rgba_, which this route does
        // not make.
        plane_row_shifts(shape.format, &planes_, plane_row_shifts_);
        // Bands of kBandRows, the last one what is left.
        last_band_top_ = (shape.height - 1) / kBandRows * kBandRows;
        open_kept_copy();
        return true;
    }
    const video_scale_info rgba = rgba_info(shape);
    const video_scale_info frame = frame_info(shape);
    // Same size both ways: the scale type only chooses how chroma planes of
    // half size are filled in and thinned out; fast bilinear is swscale's
    // usual choice for that.
    const video_scale_type type = VIDEO_SCALE_FAST_BILINEAR;
    bool made = true;
    if (shape.format == VIDEO_FORMAT_NV12) {
        // libswscale has no fast path from NV12 to RGBA but one from NV12 to
        // I420 and one from I420 to RGBA: the two take a quarter of the
        // time of its general path (BENCHMARKS.md).
        video_scale_info planar = frame;
        planar.format = VIDEO_FORMAT_I420;
        // Chroma sizes round up, as odd sizes reach this route: 641 by 481 needs 308321 luma bytes
        // and twice 321 * 241, 463043 in all. convert_to_rgba must lay out its planes by the same
        // rounding.
        const size_t chroma = size_t{(shape.width + 1) / 2} * ((shape.height + 1) / 2);
        planar_.assign(size_t{shape.width} * shape.height + 2 * chroma, 0);
        made = video_scaler_create(&into_planar_, &planar, &frame, type) == VIDEO_SCALER_SUCCESS &&
               video_scaler_create(&into_rgba_, &rgba, &planar, type) == VIDEO_SCALER_SUCCESS;
    } else {
        made = video_scaler_create(&into_rgba_, &rgba, &frame, type) == VIDEO_SCALER_SUCCESS;
    }
    if (!made || !open_way_back(frame, rgba, type)) {
        // Frees whichever scalers were made before the failure.
        close();
        *error = std::string("OBS cannot convert frames of the format ") +
                 get_video_format_name(shape.format) + " to RGBA and back";
        return false;
    }
    return true;
}

bool FrameConverter::to_rgba(const obs_source_frame& frame, uint8_t* rgba) {
    // Done for each frame, before anything is written to the copy, because the pixels may lie at
    // another address than last time.
    if (kept_ != nullptr) keep_beside(rgba);
    if (is_direct_) {
        direct_.to_rgba(frame, rgba, kept_);
        return true;
    }
    if (!convert_to_rgba(frame, rgba)) return false;
    // The copy has to be taken before the render draws, or from_rgba would find no difference.
    if (kept_ != nullptr) std::memcpy(kept_, rgba, size_t{shape_.width} * shape_.height * 4);
    return true;
}

bool FrameConverter::convert_to_rgba(const obs_source_frame& frame, uint8_t* rgba) {
    uint8_t* output[1] = {rgba};
    const uint32_t output_lines[1] = {shape_.width * 4};
    if (into_planar_ == nullptr) {
        return video_scaler_scale(into_rgba_, output, output_lines, frame.data, frame.linesize);
    }
    // A first pass splits NV12 into I420 planes held in planar_, and a second reads them into
    // rgba.
    const uint32_t chroma_width = (shape_.width + 1) / 2;
    uint8_t* planes[3] = {planar_.data(), planar_.data() + size_t{shape_.width} * shape_.height,
                          planar_.data() + size_t{shape_.width} * shape_.height +
                              size_t{chroma_width} * ((shape_.height + 1) / 2)};
    const uint32_t plane_lines[3] = {shape_.width, chroma_width, chroma_width};
    return video_scaler_scale(into_planar_, planes, plane_lines, frame.data, frame.linesize) &&
           video_scaler_scale(into_rgba_, output, output_lines, planes, plane_lines);
}

bool FrameConverter::from_rgba(const uint8_t* rgba, obs_source_frame& frame) {
    const uint32_t input_lines[1] = {shape_.width * 4};
    if (planes_ == 0) {
        const uint8_t* const input[1] = {rgba};
        return video_scaler_scale(out_of_rgba_, frame.data, frame.linesize, input, input_lines);
    }
    const size_t row_bytes = size_t{shape_.width} * 4;
    for (uint32_t top = 0; top < shape_.height; top += kBandRows) {
        // The last band may be longer than kBandRows on the scaler route: at a height of 1073 it
        // has 1073 - 1056 = 17 rows.
        const uint32_t rows = top == last_band_top_ ? shape_.height - top : kBandRows;
        const size_t offset = top * row_bytes;
        // memcmp stops at the first pixel the avatar changed; only bands the
        // render left alone are read to their end.
        if (std::memcmp(rgba + offset, kept_ + offset, rows * row_bytes) != 0 &&
            !band_back(rgba, top, frame))
            return false;
        // Needed for such a long last band: the loop would otherwise go on to row 1072 and compare
        // 16 rows where one remains.
        if (top == last_band_top_) break;
    }
    return true;
}

bool FrameConverter::band_back(const uint8_t* rgba, uint32_t top, obs_source_frame& frame) {
    if (is_direct_) {
        direct_.rows_back(rgba, top, std::min(kBandRows, shape_.height - top), frame);
        return true;
    }
    const uint32_t input_lines[1] = {shape_.width * 4};
    const uint8_t* const input[1] = {rgba + size_t{top} * input_lines[0]};
    uint8_t* output[MAX_AV_PLANES] = {};
    for (int plane = 0; plane < planes_; ++plane) {
        // The shift turns a frame row into a plane row: with a shift of 1, a band at row 32 starts
        // at plane row 16.
        output[plane] =
            frame.data[plane] + size_t{frame.linesize[plane]} * (top >> plane_row_shifts_[plane]);
    }
    if (top == last_band_top_) {
        return video_scaler_scale(out_of_last_band_, output, frame.linesize, input, input_lines);
    }
    // The two rows after the band are written too, rounded as an image's
    // last rows: their bytes are kept and put back.
    copy_rows_after(top, frame, true);
    const bool converted =
        video_scaler_scale(out_of_band_, output, frame.linesize, input, input_lines);
    // Put back even when the scaler failed. The next band may be one the render left alone, which
    // would then not be written again and must still hold the source's values.
    copy_rows_after(top, frame, false);
    return converted;
}

// Needs two rows below the band. open_way_back ensures them by giving a last band that follows
// others at least two rows.
void FrameConverter::copy_rows_after(uint32_t top, obs_source_frame& frame, bool keep) {
    for (int plane = 0; plane < planes_; ++plane) {
        const uint32_t shift = plane_row_shifts_[plane];
        // The scratch frame and the source may pad their rows differently, so only the bytes both
        // have are copied.
        const size_t row_bytes = std::min(rows_after_.linesize[plane], frame.linesize[plane]);
        uint8_t* rows =
            frame.data[plane] + size_t{frame.linesize[plane]} * ((top + kBandRows) >> shift);
        // A plane with a shift of 1 has one row to keep, one with no shift has two.
        for (uint32_t row = 0; row < (kRowsAfterBand >> shift); ++row) {
            uint8_t* in_frame = rows + size_t{frame.linesize[plane]} * row;
            uint8_t* kept = rows_after_.data[plane] + size_t{rows_after_.linesize[plane]} * row;
            if (keep) {
                std::memcpy(kept, in_frame, row_bytes);
            } else {
                std::memcpy(in_frame, kept, row_bytes);
            }
        }
    }
}

}  // namespace qxavatar_obs
