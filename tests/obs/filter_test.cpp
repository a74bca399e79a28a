// The OBS filter "Avatar (qxavatar)" inside libobs, as a streamer's camera
// source uses it: known frames through an asynchronous source with the
// filter on it, the composited output read back and held against what
// avatar_host draws for the same frames (NV12, I420, YUY2, BGRA, RGBA);
// settings changed while frames flow;
// an unreadable avatar file. Runs under Xvfb (run_under_xvfb.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "obs_harness.h"
#include "subprocess.h"

namespace {

using obs_test::FilteredSource;
using obs_test::Rgba;
using obs_test::SourceFrame;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
// Generous: the renderer starts a worker process and loads the avatar on a
// busy machine, and llvmpipe draws on the processor.
constexpr double kReadySeconds = 60;
constexpr double kFrameSeconds = 20;

const std::string kSamples = QX_SAMPLES_DIR;
const std::string kAvatar = kSamples + "/mesh/sample_avatar.glb";
const std::string kHat = kSamples + "/pendants/hat";

// A marker square at the top left, away from the avatar, tells the frames
// apart in the output.
constexpr uint32_t kMarker = 16;
uint8_t marker_level(int index) { return static_cast<uint8_t>(40 + (index % 16) * 12); }

// A smooth background (so that chroma subsampling loses nothing of it) and
// the frame's marker.
Rgba pattern(int index) {
    Rgba rgba;
    rgba.width = kWidth;
    rgba.height = kHeight;
    rgba.pixels.resize(size_t{kWidth} * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgba.pixels[(size_t{y} * kWidth + x) * 4];
            const bool marker = x < kMarker && y < kMarker;
            p[0] = marker ? marker_level(index) : static_cast<uint8_t>(60 + x * 120 / kWidth);
            p[1] = marker ? marker_level(index) : static_cast<uint8_t>(80 + y * 100 / kHeight);
            p[2] = marker ? marker_level(index) : static_cast<uint8_t>(150 - (x + index) % 40);
            p[3] = 255;
        }
    }
    return rgba;
}

bool shows_marker(const Rgba& frame, int index) {
    if (frame.width != kWidth) return false;
    const uint8_t* p = &frame.pixels[(size_t{kMarker / 2} * kWidth + kMarker / 2) * 4];
    return std::abs(p[0] - marker_level(index)) <= 4 && std::abs(p[1] - marker_level(index)) <= 4;
}

struct Difference {
    double mean = 0;      // over every R, G, B value
    double outliers = 0;  // share of pixels with a channel off by more than 24
    double changed = 0;   // share of pixels with a channel off by more than 40
};

Difference compare(const Rgba& a, const Rgba& b) {
    Difference d;
    const size_t pixels = size_t{a.width} * a.height;
    if (b.pixels.size() != pixels * 4 || a.pixels.size() != pixels * 4) return {255, 1, 1};
    double sum = 0;
    size_t outliers = 0, changed = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(a.pixels[i * 4 + c] - b.pixels[i * 4 + c]);
            sum += diff;
            worst = std::max(worst, diff);
        }
        outliers += worst > 24;
        changed += worst > 40;
    }
    d.mean = sum / (pixels * 3.0);
    d.outliers = static_cast<double>(outliers) / pixels;
    d.changed = static_cast<double>(changed) / pixels;
    return d;
}

obs_data_t* settings_for(const std::string& avatar, const std::string& pendants, bool follow_face) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "avatar_file", avatar.c_str());
    obs_data_set_string(settings, "pendant_dir", pendants.c_str());
    obs_data_set_bool(settings, "follow_face", follow_face);
    return settings;
}

// Outputs frame index and waits until the output shows it; the frame as
// the probe saw it (after the avatar filter) and the output.
struct Shown {
    SourceFrame source;  // what the test sent
    obs_test::ProbeSeen probe;
    Rgba output;
};

bool show(FilteredSource& camera, video_format format, int index, Shown* shown) {
    shown->source = obs_test::make_source_frame(pattern(index), format, 1000000000ull + index * 33333333ull);
    const uint64_t seen_before = camera.probe().count;
    camera.output(shown->source);
    if (!obs_test::wait_for([&] { return camera.probe().count > seen_before; }, kFrameSeconds)) {
        return false;
    }
    if (!obs_test::wait_for([&] { return shows_marker(obs_test::latest_output(nullptr), index); }, kFrameSeconds)) {
        return false;
    }
    shown->probe = camera.probe();
    shown->output = obs_test::latest_output(nullptr);
    return true;
}

