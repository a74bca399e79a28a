// A source frame of the filter's tests that own its planes: every byte of
// them allocated (video_frame_init), the colour matrix of its colour space
// and range set as a source sets it.
#pragma once

#include <obs.h>
// This header declares its functions without C linkage for C++.
extern "C" {
#include <media-io/video-frame.h>
}

namespace qx_test {

struct TestFrame {
    video_frame planes = {};
    obs_source_frame frame = {};
    TestFrame(video_format format, uint32_t width, uint32_t height, video_colorspace colorspace = VIDEO_CS_709,
              video_range_type range = VIDEO_RANGE_PARTIAL) {
        video_frame_init(&planes, format, width, height);
        for (int i = 0; i < MAX_AV_PLANES; ++i) {
            frame.data[i] = planes.data[i];
            frame.linesize[i] = planes.linesize[i];
        }
        frame.width = width;
        frame.height = height;
        frame.format = format;
        frame.full_range = range == VIDEO_RANGE_FULL;
        video_format_get_parameters_for_format(colorspace, range, format, frame.color_matrix, frame.color_range_min,
                                               frame.color_range_max);
    }
    ~TestFrame() { video_frame_free(&planes); }
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;
};

}  // namespace qx_test
