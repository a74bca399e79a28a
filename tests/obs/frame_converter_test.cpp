// The conversion back after the render converts only the bands of rows the
// avatar changed: for each format, a changed band comes out exactly as the
// whole frame converted back would have it (by the same conversion: direct
// or through video_scaler), and every other row keeps the source's bytes. No
// libobs start-up needed.
#include <gtest/gtest.h>

#include <obs.h>
// This header declares its functions without C linkage for C++.
extern "C" {
#include <media-io/video-frame.h>
}
#include <media-io/video-scaler.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "direct_conversion.h"
#include "frame_converter.h"
#include "frame_shape.h"
#include "plane_rows.h"
#include "qx_avatar_rc_entry.h"
#include "test_frame.h"

namespace {

using qxavatar_obs::FrameConverter;

struct Case {
    video_format format;
    uint32_t width;
    uint32_t height;
    // The rows the stand-in render changes, [first, end), in the middle
    // columns; first == end changes nothing.
    uint32_t first;
    uint32_t end;
};

using Frame = qx_test::TestFrame;

uint32_t plane_rows(uint32_t height, uint32_t shift) { return (height + (1u << shift) - 1) >> shift; }

class BandsBack : public testing::TestWithParam<Case> {};

TEST_P(BandsBack, ChangedBandsAsTheWholeFrameHasThemOtherRowsAsTheSource) {
    const Case c = GetParam();
    int planes = 0;
    uint32_t shifts[4];
    ASSERT_TRUE(qxavatar_obs::plane_row_shifts(c.format, &planes, shifts));

    Frame frame(c.format, c.width, c.height);
    Frame source(c.format, c.width, c.height);
    uint32_t seed = 12345;
    for (int p = 0; p < planes; ++p) {
        const size_t bytes = size_t{frame.frame.linesize[p]} * plane_rows(c.height, shifts[p]);
        for (size_t i = 0; i < bytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            frame.frame.data[p][i] = static_cast<uint8_t>(seed >> 16);
        }
        std::memcpy(source.frame.data[p], frame.frame.data[p], bytes);
    }

    FrameConverter converter;
    std::string error;
    ASSERT_TRUE(converter.open(qxavatar_obs::shape_of(frame.frame), &error)) << error;
    // The pixels after the record's shape words, as the filter has them:
    // inside a cache line, where the converter's kept copy must follow.
    std::vector<uint8_t> record(QX_AVATAR_FRAME_BYTES_OFFSET + size_t{c.width} * c.height * 4);
    uint8_t* const rgba = record.data() + QX_AVATAR_FRAME_BYTES_OFFSET;
    ASSERT_TRUE(converter.to_rgba(frame.frame, rgba));
    // The stand-in render: the red of the middle third of the columns
    // inverted in the rows it changes (an inverted byte always differs).
    for (uint32_t y = c.first; y < c.end; ++y) {
        for (uint32_t x = c.width / 3; x < c.width * 2 / 3; ++x) {
            uint8_t& red = rgba[(size_t{y} * c.width + x) * 4];
            red = static_cast<uint8_t>(255 - red);
        }
    }
    ASSERT_TRUE(converter.from_rgba(rgba, frame.frame));

    // The whole rendered frame converted back.
    Frame whole(c.format, c.width, c.height);
    qxavatar_obs::DirectConversion direct;
    if (direct.open(qxavatar_obs::shape_of(frame.frame))) {
        direct.rows_back(rgba, 0, c.height, whole.frame);
    } else {
        const video_scale_info from = {VIDEO_FORMAT_RGBA, c.width, c.height, VIDEO_RANGE_FULL, VIDEO_CS_709};
        const video_scale_info to = {c.format, c.width, c.height, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
        video_scaler_t* scaler = nullptr;
        ASSERT_EQ(video_scaler_create(&scaler, &to, &from, VIDEO_SCALE_FAST_BILINEAR), VIDEO_SCALER_SUCCESS);
        const uint8_t* const input[1] = {rgba};
        const uint32_t input_lines[1] = {c.width * 4};
        ASSERT_TRUE(video_scaler_scale(scaler, whole.frame.data, whole.frame.linesize, input, input_lines));
        video_scaler_destroy(scaler);
    }

    // Rows the render changed come out as the whole frame has them, rows
    // more than a band away as the source has them, rows between as one or
    // the other (whole rows: a band is converted or left).
    const uint32_t band = FrameConverter::kBandRows;
    for (int p = 0; p < planes; ++p) {
        for (uint32_t row = 0; row < plane_rows(c.height, shifts[p]); ++row) {
            const uint32_t frame_row = row << shifts[p];
            const bool changed = frame_row + (1u << shifts[p]) > c.first && frame_row < c.end;
            const bool far = frame_row + band < c.first || frame_row > c.end + band;
            // The bytes of the row's pixels, not the padding to its line size.
            const size_t offset = size_t{row} * frame.frame.linesize[p];
            const size_t bytes = std::min(frame.frame.linesize[p], whole.frame.linesize[p]);
            const uint8_t* got = frame.frame.data[p] + offset;
            const bool as_whole = std::memcmp(got, whole.frame.data[p] + offset, bytes) == 0;
            const bool as_source = std::memcmp(got, source.frame.data[p] + offset, bytes) == 0;
            const std::string where = std::string(get_video_format_name(c.format)) + " plane " + std::to_string(p) +
                                      " row " + std::to_string(row);
            if (changed) {
                ASSERT_TRUE(as_whole) << where << " (changed)";
            } else if (far) {
                ASSERT_TRUE(as_source) << where << " (far from the change)";
            } else {
                ASSERT_TRUE(as_whole || as_source) << where << " (beside the change)";
            }
        }
    }
}

// 1280x720 as cameras send it; heights that are not a multiple of a band
// (the last band shorter); a change across a band's edge; no change at all.
INSTANTIATE_TEST_SUITE_P(
    Formats, BandsBack,
    testing::Values(Case{VIDEO_FORMAT_NV12, 1280, 720, 150, 610}, Case{VIDEO_FORMAT_NV12, 1280, 720, 0, 0},
                    Case{VIDEO_FORMAT_NV12, 640, 362, 340, 362}, Case{VIDEO_FORMAT_I420, 640, 360, 15, 17},
                    Case{VIDEO_FORMAT_I420, 640, 358, 100, 358}, Case{VIDEO_FORMAT_I40A, 640, 360, 40, 200},
                    Case{VIDEO_FORMAT_I422, 640, 360, 40, 200}, Case{VIDEO_FORMAT_I444, 640, 360, 40, 200},
                    Case{VIDEO_FORMAT_YUY2, 640, 361, 300, 361}, Case{VIDEO_FORMAT_UYVY, 640, 360, 40, 200},
                    Case{VIDEO_FORMAT_YVYU, 640, 360, 40, 200}, Case{VIDEO_FORMAT_RGBA, 640, 360, 40, 200},
                    Case{VIDEO_FORMAT_BGRA, 640, 360, 40, 200}, Case{VIDEO_FORMAT_BGRX, 640, 360, 40, 200},
                    Case{VIDEO_FORMAT_BGR3, 640, 360, 40, 200}, Case{VIDEO_FORMAT_Y800, 640, 360, 40, 200}),
    [](const testing::TestParamInfo<Case>& info) {
        return std::string(get_video_format_name(info.param.format)) + "_" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height) + "_" + std::to_string(info.param.first) + "_" +
               std::to_string(info.param.end);
    });

}  // namespace
