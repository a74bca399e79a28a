// The face tracker as the handles use it (FaceTracker::Create, Track,
// DrawOverlay) on frames made from a real photograph: a face moved, zoomed
// and tilted by known amounts; frames without a face; a face that comes and
// goes; bad model files; frames of every size.
#include <gtest/gtest.h>

#include <dlib/matrix.h>
#include <dlib/serialize.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/error_codes.h"
#include "tracking/face_tracker.h"
#include "tracking/landmark_model.h"

#include "photo_frames.h"
#include "png_io.h"
#include "test_support.h"

namespace {

using qx3d::FaceTracker;
using qx3d::FollowPose;
using qx3d::FrameShape;
using qx3d::TrackingConfig;
using qx3d_test::Image;
using qx3d_test::PhotoPlacement;

constexpr float kFps = 30.0f;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

bool ModelInstalled() { return std::filesystem::exists(qx3d::kDefaultLandmarkModel); }

TrackingConfig FaceConfig() {
    TrackingConfig config;
    config.follow = qx3d::FollowMode::kFace;
    return config;
}

std::unique_ptr<FaceTracker> MakeTracker(const TrackingConfig& config = FaceConfig()) {
    std::unique_ptr<FaceTracker> tracker;
    std::string error;
    const int32_t code = FaceTracker::Create(config, kFps, &tracker, &error);
    EXPECT_EQ(code, qx3d::kOk) << error;
    return tracker;
}

bool LoadPhoto(const std::string& name, Image* photo) {
    const std::string path = qx3d_test::SkimagePhoto(name);
    std::string error;
    return !path.empty() && qx3d_test::ReadPng(path, 3, photo, &error);
}

FollowPose TrackOne(FaceTracker& tracker, const std::vector<uint8_t>& frame, int width, int height, int channels) {
    FrameShape shape;
    shape.width = width;
    shape.height = height;
    shape.channels = channels;
    FollowPose pose;
    tracker.Track(frame.data(), shape, &pose);
    return pose;
}

#define SKIP_WITHOUT_TRACKING_DATA(photo)                                           \
    if (!ModelInstalled()) GTEST_SKIP() << "no landmark model (libdlib-data) here"; \
    if (!LoadPhoto("astronaut.png", &(photo))) GTEST_SKIP() << "no astronaut.png (python3-skimage) here"

// The astronaut moves across the frame, zooms in and out and tilts her
// head both ways over two seconds, slowly enough that smoothing keeps up.
PhotoPlacement MovingPlacement(int frame) {
    const float t = static_cast<float>(frame) / kFps;
    PhotoPlacement at;
    at.centre_x = 320.0f + 40.0f * std::sin(0.5f * 3.14159265f * t);
    at.centre_y = 300.0f - 20.0f * t;
    at.scale = 1.1f + 0.25f * std::sin(0.8f * t);
    at.roll_degrees = 18.0f * std::sin(0.6f * 3.14159265f * t);
    return at;
}

class MovingFace : public ::testing::TestWithParam<int> {};

TEST_P(MovingFace, FollowsPositionSizeAndRollOfARealFace) {
    Image photo;
    SKIP_WITHOUT_TRACKING_DATA(photo);
    const int channels = GetParam();
    auto tracker = MakeTracker();
    ASSERT_TRUE(tracker);
    constexpr int kFrames = 60;
    constexpr int kSettle = 8;  // the detection and its confirming frames
    for (int i = 0; i < kFrames; ++i) {
        const PhotoPlacement at = MovingPlacement(i);
        const FollowPose pose =
            TrackOne(*tracker, qx3d_test::PhotoFrame(photo, at, kWidth, kHeight, channels), kWidth, kHeight, channels);
        if (i < kSettle) continue;
        float x, y;
        qx3d_test::PhotoPointInFrame(photo, at, qx3d_test::kAstronautFaceX, qx3d_test::kAstronautFaceY, &x, &y);
        const float width = qx3d_test::kAstronautFaceWidth * at.scale;
        const float roll = qx3d_test::kAstronautRoll + at.roll_degrees;
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_GT(pose.weight, 0.0f);
        EXPECT_NEAR(pose.face_x * kWidth, x, 0.1f * width);
        EXPECT_NEAR(pose.face_y * kHeight, y, 0.1f * width);
        EXPECT_NEAR(pose.face_size * kHeight, width, 0.15f * width);
        EXPECT_NEAR(pose.roll, roll, 4.0f);
        // A face seen from the front, eyes open, smiling with lips apart.
        EXPECT_LT(std::fabs(pose.yaw), 15.0f);
        EXPECT_LT(pose.blink_left, 0.3f);
        EXPECT_LT(pose.blink_right, 0.3f);
    }
}

INSTANTIATE_TEST_SUITE_P(RgbAndRgba, MovingFace, ::testing::Values(3, 4));

TEST(FaceTracking, TheSameFramesGiveTheSamePoses) {
    Image photo;
    SKIP_WITHOUT_TRACKING_DATA(photo);
    auto first = MakeTracker();
    auto second = MakeTracker();
    ASSERT_TRUE(first && second);
    for (int i = 0; i < 20; ++i) {
        const auto frame = qx3d_test::PhotoFrame(photo, MovingPlacement(3 * i), kWidth, kHeight, 3);
        const FollowPose a = TrackOne(*first, frame, kWidth, kHeight, 3);
        const FollowPose b = TrackOne(*second, frame, kWidth, kHeight, 3);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "frame " << i;
    }
}

// Frames with no face in them: photographs of things and flat or patterned
// frames. The tracker never follows anything.
TEST(FaceTracking, FramesWithoutAFaceLeaveTheWeightAtZero) {
    if (!ModelInstalled()) GTEST_SKIP() << "no landmark model (libdlib-data) here";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    for (const char* name : {"coffee.png", "rocket.png", "chelsea.png"}) {
        Image photo;
        if (!LoadPhoto(name, &photo)) continue;
        PhotoPlacement at;
        at.centre_x = kWidth / 2.0f;
        at.centre_y = kHeight / 2.0f;
        at.scale = 1.2f;
        inputs.emplace_back(name, qx3d_test::PhotoFrame(photo, at, kWidth, kHeight, 3));
    }
    inputs.emplace_back("flat grey", std::vector<uint8_t>(kWidth * kHeight * 3, 128));
    inputs.emplace_back("black", std::vector<uint8_t>(kWidth * kHeight * 3, 0));
    inputs.emplace_back("pattern", qx3d_test::Background(kWidth, kHeight, 3));
    for (const auto& input : inputs) {
        auto tracker = MakeTracker();
        ASSERT_TRUE(tracker);
        for (int i = 0; i < 30; ++i) {
            const FollowPose pose = TrackOne(*tracker, input.second, kWidth, kHeight, 3);
            ASSERT_EQ(pose.weight, 0.0f) << input.first << ", frame " << i;
        }
    }
}

// A landscape, the face for two seconds, the landscape again: the weight
// stays 0 while the new face is confirmed, eases to 1 over about half a
// second, holds for about a quarter of a second after the face has gone and
// eases back to 0 over about half a second.
TEST(FaceTracking, AFaceComingAndGoingEasesTheWeightOnAndOff) {
    Image photo, landscape;
    SKIP_WITHOUT_TRACKING_DATA(photo);
    if (!LoadPhoto("coffee.png", &landscape)) GTEST_SKIP() << "no coffee.png (python3-skimage) here";
    PhotoPlacement at;
    at.centre_x = kWidth / 2.0f;
    at.centre_y = kHeight / 2.0f + 60.0f;
    at.scale = 1.2f;
    const auto without = qx3d_test::PhotoFrame(landscape, at, kWidth, kHeight, 3);
    const auto with = qx3d_test::PhotoFrame(photo, at, kWidth, kHeight, 3);
    constexpr int kArrives = 15, kLeaves = 75, kEnd = 120;
    auto tracker = MakeTracker();
    ASSERT_TRUE(tracker);
    std::vector<float> weight;
    for (int i = 0; i < kEnd; ++i) {
        const bool face = i >= kArrives && i < kLeaves;
        weight.push_back(TrackOne(*tracker, face ? with : without, kWidth, kHeight, 3).weight);
    }
    std::ostringstream trace;
    for (float w : weight) trace << w << " ";
    SCOPED_TRACE("weights: " + trace.str());
    // Nothing before the face, nor on its first two frames (confirming).
    for (int i = 0; i < kArrives + 2; ++i) EXPECT_EQ(weight[i], 0.0f) << i;
    // It rises, step by step, to 1 within the search, the confirmation and
    // half a second of easing.
    int rise = kArrives;
    while (rise < kLeaves && weight[rise] == 0.0f) ++rise;
    EXPECT_LE(rise, kArrives + 6);
    EXPECT_LT(weight[rise], 0.2f);
    for (int i = rise + 1; i < kLeaves; ++i) EXPECT_GE(weight[i], weight[i - 1]) << i;
    EXPECT_EQ(weight[rise + 15], 1.0f);
    EXPECT_LT(weight[rise + 13], 1.0f);
    // Held after the face has gone: a few frames to notice, a quarter of a
    // second kept.
    for (int i = kLeaves; i < kLeaves + 8; ++i) EXPECT_EQ(weight[i], 1.0f) << i;
    int fall = kLeaves;
    while (fall < kEnd && weight[fall] == 1.0f) ++fall;
    EXPECT_LE(fall, kLeaves + 8 + 5);
    for (int i = fall + 1; i < kEnd; ++i) EXPECT_LE(weight[i], weight[i - 1]) << i;
    EXPECT_GT(weight[fall + 12], 0.0f);
    EXPECT_EQ(weight[fall + 15], 0.0f);
}

// The model file: missing is a file error naming the package that ships
// it; anything that is not a 68-point model is a model error; both name the
// file; a failed read is tried again on the next Create.
struct BadModel {
    const char* name;
    int32_t code;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string FiveLandmarkModel() {
    // A shape predictor's first fields as dlib writes them, for 5 points.
    std::ostringstream out;
    dlib::serialize(1, out);
    dlib::matrix<float, 0, 1> mean(10);
    mean = 0.5f;
    dlib::serialize(mean, out);
    return out.str();
}

TEST(FaceTracking, BadModelFilesAreRefusedWithTheirName) {
    const std::string dir = qx3d_test::ScratchDir();
    const std::string missing = dir + "/missing.dat";
    WriteBytes(dir + "/empty.dat", "");
    WriteBytes(dir + "/garbage.dat", "this is not a model, just a line of text\n");
    WriteBytes(dir + "/five_points.dat", FiveLandmarkModel());
    std::vector<BadModel> cases = {
        {"missing.dat", qx3d::kErrFile},     {"empty.dat", qx3d::kErrGltf},   {"garbage.dat", qx3d::kErrGltf},
        {"five_points.dat", qx3d::kErrGltf}, {"picture.png", qx3d::kErrGltf}, {"truncated.dat", qx3d::kErrGltf},
    };
    // A picture: one of the suites' golden PNGs, copied.
    for (const auto& entry : std::filesystem::directory_iterator(qx3d_test::GoldenDir())) {
        if (entry.path().extension() != ".png") continue;
        std::filesystem::copy_file(entry.path(), dir + "/picture.png");
        break;
    }
    if (ModelInstalled()) {
        // The real model cut off after its first two megabytes.
        std::ifstream real(qx3d::kDefaultLandmarkModel, std::ios::binary);
        std::string head(2 << 20, '\0');
        real.read(&head[0], static_cast<std::streamsize>(head.size()));
        WriteBytes(dir + "/truncated.dat", head);
    } else {
        cases.pop_back();
    }
    for (const auto& bad : cases) {
        TrackingConfig config = FaceConfig();
        config.model = dir + "/" + bad.name;
        std::unique_ptr<FaceTracker> tracker;
        std::string error;
        const int32_t code = FaceTracker::Create(config, kFps, &tracker, &error);
        EXPECT_EQ(code, bad.code) << bad.name << ": " << error;
        EXPECT_NE(error.find(config.model), std::string::npos) << error;
        // A file of the user's is not one a package installs.
        EXPECT_EQ(error.find("libdlib-data"), std::string::npos) << error;
        EXPECT_FALSE(tracker);
    }
}

TEST(FaceTracking, AModelThatFailedIsReadAgainOnTheNextCreate) {
    if (!ModelInstalled()) GTEST_SKIP() << "no landmark model (libdlib-data) here";
    TrackingConfig config = FaceConfig();
    config.model = qx3d_test::ScratchDir() + "/model.dat";
    std::unique_ptr<FaceTracker> tracker;
    std::string error;
    EXPECT_EQ(FaceTracker::Create(config, kFps, &tracker, &error), qx3d::kErrFile);
    std::filesystem::create_symlink(qx3d::kDefaultLandmarkModel, config.model);
    EXPECT_EQ(FaceTracker::Create(config, kFps, &tracker, &error), qx3d::kOk) << error;
    EXPECT_TRUE(tracker);
}

// Trackers made on several threads at once, as handles are: the model is
// read once and shared by all of them, and they all follow alike.
TEST(FaceTracking, TrackersMadeAtOnceShareOneModelAndAgree) {
    Image photo;
    SKIP_WITHOUT_TRACKING_DATA(photo);
    constexpr int kThreads = 4;
    std::vector<std::shared_ptr<const qx3d::LandmarkModel>> models(kThreads);
    std::vector<FollowPose> poses(kThreads);
    std::vector<int32_t> codes(kThreads, -1);
    const auto frame = qx3d_test::PhotoFrame(photo, MovingPlacement(0), kWidth, kHeight, 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string error;
            std::unique_ptr<FaceTracker> tracker;
            codes[t] = FaceTracker::Create(FaceConfig(), kFps, &tracker, &error);
            qx3d::SharedLandmarkModel(qx3d::kDefaultLandmarkModel, &models[t], &error);
            for (int i = 0; tracker && i < 8; ++i) poses[t] = TrackOne(*tracker, frame, kWidth, kHeight, 3);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(codes[t], qx3d::kOk);
        EXPECT_TRUE(models[t]);
        EXPECT_EQ(models[t], models[0]);
        EXPECT_GT(poses[t].weight, 0.0f);
        EXPECT_EQ(std::memcmp(&poses[t], &poses[0], sizeof(FollowPose)), 0);
    }
}

// Frames of the smallest and the largest shapes, RGB and RGBA, tracked and
// drawn over: no face, no crash, nothing written outside the frame.
TEST(FaceTracking, FramesOfEveryShapeAreTakenInStride) {
    if (!ModelInstalled()) GTEST_SKIP() << "no landmark model (libdlib-data) here";
    TrackingConfig config = FaceConfig();
    config.show = qx3d::TrackingShow::kLandmarks;
    const int sides[][2] = {{1, 1}, {1, 8192}, {8192, 1}, {39, 41}, {8192, 8192}};
    for (const auto& side : sides) {
        for (int channels : {3, 4}) {
            auto tracker = MakeTracker(config);
            ASSERT_TRUE(tracker);
            std::vector<uint8_t> frame(static_cast<size_t>(side[0]) * side[1] * channels + 16, 77);
            const std::vector<uint8_t> tail(frame.end() - 16, frame.end());
            FrameShape shape;
            shape.width = side[0];
            shape.height = side[1];
            shape.channels = channels;
            for (int i = 0; i < 4; ++i) {
                FollowPose pose;
                tracker->Track(frame.data(), shape, &pose);
                tracker->DrawOverlay(frame.data(), shape);
                EXPECT_EQ(pose.weight, 0.0f);
            }
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), frame.end() - 16));
        }
    }
}

