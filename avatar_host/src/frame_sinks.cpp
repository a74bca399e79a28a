/*
 * Delivers rendered frames to a folder of PNG files, a raw byte stream, an ffmpeg process, or
 * several of these at once. The make_ functions build the sinks, and the folder and video sinks do
 * their checks on construction, so a bad destination shows up before the first frame. After that
 * the caller passes frames to write() and calls finish() at the end, which is where late stream
 * and encoder errors surface. Errors found here are thrown as HostError.
 */
#include "frame_sinks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ffmpeg_tools.h"
#include "host_error.h"
#include "output_paths.h"
#include "platform.h"
#include "png_files.h"
#include "wording.h"

namespace {

// Whether name is a frame of a PNG sequence, "frame_*.png".
bool is_frame_file_name(const std::string& name) {
    static const std::string kStart = "frame_", kEnd = ".png";
    // The strict comparison asks for at least one character between the two parts, so "frame_.png"
    // does not count. Neither does "frame_000001.png.part", which a run that was cut short may
    // leave behind.
    return name.size() > kStart.size() + kEnd.size() &&
           name.compare(0, kStart.size(), kStart) == 0 &&
           name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// The frames that a run before left in directory, sorted.
std::vector<std::filesystem::path> frames_in(const std::string& directory) {
    std::vector<std::filesystem::path> frames;
    std::error_code ec;
    // With the error code, a directory that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& item :
         std::filesystem::directory_iterator(host_platform::to_path(directory), ec)) {
        if (is_frame_file_name(host_platform::from_path(item.path().filename()))) {
            frames.push_back(item.path());
        }
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

class PngDirectorySink : public FrameSink {
public:
    PngDirectorySink(const std::string& directory, const FrameFormat& format, bool overwrite)
        : directory_(directory), format_(format) {
        make_directory("--output", directory);
        // Frames of another run are not silently mixed with these, nor replaced.
        const std::vector<std::filesystem::path> earlier = frames_in(directory);
        if (!earlier.empty() && !overwrite) {
            throw HostError("--output: " + directory + " already holds frames (" +
                            counted(static_cast<int64_t>(earlier.size()), "frame_*.png file") +
                            "); give --overwrite to replace them, or another folder");
        }
        // All earlier frames go, not just those about to be replaced: 60 new frames over 100 old
        // ones would otherwise leave 40 old ones at the end of the sequence.
        for (const std::filesystem::path& frame : earlier) {
            std::error_code ec;
            // remove() also returns false when the file is already gone, which is fine here; only
            // a set error code is a failure.
            if (!std::filesystem::remove(frame, ec) && ec) {
                throw HostError("--output: cannot remove the earlier frame " +
                                host_platform::from_path(frame) + ": " + ec.message());
            }
        }
        // A directory may exist and still refuse new files.
        std::string probe = directory + "/.avatar_host_write_test";
        std::FILE* file = host_platform::open_file(probe, "wb");
        if (file == nullptr) {
            throw HostError("--output: cannot write into " + directory + ": " +
                            std::strerror(errno));
        }
        std::fclose(file);
        std::error_code ignored;
        std::filesystem::remove(host_platform::to_path(probe), ignored);
        path_ = directory_ + "/";
        // write() cuts path_ back to this length for each frame, so the string's storage is
        // reused: for the folder "out" the length is 4, and frame 7 gives "out/frame_000007.png".
        prefix_length_ = path_.size();
    }

    // Written under a temporary name and renamed when whole, so that a file
    // with a frame's name always holds a whole frame, whenever the run ends.
    void write(const uint8_t* pixels, int64_t index) override {
        path_.resize(prefix_length_);
        path_ += png_frame_file_name(index);
        part_path_.assign(path_).append(".part");
        std::string error;
        std::FILE* file = host_platform::open_file(part_path_, "wb");
        if (file == nullptr) error = std::strerror(errno);
        const bool written = file != nullptr && write_png(file, pixels, format_.width,
                                                          format_.height, format_.channels, error);
        // The file is closed whether or not the PNG was written, but a close error is taken only
        // after a good write, so that it does not replace the message from write_png().
        if (file != nullptr && std::fclose(file) != 0 && written) error = std::strerror(errno);
        // The rename waits for the close, which flushes the last bytes; until then the final name
        // must not appear.
        if (error.empty()) host_platform::replace_file(part_path_, path_, error);
        if (!error.empty()) {
            std::error_code ignored;
            // The part file is removed only if this call managed to open it.
            if (file != nullptr) {
                std::filesystem::remove(host_platform::to_path(part_path_), ignored);
            }
            throw HostError("--output: cannot write " + path_ + ": " + error);
        }
    }

private:
    std::string directory_;
    FrameFormat format_;
    std::string path_;
    std::string part_path_;
    size_t prefix_length_ = 0;
};

// Writes frames back to back with no header or separator, so the reader has to know the size and
// channel count. The stream belongs to the caller and is not closed here.
class RawStreamSink : public FrameSink {
public:
    RawStreamSink(std::FILE* stream, const FrameFormat& format)
        : stream_(stream), bytes_(format.byte_count()) {
        // In text mode Windows would turn each pixel byte 0x0A into two bytes and shift everything
        // after it.
        host_platform::set_binary_mode(stream);
    }
    void write(const uint8_t* pixels, int64_t) override {
        if (std::fwrite(pixels, 1, bytes_, stream_) != bytes_) fail();
    }
    void finish() override {
        // Bytes still in the stdio buffer can fail here although every fwrite succeeded.
        if (std::fflush(stream_) != 0) fail();
    }

private:
    [[noreturn]] void fail() {
        throw HostError(std::string("--output -: writing standard output failed: ") +
                        std::strerror(errno));
    }
    std::FILE* stream_;
    size_t bytes_;
};

// Pipes raw frames into an ffmpeg process that is started by the constructor. The exit code is
// reported only through write() and finish(); the destructor drops it, so finish() must be called
// to learn whether the video was completed. The padding rounds odd sizes up: a width of 641
// becomes ceil(641/2)*2 = 642.
class VideoSink : public FrameSink {
public:
    VideoSink(const VideoOutput& video, const FrameFormat& format)
        : path_(video.path), bytes_(format.byte_count()) {
        require_ffmpeg_program("--video", "ffmpeg");
        make_parent_directory("--video", path_);
        // Raw video carries no description of itself, so pixel format, size and rate are given
        // here. They must stand before "-i pipe:0", because ffmpeg applies such options to the
        // input that follows them.
        std::vector<std::string> argv = {
            "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
            "-f", "rawvideo", "-pix_fmt", format.channels == 4 ? "rgba" : "rgb24",
            "-video_size", std::to_string(format.width) + "x" + std::to_string(format.height),
            "-framerate", video.frame_rate, "-i", "pipe:0"};
        // The pipe is input 0 and the sound file input 1, which is what the two -map arguments
        // refer to; adding an input between them would change these numbers.
        if (!video.sound_from.empty()) {
            // The sound as it is, no longer than the frames.
            argv.insert(argv.end(), {"-i", ffmpeg_file_url(video.sound_from), "-map", "0:v:0",
                                     "-map", "1:a:0", "-c:a", "copy", "-shortest"});
        }
        // Common players need yuv420p, which needs an even width and height.
        argv.insert(argv.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p",
                                 ffmpeg_file_url(path_)});
        std::string error;
        if (!host_platform::start_child(argv, host_platform::ChildPipe::ToInput, child_, error)) {
            throw HostError("--video: cannot start ffmpeg: " + error);
        }
    }
    ~VideoSink() override {
        // Runs after write() or finish() may already have ended the child, so finish_child() has
        // to accept a second call. On an early exit through an exception, this is what ends
        // ffmpeg.
        host_platform::finish_child(child_);
        read_child_errors(child_);
    }

    void write(const uint8_t* pixels, int64_t index) override {
        if (std::fwrite(pixels, 1, bytes_, child_.pipe) != bytes_) {
            // The child is ended before its errors are read, so that the exit code is known and
            // the error text is complete.
            const int code = host_platform::finish_child(child_);
            throw HostError("--video: ffmpeg stopped taking frames for " + path_ + " after " +
                            counted(index, "frame") + " (exit code " + std::to_string(code) +
                            "): " + ffmpeg_error_tail(child_));
        }
    }
    void finish() override {
        int code = host_platform::finish_child(child_);
        if (code != 0) {
            throw HostError("--video: ffmpeg failed to write " + path_ + " (exit code " +
                            std::to_string(code) + "): " + ffmpeg_error_tail(child_));
        }
    }

private:
    std::string path_;
    size_t bytes_;
    host_platform::ChildProcess child_;
};

// Passes each frame to its sinks in the order of the vector. An exception from one sink leaves the
// later ones without that call; they are then cleaned up by their destructors.
class SinkGroup : public FrameSink {
public:
    explicit SinkGroup(std::vector<std::unique_ptr<FrameSink>> sinks) : sinks_(std::move(sinks)) {}
    void write(const uint8_t* pixels, int64_t index) override {
        for (auto& sink : sinks_) sink->write(pixels, index);
    }
    void finish() override {
        for (auto& sink : sinks_) sink->finish();
    }

private:
    std::vector<std::unique_ptr<FrameSink>> sinks_;
};

}  // namespace

std::string png_frame_file_name(int64_t index) {
    char name[40];
    // Index 7 gives "frame_000007.png". From 1000000 on the number grows to seven digits, and
    // sorting by name no longer follows the frame order. The buffer of 40 has room for any 64-bit
    // value.
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(index));
    return name;
}

std::unique_ptr<FrameSink> make_png_directory_sink(const std::string& directory,
                                                   const FrameFormat& format, bool overwrite) {
    return std::make_unique<PngDirectorySink>(directory, format, overwrite);
}

std::unique_ptr<FrameSink> make_raw_stream_sink(std::FILE* stream, const FrameFormat& format) {
    return std::make_unique<RawStreamSink>(stream, format);
}

std::unique_ptr<FrameSink> make_video_sink(const VideoOutput& video, const FrameFormat& format) {
    return std::make_unique<VideoSink>(video, format);
}

std::unique_ptr<FrameSink> make_sink_group(std::vector<std::unique_ptr<FrameSink>> sinks) {
    return std::make_unique<SinkGroup>(std::move(sinks));
}
