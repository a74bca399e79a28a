// Frames decoded from a video file by an ffmpeg child process.
#include <cstdio>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "frame_sources.h"
#include "host_error.h"
#include "platform.h"
#include "wording.h"

namespace {

class VideoFileSource : public FrameSource {
public:
    VideoFileSource(const std::string& path, const FrameFormat& format, const std::string& rate,
                    bool scale)
        : path_(path), bytes_(format.byte_count()) {
        require_ffmpeg_program("--input", "ffmpeg");
        std::vector<std::string> argv = {
            "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", ffmpeg_file_url(path),
            "-map",   "0:v:0",    "-an",          "-sn",       "-dn"};
        // Times counted from the first frame: a video that starts after its
        // sound (at 0.023 s, say) would else get its first frame twice, to
        // fill the time before it. A constant rate: the fps filter repeats
        // or drops frames as their times say, so the output keeps the
        // input's length to the frame and stays with its sound (5 s at 30
        // fps are 75 frames at 15; the output option -r would make 77 of
        // them). A rotated video comes turned upright (ffmpeg's autorotate,
        // before these filters), so --size scales the upright frames.
        std::string filters = "setpts=PTS-STARTPTS,";
        if (scale) {
            filters +=
                "scale=" + std::to_string(format.width) + ":" + std::to_string(format.height) + ",";
        }
        filters += "fps=" + rate;
        argv.insert(argv.end(), {"-vf", filters, "-f", "rawvideo", "-pix_fmt",
                                 format.channels == 4 ? "rgba" : "rgb24", "pipe:1"});
        std::string error;
        if (!host_platform::start_child(argv, host_platform::ChildPipe::FromOutput, child_,
                                        error)) {
            throw HostError("--input: cannot start ffmpeg: " + error);
        }
    }
    ~VideoFileSource() override {
        host_platform::finish_child(child_);
        read_child_errors(child_);
    }

    ReadStatus read(uint8_t* pixels, int64_t index) override {
        if (child_.pipe == nullptr) return ReadStatus::End;
        size_t got = 0;
        while (got < bytes_) {
            size_t n = std::fread(pixels + got, 1, bytes_ - got, child_.pipe);
            if (n == 0) break;
            got += n;
        }
        if (got == bytes_) return ReadStatus::Frame;
        const int code = host_platform::finish_child(child_);
        if (code != 0 || got != 0) {
            throw HostError("--input: ffmpeg stopped decoding " + path_ + " after " +
                            counted(index, "frame") +
                            (code != 0 ? " (exit code " + std::to_string(code) + ")"
                                       : std::string(" inside a frame")) +
                            ": " + ffmpeg_error_tail(child_));
        }
        // ffmpeg ends a file cut short with exit code 0 after the frames it
        // has, saying only in its messages (of errors only) that data were
        // missing.
        const std::string errors = read_child_errors(child_);
        const std::string tail = last_error_lines(errors);
        if (!tail.empty()) {
            const bool cut = errors.find("partial file") != std::string::npos ||
                             errors.find("ended prematurely") != std::string::npos ||
                             errors.find("runcated") != std::string::npos;
            throw HostError("--input: " + path_ +
                            (cut ? " ended early: ffmpeg found data missing after "
                                 : " is damaged: ffmpeg found errors in it, decoding ") +
                            counted(index, "frame") + ": " + tail);
        }
        return ReadStatus::End;
    }

private:
    std::string path_;
    size_t bytes_;
    host_platform::ChildProcess child_;
};

}  // namespace

std::unique_ptr<FrameSource> make_video_file_source(const std::string& path,
                                                    const FrameFormat& format,
                                                    const std::string& rate, bool scale) {
    return std::make_unique<VideoFileSource>(path, format, rate, scale);
}
