// The program with the stand-in renderer and the sample avatar: the demo
// script end to end, and avatar pixels where the avatar stands.
//
// These need the drawing renderer. When the build has none (the renderer
// target is off, or built without drawing), they are skipped; when it has
// one, they fail unless it really draws.
#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "test_pattern.h"

namespace {

constexpr bool kRendererDraws = QX_HOST_TEST_RENDERER_DRAWS != 0;

// GTEST_SKIP ends only the function it is in, so this is a macro.
#define REQUIRE_DRAWING_RENDERER() \
    if (!kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer"

const std::vector<std::string> kSampleAvatar = {"--model-dir",   Paths::samples + "/model",
                                                "--mesh-dir",    Paths::samples + "/mesh",
                                                "--pendant-dir", Paths::samples + "/pendants/hat"};

// How a rendered frame relates to the frame that went in.
struct Difference {
    size_t changed = 0;          // pixels that differ from the input
    size_t changed_corners = 0;  // of the four corner pixels
};

Difference compare(const uint8_t* before, const uint8_t* after, int width, int height, int channels) {
    Difference d;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            size_t at = (static_cast<size_t>(y) * width + x) * channels;
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && before[at + c] == after[at + c];
            if (same) continue;
            ++d.changed;
            if ((x == 0 || x == width - 1) && (y == 0 || y == height - 1)) ++d.changed_corners;
        }
    }
    return d;
}

TEST_F(HostTest, DemoScriptWritesTheFramesAtASmallSize) {
    REQUIRE_DRAWING_RENDERER();
    std::string out = path("demo");
    ProcessResult r = run_process({"/bin/bash", Paths::source_dir + "/scripts/demo.sh", "--no-setup", "--no-video",
                                   "--build-dir", Paths::build_dir, "--size", "320x180", "--frames", "8", "--out", out},
                                  "", drawing_renderer_env());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(out + "/frames"), std::string::npos) << r.out;

    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        Image frame;
        ASSERT_TRUE(load_png(out + "/frames/frame_00000" + std::to_string(i) + ".png", 3, frame));
        ASSERT_EQ(frame.width, 320);
        ASSERT_EQ(frame.height, 180);
        // Where the avatar stands the test pattern is covered; the corners
        // are background and keep the pattern exactly.
        std::vector<uint8_t> pattern(frame.pixels.size());
        draw_test_pattern(pattern.data(), 320, 180, 3, i);
        Difference d = compare(pattern.data(), frame.pixels.data(), 320, 180, 3);
        EXPECT_GT(d.changed, 320u * 180u / 50) << "no avatar drawn";
        EXPECT_LT(d.changed, 320u * 180u * 9 / 10) << "the whole frame was painted over";
        EXPECT_EQ(d.changed_corners, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/frames/frame_000008.png"));

    // Hat first, glasses from the middle frame on, with no renderer failure.
    std::string log = read_file(out + "/avatar_host.log");
    size_t hat = log.find("update pendant dir:" + Paths::samples + "/pendants/hat");
    size_t glasses = log.find("update pendant dir:" + Paths::samples + "/pendants/glasses");
    EXPECT_NE(hat, std::string::npos) << log;
    EXPECT_NE(glasses, std::string::npos) << log;
    EXPECT_LT(hat, glasses);
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
}

// Over two different plain backgrounds: pixels that the avatar leaves alone
// keep the background exactly, in both; the avatar covers part of the
// frame, and its opaque middle looks the same over either background.
TEST_F(HostTest, AvatarPixelsDifferOnlyWhereTheAvatarStands) {
    REQUIRE_DRAWING_RENDERER();
    const int width = 160, height = 120, channels = 4;
    const size_t pixels = static_cast<size_t>(width) * height;
    auto plain = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::string frame(pixels * channels, '\0');
        for (size_t p = 0; p < pixels; ++p) {
            frame[p * 4] = static_cast<char>(r);
            frame[p * 4 + 1] = static_cast<char>(g);
            frame[p * 4 + 2] = static_cast<char>(b);
            frame[p * 4 + 3] = static_cast<char>(255);
        }
        return frame;
    };
    const std::string green = plain(20, 200, 40), purple = plain(120, 30, 160);
    std::vector<std::string> args = kSampleAvatar;
    args.insert(args.end(),
                {"--input", "-", "--size", "160x120", "--format", "rgba", "--output", "-", "--log-level", "error"});
    ProcessResult on_green = run_default(args, green, drawing_renderer_env());
    ProcessResult on_purple = run_default(args, purple, drawing_renderer_env());
    ASSERT_EQ(on_green.exit_code, 0) << on_green.err;
    ASSERT_EQ(on_purple.exit_code, 0) << on_purple.err;
    ASSERT_EQ(on_green.out.size(), green.size());
    ASSERT_EQ(on_purple.out.size(), purple.size());

    const auto* in_g = reinterpret_cast<const uint8_t*>(green.data());
    const auto* out_g = reinterpret_cast<const uint8_t*>(on_green.out.data());
    const auto* in_p = reinterpret_cast<const uint8_t*>(purple.data());
    const auto* out_p = reinterpret_cast<const uint8_t*>(on_purple.out.data());
    size_t avatar = 0, same_over_both = 0, background_mismatch = 0;
    for (size_t p = 0; p < pixels; ++p) {
        const size_t at = p * 4;
        bool green_kept = std::equal(out_g + at, out_g + at + 3, in_g + at);
        bool purple_kept = std::equal(out_p + at, out_p + at + 3, in_p + at);
        if (green_kept != purple_kept) ++background_mismatch;
        if (!green_kept) ++avatar;
        if (!green_kept && std::equal(out_g + at, out_g + at + 3, out_p + at)) ++same_over_both;
    }
    Difference d = compare(in_g, out_g, width, height, channels);
    EXPECT_GT(avatar, pixels / 50) << "no avatar drawn";
    EXPECT_LT(avatar, pixels * 9 / 10) << "the whole frame was painted over";
    EXPECT_EQ(d.changed_corners, 0u);
    // Edge pixels blend with the background; the avatar's body does not.
    EXPECT_GT(same_over_both, avatar / 2);
    // A pixel is background in one run exactly when it is in the other,
    // up to the blended edge.
    EXPECT_LT(background_mismatch, avatar / 4 + 1);
}

}  // namespace
