// Frames in and out: raw streams, PNG files, video. The renderer double
// adds one to every byte of a frame it renders, so what comes out must be
// exactly what went in, marked once: no frame lost, repeated, reordered,
// cut or left unrendered.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform.h"

namespace {

std::string marked_by_double(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(static_cast<uint8_t>(c) + 1);
    return bytes;
}

std::vector<std::string> raw_args(const char* size, const char* format) {
    return {"--model-dir", Paths::model, "--mesh-dir", "mesh",     "--input", "-",           "--size",
            size,          "--format",   format,       "--output", "-",       "--log-level", "error"};
}

struct RawCase {
    const char* format;
    int channels;
    int width, height, frames;
};

void PrintTo(const RawCase& c, std::ostream* out) {
    *out << c.format << " " << c.width << "x" << c.height << " x" << c.frames;
}

class RawRoundTrip : public HostTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawRoundTrip, EveryFrameComesBackWithItsSize) {
    const RawCase& c = GetParam();
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    std::string input = make_raw_frames(c.width, c.height, c.channels, c.frames, 7);
    ProcessResult r = run_with_double(raw_args(size.c_str(), c.format), input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.size(), input.size());
    EXPECT_TRUE(r.out == marked_by_double(input)) << "the frame bytes changed on the way";
    EXPECT_NE(r.err.find(std::to_string(c.frames) + (c.frames == 1 ? " frame" : " frames") + " rendered, 0 failed"),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, RawRoundTrip,
                         ::testing::Values(RawCase{"rgba", 4, 64, 36, 5},
                                           RawCase{"rgb", 3, 33, 17, 4},  // odd row length
                                           RawCase{"rgb", 3, 1, 1, 1}, RawCase{"rgba", 4, 1280, 720, 3}),
                         [](const ::testing::TestParamInfo<RawCase>& info) {
                             const RawCase& c = info.param;
                             return std::string(c.format) + "_" + std::to_string(c.width) + "x" +
                                    std::to_string(c.height);
                         });

TEST_F(HostTest, FramesOptionStopsARawStreamEarly) {
    std::string input = make_raw_frames(8, 4, 4, 3, 1);
    std::vector<std::string> args = raw_args("8x4", "rgba");
    args.insert(args.end(), {"--frames", "2"});
    ProcessResult r = run_with_double(args, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == marked_by_double(input.substr(0, 2 * 8 * 4 * 4)));
}

TEST_F(HostTest, EmptyRawStreamIsNoFrames) {
    ProcessResult r = run_with_double(raw_args("8x4", "rgba"), "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("0 frames rendered, 0 failed"), std::string::npos) << r.err;
}

// A stream that ends inside a frame: the whole frames before it are written,
// the piece is reported and not rendered, and the exit code is 2.
// The input ended early: the whole frames are done, exit code 1 (2 when not
// even one frame came).
TEST_F(HostTest, ShortRawInputKeepsTheWholeFrames) {
    const size_t frame = 10 * 6 * 3;
    std::string input = make_raw_frames(10, 6, 3, 3, 3).substr(0, 2 * frame + frame / 2);
    ProcessResult r = run_with_double(raw_args("10x6", "rgb"), input);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out == marked_by_double(input.substr(0, 2 * frame)));
    EXPECT_NE(r.err.find("standard input ended inside frame 2 (90 of 180 bytes); that frame is "
                         "not rendered\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("2 frames rendered, 0 failed"), std::string::npos) << r.err;

    r = run_with_double(raw_args("10x6", "rgb"), input.substr(0, frame / 2));
    EXPECT_EQ(r.exit_code, 2) << r.err;
}

// Frames of the other pixel format than --format says: where their bytes
// do not make whole frames of it, the message says which format they fit.
TEST_F(HostTest, RawFramesOfTheOtherFormatAreNamed) {
    struct Case {
        const char* sent;
        const char* read_as;
        int frames;
        const char* hint;  // "" none
    };
    for (const Case& c :
         {Case{"rgba", "rgb", 2, "; were they RGBA frames? give --format rgba\n"},
          Case{"rgb", "rgba", 2, "; were they RGB frames? give --format rgb\n"}, Case{"rgb", "rgb", 2, ""}}) {
        SCOPED_TRACE(std::string(c.sent) + " as " + c.read_as);
        std::string input = make_raw_frames(10, 6, std::string(c.sent) == "rgba" ? 4 : 3, c.frames, 5);
        if (c.hint[0] == '\0') input.pop_back();
        ProcessResult r = run_with_double(raw_args("10x6", c.read_as), input);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("standard input ended inside frame"), std::string::npos) << r.err;
        if (c.hint[0] != '\0') {
            EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("were they"), std::string::npos) << r.err;
        }
    }
}

Image solid_image(int width, int height, int channels, uint8_t shade) {
    Image image{width, height, channels, {}};
    image.pixels.resize(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<uint8_t>(shade + i % 7);
    }
    return image;
}

// PNG files in, PNG files out: by directory or by wildcard, in name order,
// converted to the chosen format (an RGB file read as RGBA gets opaque alpha).
TEST_F(HostTest, PngFilesInPngFilesOut) {
    std::filesystem::create_directories(path("in"));
    std::vector<Image> images;
    for (int i = 0; i < 3; ++i) {
        images.push_back(solid_image(20, 10, 3, static_cast<uint8_t>(40 * i)));
        // Written in reverse so that name order and creation order differ.
        save_png(path("in/img_" + std::to_string(2 - i) + ".png"), images.back());
    }
    struct Way {
        const char* input;
        const char* format;
    };
    for (Way way : {Way{"in", "rgb"}, Way{"in/img_*.png", "rgba"}}) {
        SCOPED_TRACE(way.input);
        std::string out = path(std::string("out_") + way.format);
        ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", path(way.input),
                                           "--format", way.format, "--output", out, "--log-level", "none"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        int channels = std::string(way.format) == "rgba" ? 4 : 3;
        for (int i = 0; i < 3; ++i) {
            Image got;
            ASSERT_TRUE(load_png(out + "/frame_00000" + std::to_string(i) + ".png", channels, got));
            EXPECT_EQ(got.width, 20);
            EXPECT_EQ(got.height, 10);
            const Image& want = images[static_cast<size_t>(2 - i)];  // img_0 first
            for (size_t p = 0; p < 200; ++p) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(got.pixels[p * channels + c], static_cast<uint8_t>(want.pixels[p * 3 + c] + 1))
                        << "pixel " << p;
                }
                // Read as opaque (255), then marked by the double.
                if (channels == 4) {
                    ASSERT_EQ(got.pixels[p * 4 + 3], static_cast<uint8_t>(255 + 1));
                }
            }
        }
        EXPECT_FALSE(std::filesystem::exists(out + "/frame_000003.png"));
    }
}

TEST_F(HostTest, PngOfAnotherSizeIsNamed) {
    std::filesystem::create_directories(path("in"));
    save_png(path("in/a.png"), solid_image(8, 8, 3, 1));
    save_png(path("in/b.png"), solid_image(8, 9, 3, 1));
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", path("in"),
                                       "--output", "none", "--log-level", "none"});
    // Found at the second frame: the first is done, exit code 1.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(path("in/b.png") + ": is 8x9, expected 8x8"), std::string::npos) << r.err;
}

TEST_F(HostTest, VideoThroughFfmpeg) {
    if (host_platform::find_on_path("ffmpeg").empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    // An odd size: the video needs even sides and must be padded, not refused.
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--size", "63x47", "--frames",
                                       "6", "--video", path("v.mp4"), "--log-level", "none"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(std::filesystem::file_size(path("v.mp4")), 100u);
}

}  // namespace
