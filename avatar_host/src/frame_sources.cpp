/*
 * Supplies the frame loop with generated, streamed or PNG frames, and settles beforehand which PNG
 * files are read and how large a frame is. resolve_png_inputs flattens the arguments into one
 * list, read_first_png_size can take the frame size from a file of it, and a factory wraps list
 * and format in a source. The loop then calls read() with a rising index. The pattern and the PNG
 * list pick their frame by that index, while the raw stream ignores it and hands out whatever
 * bytes come next, so its calls must be in order.
 */
#include "frame_sources.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host_error.h"
#include "platform.h"
#include "png_files/png_files.h"
#include "test_pattern.h"

namespace {

// The PNG file, open for reading; throws HostError with the system's reason.
std::FILE* open_png(const std::string& file) {
    std::FILE* stream = host_platform::open_file(file, "rb");
    if (stream == nullptr) throw HostError("--input: " + file + ": " + std::strerror(errno));
    return stream;
}

class TestPatternSource : public FrameSource {
public:
    TestPatternSource(const FrameFormat& format, int64_t frames)
        : format_(format), frames_(frames) {}
    ReadStatus read(uint8_t* pixels, int64_t index) override {
        // With frames_ 90, indexes 0 to 89 give frames and 90 gives End.
        if (index >= frames_) return ReadStatus::End;
        draw_test_pattern(pixels, format_.width, format_.height, format_.channels, index);
        return ReadStatus::Frame;
    }

private:
    FrameFormat format_;
    int64_t frames_;
};

class RawStreamSource : public FrameSource {
public:
    RawStreamSource(std::FILE* stream, const FrameFormat& format)
        : stream_(stream), bytes_(format.byte_count()) {
        host_platform::set_binary_mode(stream);
    }
    // Gathers exactly bytes_ bytes. With bytes_ 12, a stream of 30 bytes gives Frame, Frame, then
    // Partial with partial_bytes 6; a stream of 24 gives End on the third call.
    ReadStatus read(uint8_t* pixels, int64_t) override {
        size_t got = 0;
        while (got < bytes_) {
            size_t n = std::fread(pixels + got, 1, bytes_ - got, stream_);
            if (n == 0) break;
            got += n;
        }
        // fread returns 0 at the end of input and on an error alike. Without this test a failed
        // read would pass for End or Partial.
        if (got < bytes_ && std::ferror(stream_)) {
            throw HostError(std::string("--input -: reading standard input failed: ") +
                            std::strerror(errno));
        }
        if (got == bytes_) return ReadStatus::Frame;
        if (got == 0) return ReadStatus::End;
        partial_bytes = got;
        return ReadStatus::Partial;
    }

private:
    // Borrowed: the source never closes it, so it must stay open as long as the source is read.
    std::FILE* stream_;
    size_t bytes_;
};

class PngListSource : public FrameSource {
public:
    PngListSource(std::vector<std::string> files, const FrameFormat& format)
        : files_(std::move(files)), format_(format) {}
    // Opens, decodes and closes one file per call, so a long list holds no more than one file
    // open.
    ReadStatus read(uint8_t* pixels, int64_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= files_.size()) return ReadStatus::End;
        const std::string& file = files_[static_cast<size_t>(index)];
        std::string error;
        std::FILE* stream = open_png(file);
        const bool read = read_png(stream, PngSize{format_.width, format_.height}, format_.channels,
                                   pixels, error);
        // Closed before the result is looked at, so that the throw below leaves no open file
        // behind.
        std::fclose(stream);
        if (!read) throw HostError("--input: " + file + ": " + error);
        return ReadStatus::Frame;
    }

private:
    std::vector<std::string> files_;
    FrameFormat format_;
};

bool has_png_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The cast matters where char is signed: a byte above 127 would reach tolower as a negative
    // number, which is undefined. ".PNG" becomes ".png" here.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}

}  // namespace

std::unique_ptr<FrameSource> make_test_pattern_source(const FrameFormat& format, int64_t frames) {
    return std::make_unique<TestPatternSource>(format, frames);
}

std::unique_ptr<FrameSource> make_raw_stream_source(std::FILE* stream, const FrameFormat& format) {
    return std::make_unique<RawStreamSource>(stream, format);
}

std::unique_ptr<FrameSource> make_png_list_source(std::vector<std::string> files,
                                                  const FrameFormat& format) {
    return std::make_unique<PngListSource>(std::move(files), format);
}

// Keeps the order of the arguments and any duplicates: a file named twice is listed twice.
std::vector<std::string> resolve_png_inputs(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        const std::filesystem::path where = host_platform::to_path(argument);
        if (std::filesystem::is_directory(where, ec)) {
            std::vector<std::string> inside;
            for (const auto& item : std::filesystem::directory_iterator(where, ec)) {
                if (item.is_regular_file(ec) && has_png_extension(item.path())) {
                    inside.push_back(host_platform::from_path(item.path()));
                }
            }
            if (inside.empty()) throw HostError("--input: no .png file in " + argument);
            // Directory iteration has no set order. This one is by character, so frame_10.png
            // comes before frame_2.png, while zero-padded names stay in numeric order.
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else if (std::filesystem::exists(where, ec)) {
            files.push_back(argument);
        } else {
            std::vector<std::string> matches = host_platform::expand_glob(argument);
            if (matches.empty()) {
                const bool wildcard = argument.find_first_of("*?[") != std::string::npos;
                throw HostError(std::string(wildcard ? "--input: no file matches "
                                                     : "--input: no such file: ") +
                                argument);
            }
            files.insert(files.end(), matches.begin(), matches.end());
        }
    }
    return files;
}

// Sets width and height only, and leaves format untouched when it throws; the channels stay the
// caller's choice.
void read_first_png_size(const std::string& file, FrameFormat& format) {
    PngSize size;
    std::string error;
    std::FILE* stream = open_png(file);
    const bool read = read_png_size(stream, size, error);
    std::fclose(stream);
    if (!read) throw HostError("--input: " + file + ": " + error);
    if (size.width < 1 || size.width > kMaxSide || size.height < 1 || size.height > kMaxSide) {
        throw HostError("--input: " + file + ": " + std::to_string(size.width) + "x" +
                        std::to_string(size.height) + " is larger than " +
                        std::to_string(kMaxSide) + " a side");
    }
    format.width = size.width;
    format.height = size.height;
}
