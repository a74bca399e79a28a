// The avatar follows a real face, through the five exports: frames made from
// Debian's photographs (python3-skimage) moved, zoomed and turned by known
// amounts, drawn in place by handles whose config.ini says [tracking]
// follow = face, with the small avatar of follow_avatar.h whose head is
// magenta. Skipped where the renderer is built without the face tracker or
// the landmark model or the photographs are not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "follow_avatar.h"
#include "photo_frames.h"
#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr char kLandmarkModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
// At 30 frames a second a new face holds for three frames, then the avatar
// eases onto it over half a second; frame n is drawn with the pose of the
// frames before it. From this frame on it is on the face.
constexpr int kOnTheFaceFrom = 24;

class FollowFaceTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        if (!QX3D_TEST_TRACKING) GTEST_SKIP() << "this renderer is built without the face tracker";
        if (!std::filesystem::exists(kLandmarkModel)) GTEST_SKIP() << "no " << kLandmarkModel << " (libdlib-data)";
        dir_ = ScratchDir();
        WriteFollowAvatar(dir_);
    }

    // Loads one of the photographs, or skips the test.
    bool LoadPhoto(const std::string& name, Image* photo) {
        const std::string path = SkimagePhoto(name);
        std::string error;
        return !path.empty() && ReadPng(path, 3, photo, &error);
    }

    // A handle of the follow avatar with `tracking` as its [tracking] section.
    void* Make(const std::string& name, const std::string& tracking) {
        const std::string model_dir = dir_ + "/" + name;
        std::filesystem::create_directories(model_dir);
        WriteTextFile(model_dir + "/config.ini",
                      "[mesh]\nfile = follow_avatar.gltf\n[placement]\nanchor = 0.2 0.6\nscale = 0.5\n" + tracking);
        void* handle = nullptr;
        const int32_t code = Create(MakeParam(model_dir, dir_), &handle);
        if (code == kCodeNoEgl) no_egl_ = true;
        EXPECT_TRUE(code == 0 || code == kCodeNoEgl) << LogCapture::Joined();
        return code == 0 ? handle : nullptr;
    }

    // Each frame drawn in place by `handle`.
    std::vector<std::vector<uint8_t>> DrawAll(void* handle, const std::vector<std::vector<uint8_t>>& inputs) {
        std::vector<std::vector<uint8_t>> drawn = inputs;
        for (std::vector<uint8_t>& frame : drawn) {
            EXPECT_EQ(Render(handle, &frame, kWidth, kHeight, 3), 0) << LogCapture::Joined();
        }
        return drawn;
    }

    static HeadSeen Head(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& input) {
        return FindHead(drawn, input, kWidth, kHeight, 3);
    }

    std::string dir_;
    bool no_egl_ = false;
};

#define SKIP_WITHOUT_EGL()                                         \
    do {                                                           \
        if (no_egl_) GTEST_SKIP() << "no usable EGL display here"; \
    } while (0)

// The face drifts, grows and tilts over two seconds; once on it, the
// avatar's head stays on the face's centre within a tenth of its width and
// at its roll within a few degrees, frame after frame. A worker and an
// in-process handle draw the same frames; follow = none draws what a
// config.ini without [tracking] draws.
TEST_F(FollowFaceTest, TheHeadFollowsAMovingFace) {
    Image photo;
    if (!LoadPhoto("astronaut.png", &photo)) GTEST_SKIP() << "no astronaut.png (python3-skimage)";
    constexpr int kFrames = 60;
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<PhotoPlacement> placements;
    for (int i = 0; i < kFrames; ++i) {
        const float t = static_cast<float>(i) / (kFrames - 1);
        PhotoPlacement at;
        at.centre_x = 330.0f + 70.0f * t;
        at.centre_y = 330.0f - 40.0f * t;
        at.scale = 1.0f + 0.3f * t;
        at.roll_degrees = 18.0f * t;
        placements.push_back(at);
        inputs.push_back(PhotoFrame(photo, at, kWidth, kHeight, 3));
    }
    std::vector<std::vector<uint8_t>> by_worker, in_process;
    {
        ScopedVariable mode("QX3D_RENDER_PROCESS", "worker");
        void* handle = Make("worker", "[tracking]\nfollow = face\n");
        SKIP_WITHOUT_EGL();
        ASSERT_NE(handle, nullptr);
        by_worker = DrawAll(handle, inputs);
    }
    {
        ScopedVariable mode("QX3D_RENDER_PROCESS", "inline");
        void* handle = Make("inline", "[tracking]\nfollow = face\n");
        ASSERT_NE(handle, nullptr);
        in_process = DrawAll(handle, inputs);
    }
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(by_worker[static_cast<size_t>(i)] == in_process[static_cast<size_t>(i)]);
        if (i < kOnTheFaceFrom) continue;
        const PhotoPlacement& at = placements[static_cast<size_t>(i)];
        float face_x = 0, face_y = 0;
        PhotoPointInFrame(photo, at, kAstronautFaceX, kAstronautFaceY, &face_x, &face_y);
        const double face_width = kAstronautFaceWidth * at.scale;
        const HeadSeen head = Head(by_worker[static_cast<size_t>(i)], inputs[static_cast<size_t>(i)]);
        ASSERT_GT(head.pixels, 100u);
        EXPECT_NEAR(head.x, face_x, 0.1 * face_width);
        EXPECT_NEAR(head.y, face_y, 0.1 * face_width);
        EXPECT_NEAR(head.roll, at.roll_degrees + kAstronautRoll, 4.0);
    }

    void* without = Make("without", "");
    void* none = Make("none", "[tracking]\nfollow = none\nmodel = /nonexistent/landmarks.dat\nshow = landmarks\n");
    ASSERT_NE(without, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(DrawAll(none, inputs) == DrawAll(without, inputs));
}

