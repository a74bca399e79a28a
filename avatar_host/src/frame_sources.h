// Where frames come from: the synthesized test pattern, raw interleaved
// frames on standard input, a list of PNG files, or a video file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame_format.h"

enum class ReadStatus {
    Frame,    // a whole frame was read
    End,      // no more frames
    Partial,  // the input ended inside a frame (see partial_bytes)
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Fills pixels (format.byte_count() bytes) with frame number index.
    // Throws HostError when the input cannot be read.
    virtual ReadStatus read(uint8_t* pixels, int64_t index) = 0;
    // Bytes of the incomplete frame after ReadStatus::Partial.
    size_t partial_bytes = 0;
};

std::unique_ptr<FrameSource> make_test_pattern_source(const FrameFormat& format, int64_t frames);
std::unique_ptr<FrameSource> make_raw_stream_source(std::FILE* stream, const FrameFormat& format);
std::unique_ptr<FrameSource> make_png_list_source(std::vector<std::string> files,
                                                  const FrameFormat& format);

// Frames of the video file at path decoded by ffmpeg at rate (frames per
// second, e.g. "30000/1001"), scaled to the format's size when scale is set.
// Throws HostError when ffmpeg cannot be started; read() throws when it
// fails or ends inside a frame, with its own message.
std::unique_ptr<FrameSource> make_video_file_source(const std::string& path,
                                                    const FrameFormat& format,
                                                    const std::string& rate, bool scale);

// The PNG files that the --input arguments name, in order: a file as given,
// a directory as its *.png files, anything else as a wildcard pattern
// (sorted). Throws HostError for a name that matches nothing.
std::vector<std::string> resolve_png_inputs(const std::vector<std::string>& arguments);

// Width and height of the first PNG; throws HostError when it is unreadable.
void read_first_png_size(const std::string& file, FrameFormat& format);
