// ffmpeg and ffprobe as child processes: finding them, reading a video
// file's size, rate and streams, and saying what went wrong in their words.
// Arguments always go as an argument vector, never through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

struct VideoFacts {
    int width = 0;
    int height = 0;
    std::string frame_rate;  // as ffprobe gives it, e.g. "30/1" or "30000/1001"; "" unknown
    // The pixels' shape, width to height, as displayed (turned with the
    // frame by its rotation); 1:1 when the file says none.
    int aspect_width = 1;
    int aspect_height = 1;
    bool has_audio = false;
};

// Throws HostError "<option>: ... needs ffmpeg ... install it" when program
// (ffmpeg or ffprobe) is not on PATH.
void require_ffmpeg_program(const std::string& option, const std::string& program);

// A path as ffmpeg takes it as a local file: never as a protocol
// ("pipe:", "http:") or an option, whatever its name.
std::string ffmpeg_file_url(const std::string& path);

// The first video stream's display size and pixel shape (rotation applied,
// as ffmpeg decodes it) and frame rate, and whether there is an audio
// stream. Throws
// HostError "--input: <path>: ..." when ffprobe cannot read it or finds no video.
VideoFacts probe_video_file(const std::string& path);

// How many frames the first video stream of the file at path holds, as
// ffprobe counts its packets; 0 for a file without one. -1 with error set
// (ffprobe's own words) when ffprobe cannot read the file.
int64_t count_video_frames(const std::string& path, std::string& error);

// What the child wrote to its standard error (its last 16 KiB at most);
// closes the errors file.
std::string read_child_errors(host_platform::ChildProcess& child);

// The last non-empty lines of a child's messages, joined by "; "; "" when
// there are none.
std::string last_error_lines(const std::string& text, size_t max_lines = 3);

// The last lines of the child's standard error, joined by "; ", or "no
// message" when it wrote none. Closes the child's errors file.
std::string ffmpeg_error_tail(host_platform::ChildProcess& child, size_t max_lines = 3);

// Parses ffprobe's "key=value" output lines; exposed for tests.
VideoFacts parse_probe_output(const std::string& text);