// No face (a photograph of a cup of coffee), then a face that appears and
// leaves again: without a face the avatar stands where [placement] puts it,
// as with follow = none; a new face must hold for a few frames before the
// avatar moves, then it eases onto it; a lost face is held for a moment,
// then the avatar eases back to its placement.
TEST_F(FollowFaceTest, WithoutAFaceTheAvatarStaysAndEasesOnAndOff) {
    Image face_photo, cup_photo;
    if (!LoadPhoto("astronaut.png", &face_photo) || !LoadPhoto("coffee.png", &cup_photo)) {
        GTEST_SKIP() << "no astronaut.png or coffee.png (python3-skimage)";
    }
    PhotoPlacement at;
    at.centre_x = 420.0f;
    at.centre_y = 300.0f;
    const std::vector<uint8_t> face = PhotoFrame(face_photo, at, kWidth, kHeight, 3);
    const std::vector<uint8_t> cup = PhotoFrame(cup_photo, at, kWidth, kHeight, 3);
    constexpr int kAppears = 15, kLeaves = 55, kFrames = 95;
    std::vector<std::vector<uint8_t>> inputs;
    for (int i = 0; i < kFrames; ++i) inputs.push_back(i >= kAppears && i < kLeaves ? face : cup);

    void* following = Make("face", "[tracking]\nfollow = face\n");
    SKIP_WITHOUT_EGL();
    void* standing = Make("none", "");
    ASSERT_NE(following, nullptr);
    ASSERT_NE(standing, nullptr);
    const std::vector<std::vector<uint8_t>> followed = DrawAll(following, inputs);
    const std::vector<std::vector<uint8_t>> placed = DrawAll(standing, inputs);

    float face_x = 0, face_y = 0;
    PhotoPointInFrame(face_photo, at, kAstronautFaceX, kAstronautFaceY, &face_x, &face_y);
    const auto off_face = [&](int i) {
        const HeadSeen head = Head(followed[static_cast<size_t>(i)], inputs[static_cast<size_t>(i)]);
        return std::hypot(head.x - face_x, head.y - face_y) / kAstronautFaceWidth;
    };
    bool eased_on = false, eased_off = false;
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const bool same = followed[static_cast<size_t>(i)] == placed[static_cast<size_t>(i)];
        if (i <= kAppears + 1) {
            EXPECT_TRUE(same) << "no face yet, or one not yet held";
        } else if (i >= kAppears + kOnTheFaceFrom && i <= kLeaves + 3) {
            EXPECT_LT(off_face(i), 0.1) << "on the face, and held a moment after it left";
        } else if (i >= kLeaves + kOnTheFaceFrom + 4) {
            EXPECT_TRUE(same) << "back where [placement] puts it";
        } else if (!same && off_face(i) > 0.3) {
            (i < kLeaves ? eased_on : eased_off) = true;
        }
    }
    EXPECT_TRUE(eased_on) << "a frame between its placement and the face on the way there";
    EXPECT_TRUE(eased_off) << "and on the way back";
}

// show = landmarks draws the tracking over the finished frame, around the
// face: the frames differ from those without it there, and only near it.
TEST_F(FollowFaceTest, ShowLandmarksDrawsOverTheFace) {
    Image photo;
    if (!LoadPhoto("astronaut.png", &photo)) GTEST_SKIP() << "no astronaut.png (python3-skimage)";
    PhotoPlacement at;
    at.centre_x = 420.0f;
    at.centre_y = 300.0f;
    const std::vector<std::vector<uint8_t>> inputs(kOnTheFaceFrom, PhotoFrame(photo, at, kWidth, kHeight, 3));
    void* shown = Make("shown", "[tracking]\nfollow = face\nshow = landmarks\n");
    SKIP_WITHOUT_EGL();
    void* plain = Make("plain", "[tracking]\nfollow = face\n");
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(plain, nullptr);
    const std::vector<uint8_t> with = DrawAll(shown, inputs).back(), without = DrawAll(plain, inputs).back();
    float face_x = 0, face_y = 0;
    PhotoPointInFrame(photo, at, kAstronautFaceX, kAstronautFaceY, &face_x, &face_y);
    size_t differing = 0, far_off = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
            if (with[i] == without[i] && with[i + 1] == without[i + 1] && with[i + 2] == without[i + 2]) continue;
            ++differing;
            if (std::hypot(x - face_x, y - face_y) > 1.5 * kAstronautFaceWidth) ++far_off;
        }
    }
    EXPECT_GT(differing, 100u);
    EXPECT_EQ(far_off, 0u);
}