bool probe_saw_frame_unchanged(const Shown& shown) {
    for (int plane = 0; plane < 3; ++plane) {
        if (shown.probe.frame.planes[plane] != shown.source.planes[plane]) return false;
    }
    return true;
}

// avatar_host --avatar on raw RGBA frames: what the filter's frames must show.
std::vector<Rgba> avatar_host_draws(const std::vector<Rgba>& frames) {
    std::string input;
    for (const Rgba& frame : frames) input.append(frame.pixels.begin(), frame.pixels.end());
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const ProcessResult run = run_process({QX_AVATAR_HOST, "--avatar", kAvatar, "--pendant-dir", kHat, "--input", "-",
                                           "--size", size, "--format", "rgba", "--output", "-", "--log-level", "none"},
                                          input);
    std::vector<Rgba> drawn;
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const size_t bytes = size_t{kWidth} * kHeight * 4;
    for (size_t at = 0; at + bytes <= run.out.size(); at += bytes) {
        Rgba frame;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.pixels.assign(run.out.begin() + at, run.out.begin() + at + bytes);
        drawn.push_back(frame);
    }
    return drawn;
}

struct FormatCase {
    video_format format;
    const char* name;
    double max_mean;      // mean difference of R, G, B values
    double max_outliers;  // share of pixels off by more than 24 (the avatar's edges in subsampled chroma)
};

class FilterDrawsTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FilterDrawsTest, OutputEqualsWhatAvatarHostDrawsWithTimestampsKept) {
    const FormatCase c = GetParam();
    obs_data_t* settings = settings_for(kAvatar, kHat, false);
    FilteredSource camera(settings);
    obs_data_release(settings);

