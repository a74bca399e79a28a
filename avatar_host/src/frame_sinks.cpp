/*
 * Takes finished frames and puts them into a folder of PNG files, a raw byte stream, a video
 * encoded by an ffmpeg child, or several of these at once. A caller makes a sink, passes each
 * frame to write() in order and calls finish() once at the end; failures are thrown as HostError.
 * PNG files and videos are written under a ".part" name and renamed when complete, so a final name
 * does not stand for half a file. Checks on the target run in the constructors, before the first
 * frame is made.
 */
#include "frame_sinks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ffmpeg_tools.h"
#include "host_error.h"
#include "output_paths.h"
#include "platform.h"
#include "png_files/png_files.h"
#include "wording.h"

namespace {

// Whether name is a frame of a PNG sequence, "frame_*.png".
bool is_frame_file_name(const std::string& name) {
    static const std::string kStart = "frame_", kEnd = ".png";
    // The name must be longer than both ends together, so "frame_.png" is no frame. This test
    // comes first because it also keeps the subtraction below from wrapping on a short name.
    return name.size() > kStart.size() + kEnd.size() &&
           name.compare(0, kStart.size(), kStart) == 0 &&
           name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// The frames that a run before left in directory, sorted.
std::vector<std::filesystem::path> frames_in(const std::string& directory) {
    std::vector<std::filesystem::path> frames;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list here instead of an exception.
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
        // All earlier frames go before the first new one is written: if 300 lay here and this run
        // makes 100, the last 200 would otherwise stay and look like part of it.
        for (const std::filesystem::path& frame : earlier) {
            std::error_code ec;
            // remove() also returns false for a file that is already gone; only a real error stops
            // the run.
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
        // path_ keeps the folder as a fixed prefix. Each write() cuts it back to prefix_length_
        // and appends the frame's name, which reuses the string's memory.
        path_ = directory_ + "/";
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
        // Closing flushes the last buffered bytes, so a full disk may show only here. An error
        // that write_png() already gave is kept, not overwritten by the one from closing. The
        // rename has to wait until the file is closed and no error is set.
        if (file != nullptr && std::fclose(file) != 0 && written) error = std::strerror(errno);
        if (error.empty()) host_platform::replace_file(part_path_, path_, error);
        if (!error.empty()) {
            std::error_code ignored;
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

// Writes the pixels with no header or separator, so a reader has to know the frame size. The
// stream is not closed here; it belongs to the caller.
class RawStreamSink : public FrameSink {
public:
    RawStreamSink(std::FILE* stream, const FrameFormat& format)
        : stream_(stream), bytes_(format.byte_count()) {
        // Where the platform has a text mode, it would turn each byte of value 10 into two and
        // shift all the pixels after it.
        host_platform::set_binary_mode(stream);
    }
    void write(const uint8_t* pixels, int64_t) override {
        if (std::fwrite(pixels, 1, bytes_, stream_) != bytes_) fail();
    }
    void finish() override {
        // The last frames may still sit in the stream's buffer, so a write error can first appear
        // here.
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

// The name a video is written under until it is whole: NAME.part.EXT, so
// that ffmpeg picks the container by the extension as for the name itself.
std::string video_part_path(const std::string& path) {
    const size_t name = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // "out/clip.mp4" becomes "out/clip.part.mp4". A dot in a folder name ("a.b/clip") or at the
    // start of the file name (".mp4") is no extension, so those just get ".part" at the end.
    if (dot == std::string::npos || (name != std::string::npos && dot < name) ||
        dot == (name == std::string::npos ? 0 : name + 1)) {
        return path + ".part";
    }
    return path.substr(0, dot) + ".part" + path.substr(dot);
}

// The encoder by the container: H.264 at libx264's defaults (crf 23,
// preset medium) in every container that takes it, also MPEG-TS and AVI,
// whose own defaults in ffmpeg are older codecs at a lower quality; VP9 at
// constant quality in WebM, which takes no H.264; any other container
// ffmpeg's choice for it.
std::vector<std::string> video_encoder_arguments(const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    // The cast is needed because tolower() is undefined for negative values, which a plain char
    // can hold. "CLIP.MP4" is thus treated like "clip.mp4".
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* h264 : {"mp4", "m4v", "mov", "mkv", "avi", "ts"}) {
        if (extension == h264) return {"-c:v", "libx264"};
    }
    if (extension == "webm") return {"-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0"};
    return {};
}

// Owns an ffmpeg child that reads raw frames from a pipe and encodes them into the part file. Only
// finish() turns that file into the final one; if the sink is destroyed before that, after an
// error or an early end, the part file is removed.
class VideoSink : public FrameSink {
public:
    VideoSink(const VideoOutput& video, const FrameFormat& format)
        : path_(video.path), part_path_(video_part_path(video.path)), bytes_(format.byte_count()) {
        require_ffmpeg_program("--video", "ffmpeg");
        // ffprobe is used only in finish(), but asking for it now avoids finding it missing after
        // the whole video has been encoded.
        require_ffmpeg_program("--video", "ffprobe");
        refuse_existing(video.overwrite);
        make_parent_directory("--video", path_);
        // The -y lets ffmpeg replace a part file left by an earlier run; the final name was
        // checked above. With -nostdin ffmpeg does not take the pixel bytes on its standard input
        // for key presses.
        std::vector<std::string> argv = {
            "ffmpeg",      "-hide_banner",
            "-loglevel",   "error",
            "-nostdin",    "-y",
            "-f",          "rawvideo",
            "-pix_fmt",    format.channels == 4 ? "rgba" : "rgb24",
            "-video_size", std::to_string(format.width) + "x" + std::to_string(format.height),
            "-framerate",  video.frame_rate,
            "-i",          "pipe:0"};
        // ffmpeg numbers its inputs in the order given: the frames are 0 and the sound file is 1,
        // which the two -map options rely on. Only the first audio stream is taken.
        if (!video.sound_from.empty()) {
            // The sound as it is, no longer than the frames.
            argv.insert(argv.end(), {"-i", ffmpeg_file_url(video.sound_from), "-map", "0:v:0",
                                     "-map", "1:a:0", "-c:a", "copy", "-shortest"});
        }
        // Common players need yuv420p, which needs an even width and height;
        // the pixels keep the input's shape.
        argv.insert(argv.end(),
                    {"-vf",
                     "pad=ceil(iw/2)*2:ceil(ih/2)*2,setsar=" + std::to_string(video.aspect_width) +
                         "/" + std::to_string(video.aspect_height),
                     "-pix_fmt", "yuv420p"});
        // ffmpeg applies options to the next file named, so the encoder's options have to come
        // after the inputs and before the output path, which must be last.
        const std::vector<std::string> encoder = video_encoder_arguments(path_);
        argv.insert(argv.end(), encoder.begin(), encoder.end());
        argv.push_back(ffmpeg_file_url(part_path_));
        std::string error;
        if (!host_platform::start_child(argv, host_platform::ChildPipe::ToInput, child_, error)) {
            throw HostError("--video: cannot start ffmpeg: " + error);
        }
    }
    ~VideoSink() override {
        // The child is ended first, so that nothing still writes to the part file when it is
        // removed. Reading the errors closes their file; the text itself is not needed here.
        host_platform::finish_child(child_);
        read_child_errors(child_);
        // Only a whole video is kept; an unfinished one only took room.
        if (!whole_) remove_part();
    }

    void write(const uint8_t* pixels, int64_t index) override {
        // A short write means that ffmpeg no longer reads the pipe, usually because it has exited.
        // Its exit code and messages say why, and they are complete only after the child has
        // ended.
        if (std::fwrite(pixels, 1, bytes_, child_.pipe) != bytes_) {
            const int code = host_platform::finish_child(child_);
            fail("ffmpeg stopped taking frames for " + path_ + " after " + counted(index, "frame") +
                     " (exit code " + std::to_string(code) + ")",
                 read_child_errors(child_));
        }
        // Relies on indexes that start at 0 and have no gaps, because finish() compares this
        // number with the frames found in the file.
        frames_ = index + 1;
    }
    // The order matters: ffmpeg must have ended before its file can be counted, and the count must
    // match before the file takes the final name. An earlier video under that name therefore
    // survives a run that fails.
    void finish() override {
        const int code = host_platform::finish_child(child_);
        const std::string errors = read_child_errors(child_);
        if (code != 0) {
            fail("ffmpeg failed to write " + path_ + " (exit code " + std::to_string(code) + ")",
                 errors);
        }
        // Whole means readable, with every frame in it.
        std::string why;
        const int64_t frames = count_video_frames(part_path_, why);
        // An exit code of 0 is not enough: with 300 frames sent and 298 found, the video is
        // refused. A count of -1 means that ffprobe could not read the file, and why then already
        // holds its words.
        if (frames != frames_) {
            if (frames >= 0) {
                why = "it holds " + counted(frames, "frame") + " of the " +
                      std::to_string(frames_) + " sent";
            }
            fail("ffmpeg wrote " + path_ + " but it is not whole: " + why, errors);
        }
        std::string error;
        if (!host_platform::replace_file(part_path_, path_, error)) {
            fail("cannot rename " + part_path_ + " to " + path_ + ": " + error, "");
        }
        // Set last, so that every earlier way out leaves the removal of the part file to the
        // destructor.
        whole_ = true;
    }

private:
    void refuse_existing(bool overwrite) const {
        std::error_code ec;
        const std::filesystem::path target = host_platform::to_path(path_);
        // A directory is refused even with --overwrite, which only allows replacing a file.
        if (std::filesystem::is_directory(target, ec)) {
            throw HostError("--video: " + path_ + " is a directory; give a file name");
        }
        if (std::filesystem::exists(target, ec) && !overwrite) {
            throw HostError("--video: " + path_ +
                            " already exists; give --overwrite to replace it, or another name");
        }
    }

    // Throws what went wrong, in ffmpeg's words when it wrote some; a full
    // disk is said as such, with the path, whatever ffmpeg's exit code.
    [[noreturn]] void fail(const std::string& what, const std::string& errors) {
        // Several callers reach this with the errors file already read and closed, which is why
        // they pass its text along. The destructor may try the removal again; a file that is gone
        // is ignored.
        remove_part();
        const std::string tail = last_error_lines(errors);
        // Searched in the whole text and not just in the tail, since ffmpeg may write further
        // lines after this one and push it out of the last three.
        if (errors.find("No space left on device") != std::string::npos) {
            throw HostError("--video: no space left on the device for " + path_ + " after " +
                            counted(frames_, "frame") + "; it is not written (ffmpeg: " + tail +
                            ")");
        }
        throw HostError("--video: " + what + (tail.empty() ? "" : ": " + tail));
    }

    void remove_part() const {
        std::error_code ignored;
        std::filesystem::remove(host_platform::to_path(part_path_), ignored);
    }

    std::string path_;
    std::string part_path_;
    size_t bytes_;
    int64_t frames_ = 0;  // sent to ffmpeg
    bool whole_ = false;
    host_platform::ChildProcess child_;
};

// Passes each frame to its sinks in the order they were given and owns them. An exception from one
// sink goes straight to the caller, so the sinks after it do not get that frame.
class SinkGroup : public FrameSink {
public:
    explicit SinkGroup(std::vector<std::unique_ptr<FrameSink>> sinks) : sinks_(std::move(sinks)) {}
    void write(const uint8_t* pixels, int64_t index) override {
        for (auto& sink : sinks_) sink->write(pixels, index);
    }
    void finish() override {
        // If one sink fails here, those before it have already finished and keep their output,
        // while those after it are left unfinished.
        for (auto& sink : sinks_) sink->finish();
    }

private:
    std::vector<std::unique_ptr<FrameSink>> sinks_;
};

}  // namespace

std::string png_frame_file_name(int64_t index) {
    char name[40];
    // Index 7 gives "frame_000007.png". The zeros make name order equal frame order up to 999999;
    // larger indexes get more digits and still fit the 40 bytes.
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
    // The sinks are moved, since a unique_ptr cannot be copied; the group then destroys them.
    return std::make_unique<SinkGroup>(std::move(sinks));
}