// RGBA frames, drawn into another buffer, follow the face as RGB frames
// drawn in place do: the same colours, the input left as it was.
TEST_F(FollowFaceTest, RgbaFramesIntoAnotherBufferFollowAlike) {
    Image photo;
    if (!LoadPhoto("astronaut.png", &photo)) GTEST_SKIP() << "no astronaut.png (python3-skimage)";
    void* rgb = Make("rgb", "[tracking]\nfollow = face\n");
    SKIP_WITHOUT_EGL();
    void* rgba = Make("rgba", "[tracking]\nfollow = face\n");
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(rgba, nullptr);
    for (int i = 0; i < kOnTheFaceFrom + 4; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        PhotoPlacement at;
        at.centre_x = 360.0f + 2.0f * i;
        at.centre_y = 300.0f;
        std::vector<uint8_t> in_place = PhotoFrame(photo, at, kWidth, kHeight, 3);
        const std::vector<uint8_t> input = PhotoFrame(photo, at, kWidth, kHeight, 4);
        std::vector<uint8_t> output(input.size(), 0);
        ASSERT_EQ(Render(rgb, &in_place, kWidth, kHeight, 3), 0);
        ASSERT_EQ(qx_avatar3d_render(rgba, input.data(), output.data(), kFormat, kHeight, kWidth, 4), 0);
        EXPECT_TRUE(input == PhotoFrame(photo, at, kWidth, kHeight, 4));
        size_t differing = 0;
        for (size_t p = 0; p < in_place.size() / 3; ++p) {
            for (size_t c = 0; c < 3; ++c) differing += in_place[p * 3 + c] != output[p * 4 + c];
        }
        EXPECT_EQ(differing, 0u);
        if (i < kOnTheFaceFrom) continue;
        float face_x = 0, face_y = 0;
        PhotoPointInFrame(photo, at, kAstronautFaceX, kAstronautFaceY, &face_x, &face_y);
        const HeadSeen head = Head(in_place, PhotoFrame(photo, at, kWidth, kHeight, 3));
        EXPECT_LT(std::hypot(head.x - face_x, head.y - face_y), 0.1 * kAstronautFaceWidth);
    }
}

// A follow = face handle needs the landmark model: a missing file is code 5
// naming it (a file of the user's is not one a package would install), a
// file that is not a landmark model code 8; either way no handle, with the line.
TEST_F(FollowFaceTest, CreateFailsWithoutAUsableLandmarkModel) {
    WriteTextFile(dir_ + "/not_a_model.dat", "these bytes are no shape predictor");
    const struct {
        const char* what;
        std::string model;
        int32_t code;
        std::vector<std::string> said;
    } cases[] = {
        {"missing", dir_ + "/gone.dat", 5, {"|ERROR|create_handle|error 5 ", dir_ + "/gone.dat", "No such file"}},
        {"relative to the model directory, missing", "gone.dat", 5, {dir_ + "/bad/gone.dat"}},
        {"not a landmark model", dir_ + "/not_a_model.dat", 8, {"|ERROR|create_handle|error 8 ", "not_a_model.dat"}},
    };
    for (const char* mode : {"worker", "inline"}) {
        ScopedVariable process("QX3D_RENDER_PROCESS", mode);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode) + ": " + c.what);
            std::filesystem::create_directories(dir_ + "/bad");
            WriteTextFile(dir_ + "/bad/config.ini",
                          "[mesh]\nfile = follow_avatar.gltf\n[tracking]\nfollow = face\nmodel = " + c.model + "\n");
            LogCapture::Clear();
            void* handle = nullptr;
            const int32_t code = Create(MakeParam(dir_ + "/bad", dir_), &handle);
            if (code == kCodeNoEgl) GTEST_SKIP() << "no usable EGL display here";
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(handle, nullptr);
            for (const std::string& text : c.said) EXPECT_TRUE(LogCapture::Contains(text)) << LogCapture::Joined();
            EXPECT_FALSE(LogCapture::Contains("libdlib-data")) << LogCapture::Joined();
        }
    }
}

}  // namespace
}  // namespace qx3d_test