    // Frames pass through unchanged until the avatar is ready.
    int index = 0;
    Shown shown;
    bool drawing = false;
    for (; !drawing; ++index) {
        ASSERT_TRUE(show(camera, c.format, index, &shown)) << "frame " << index << " never came out";
        drawing = !probe_saw_frame_unchanged(shown);
        if (!drawing) {
            ASSERT_LT(index, static_cast<int>(kReadySeconds * 30)) << "the avatar never appeared";
            EXPECT_EQ(obs_test::to_rgba(shown.probe.frame.view()).pixels,
                      obs_test::to_rgba(shown.source.view()).pixels);
        }
    }
    // The drawn frames, one by one: the renderer's frame count goes on by
    // one each. Its first frame was the filter's own, made with the handle.
    std::vector<Shown> drawn = {shown};
    for (int more = 0; more < 3; ++more, ++index) {
        ASSERT_TRUE(show(camera, c.format, index, &shown));
        drawn.push_back(shown);
    }
    std::vector<Rgba> host_input = {Rgba{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4, 0)}};
    for (const Shown& s : drawn) host_input.push_back(obs_test::to_rgba(s.source.view()));
    const std::vector<Rgba> expected = avatar_host_draws(host_input);
    ASSERT_EQ(expected.size(), host_input.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].probe.timestamp, drawn[i].source.timestamp) << c.name << " frame " << i;
        const Difference to_host = compare(drawn[i].output, expected[i + 1]);
        const Difference to_input = compare(drawn[i].output, host_input[i + 1]);
        EXPECT_LE(to_host.mean, c.max_mean) << c.name << " frame " << i;
        EXPECT_LE(to_host.outliers, c.max_outliers) << c.name << " frame " << i;
        // The avatar is there: a good part of the frame differs from the camera's.
        EXPECT_GT(to_input.changed, 0.03) << c.name << " frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FilterDrawsTest,
                         // Subsampled chroma blurs the avatar's edges a little (a mean of 0.9 here);
                         // the avatar one frame of its motion on or back is off by 1.5 on average.
                         // OBS's shader and libswscale read YUY2's packed chroma a little apart:
                         // its frames differ by 2.3 on average without the avatar already. An RGB
                         // source comes out exactly as avatar_host draws it.
                         ::testing::Values(FormatCase{VIDEO_FORMAT_NV12, "NV12", 1.2, 0.01},
                                           FormatCase{VIDEO_FORMAT_I420, "I420", 1.2, 0.01},
                                           FormatCase{VIDEO_FORMAT_YUY2, "YUY2", 2.8, 0.025},
                                           FormatCase{VIDEO_FORMAT_BGRA, "BGRA", 0.05, 0.0},
                                           FormatCase{VIDEO_FORMAT_RGBA, "RGBA", 0.05, 0.0}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Shows frames until condition holds for the latest one (a change of the
// settings takes effect on some later frame); false if it never does.
bool play_until(FilteredSource& camera, int* index, const std::function<bool(const Shown&)>& condition) {
    Shown shown;
    for (int tries = 0; tries < static_cast<int>(kReadySeconds * 30); ++tries, ++*index) {
        if (!show(camera, VIDEO_FORMAT_NV12, *index, &shown)) return false;
        if (condition(shown)) {
            ++*index;
            return true;
        }
    }
    return false;
}

bool drawn(const Shown& s) { return !probe_saw_frame_unchanged(s); }
bool untouched(const Shown& s) { return probe_saw_frame_unchanged(s); }

TEST(FilterSettingsTest, ChangesApplyWhilePlaying) {
    obs_data_t* settings = settings_for(kAvatar, "", false);
    FilteredSource camera(settings);
    int index = 0;
    ASSERT_TRUE(play_until(camera, &index, drawn));
    bool is_error = true;
    EXPECT_EQ(camera.status(&is_error), "Drawing the avatar.");
    EXPECT_FALSE(is_error);

    // A pendant: a new avatar session; the frames keep coming meanwhile.
    Shown before;
    ASSERT_TRUE(show(camera, VIDEO_FORMAT_NV12, index++, &before));
    obs_data_set_string(settings, "pendant_dir", kHat.c_str());
    camera.update_filter(settings);
    ASSERT_TRUE(play_until(
        camera, &index, [&](const Shown& s) { return drawn(s) && camera.status(nullptr) == "Drawing the avatar."; }));

    // No avatar: frames pass as they came.
    obs_data_set_string(settings, "avatar_file", "");
    camera.update_filter(settings);
    ASSERT_TRUE(play_until(camera, &index, untouched));
    EXPECT_EQ(camera.status(nullptr), "Choose an avatar file (.glb, .gltf, .vrm).");

    // "Follow my face" makes the handle again with a config.ini whose
    // [tracking] section says so: the avatar follows the face where the
    // renderer tracks faces, and a renderer that does not names the section
    // it refuses.
    obs_data_set_string(settings, "avatar_file", kAvatar.c_str());
    obs_data_set_bool(settings, "follow_face", true);
    camera.update_filter(settings);
    std::string status;
    ASSERT_TRUE(play_until(camera, &index, [&](const Shown&) {
        status = camera.status(nullptr);
        return status.find("Loading") == std::string::npos;
    }));
    EXPECT_TRUE(status == "Drawing the avatar." || status.find("tracking") != std::string::npos) << status;

    obs_data_set_bool(settings, "follow_face", false);
    camera.update_filter(settings);
    ASSERT_TRUE(play_until(
        camera, &index, [&](const Shown& s) { return drawn(s) && camera.status(nullptr) == "Drawing the avatar."; }));
    obs_data_release(settings);
}

TEST(FilterErrorsTest, UnreadableAvatarShowsTheReasonAndTheSourceKeepsPlaying) {
    const std::string bad = std::string(QX_TEST_SCRATCH_DIR) + "/not_an_avatar.glb";
    std::ofstream(bad) << "this is not a glTF file\n";
    obs_data_t* settings = settings_for(bad, "", false);
    FilteredSource camera(settings);
    obs_data_release(settings);
    int index = 0;
    std::string status;
    bool is_error = false;
    ASSERT_TRUE(play_until(camera, &index, [&](const Shown& s) {
        status = camera.status(&is_error);
        return untouched(s) && is_error;
    })) << status;
    EXPECT_NE(status.find("not a readable glTF file"), std::string::npos) << status;
    EXPECT_NE(status.find(bad), std::string::npos) << status;
    // Every later frame comes out as it came in, with its timestamp.
    for (int more = 0; more < 5; ++more, ++index) {
        Shown shown;
        ASSERT_TRUE(show(camera, VIDEO_FORMAT_NV12, index, &shown));
        EXPECT_TRUE(untouched(shown));
        EXPECT_EQ(shown.probe.timestamp, shown.source.timestamp);
    }
    bool logged = false;
    for (const std::string& line : obs_test::log_lines()) {
        logged = logged || (line.find("[qxavatar]") != std::string::npos &&
                            line.find("not a readable glTF file") != std::string::npos);
    }
    EXPECT_TRUE(logged);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string error;
    if (!obs_test::start_obs(kWidth, kHeight, QX_OBS_MODULE, &error)) {
        std::fprintf(stderr, "skipped: OBS cannot start here: %s\n", error.c_str());
        return 77;
    }
    const int result = RUN_ALL_TESTS();
    const long leaks = obs_test::stop_obs();
    if (leaks != 0) {
        std::fprintf(stderr, "libobs counts %ld memory leaks at shutdown\n", leaks);
        return 1;
    }
    return result;
}