// show = landmarks draws the points and the axes over the face and nowhere
// far from it; show = none draws nothing.
TEST(FaceTracking, TheOverlayDrawsOnTheFaceOnly) {
    Image photo;
    SKIP_WITHOUT_TRACKING_DATA(photo);
    for (auto show : {qx3d::TrackingShow::kNone, qx3d::TrackingShow::kLandmarks}) {
        TrackingConfig config = FaceConfig();
        config.show = show;
        auto tracker = MakeTracker(config);
        ASSERT_TRUE(tracker);
        PhotoPlacement at;
        at.centre_x = 320.0f;
        at.centre_y = 300.0f;
        at.scale = 1.2f;
        const auto frame = qx3d_test::PhotoFrame(photo, at, kWidth, kHeight, 4);
        for (int i = 0; i < 6; ++i) TrackOne(*tracker, frame, kWidth, kHeight, 4);
        std::vector<uint8_t> drawn = frame;
        FrameShape shape;
        shape.width = kWidth;
        shape.height = kHeight;
        shape.channels = 4;
        tracker->DrawOverlay(drawn.data(), shape);
        float fx, fy;
        qx3d_test::PhotoPointInFrame(photo, at, qx3d_test::kAstronautFaceX, qx3d_test::kAstronautFaceY, &fx, &fy);
        const float reach = qx3d_test::kAstronautFaceWidth * at.scale;
        size_t near = 0, far = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
                if (std::memcmp(&drawn[i], &frame[i], 4) == 0) continue;
                (std::hypot(x - fx, y - fy) < reach ? near : far) += 1;
            }
        }
        EXPECT_EQ(far, 0u);
        if (show == qx3d::TrackingShow::kNone) {
            EXPECT_EQ(near, 0u);
        } else {
            EXPECT_GT(near, 68u * 4);
        }
    }
}

}  // namespace
