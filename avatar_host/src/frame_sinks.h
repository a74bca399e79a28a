// Where rendered frames go: a PNG sequence in a directory, raw frames on
// standard output, a video file encoded by ffmpeg, or several of these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame_format.h"

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Throws HostError naming the file when the frame cannot be written.
    virtual void write(const uint8_t* pixels, int64_t index) = 0;
    // Completes the output (closes the video); throws HostError on failure.
    virtual void finish() {}
};

// Frames as DIR/frame_000000.png, DIR/frame_000001.png, ...; creates DIR and
// makes sure that it is writable before the run starts. A DIR that already
// holds frame_*.png files is refused (HostError naming it), unless overwrite:
// then they are removed first, so that DIR holds this run's frames only.
std::unique_ptr<FrameSink> make_png_directory_sink(const std::string& directory,
                                                   const FrameFormat& format, bool overwrite);
std::unique_ptr<FrameSink> make_raw_stream_sink(std::FILE* stream, const FrameFormat& format);
struct VideoOutput {
    std::string path;
    std::string frame_rate;  // e.g. "30" or "30000/1001"
    std::string sound_from;  // a file whose first audio stream is copied in; "" none
    int aspect_width = 1;    // the pixels' shape, width to height
    int aspect_height = 1;
    bool overwrite = false;  // an existing file at path is replaced (else refused)
};
// Starts ffmpeg at once, so a missing ffmpeg or a bad file is found early.
// An existing file at the path is refused (HostError naming it) unless
// overwrite. The video is written under a temporary name (NAME.part.EXT)
// and renamed to its own when finish() has found it whole: ffprobe reads it
// and counts every frame that was sent, whatever ffmpeg's exit code said (it
// exits 0 when the disk fills up as it writes the end of an mp4). A failing
// ffmpeg is reported with the end of its own message, a full disk as such;
// a video that is not whole is removed.
std::unique_ptr<FrameSink> make_video_sink(const VideoOutput& video, const FrameFormat& format);
std::unique_ptr<FrameSink> make_sink_group(std::vector<std::unique_ptr<FrameSink>> sinks);

// Name of frame number index in a PNG sequence.
std::string png_frame_file_name(int64_t index);
