// The drawing of an avatar that follows a face, given the face's pose
// directly (the tracker is not the subject here; the end-to-end tests in
// follow_face_test.cpp run it): where the head lands, how large, how it
// rolls, how the weight blends it with [placement], that weight 0 draws
// exactly what follow = none draws, and the expressions the face drives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "core/error_codes.h"
#include "drawing/avatar_renderer.h"
#include "follow_avatar.h"
#include "handle/render_call.h"
#include "test_support.h"

namespace qx3d_test {
namespace {

using qx3d::AvatarRenderer;
using qx3d::FollowPose;
using qx3d::FrameShape;
using qx3d::PixelRect;

constexpr int kWidth = 320, kHeight = 240;

struct Drawn {
    std::vector<uint8_t> frame;
    PixelRect region;
};

class FollowDrawingTest : public ::testing::Test {
protected:
    // A renderer of the follow avatar with this config.ini after its [mesh].
    std::unique_ptr<AvatarRenderer> Make(const std::string& extra, bool rigged = true, uint64_t options = 1) {
        const std::string dir = ScratchDir() + "/" + std::to_string(made_++);
        WriteFollowAvatar(dir, rigged);
        WriteTextFile(dir + "/config.ini", "[mesh]\nfile = follow_avatar.gltf\n" + extra);
        std::unique_ptr<AvatarRenderer> renderer;
        const int32_t code = AvatarRenderer::Create(MakeParam(dir, dir, options), &renderer);
        if (code == qx3d::kErrEgl) no_egl_ = true;
        EXPECT_TRUE(code == qx3d::kOk || code == qx3d::kErrEgl) << code;
        return renderer;
    }

    static Drawn Draw(AvatarRenderer* renderer, uint64_t frame, const FollowPose& pose) {
        const FrameShape shape{kHeight, kWidth, 3};
        Drawn drawn;
        drawn.frame = Flat();
        std::vector<uint8_t> layer(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_EQ(renderer->RenderLayer(shape, frame, pose, layer.data(), &drawn.region), qx3d::kOk);
        qx3d::ComposeFrame(drawn.frame.data(), drawn.frame.data(), shape, layer.data(), drawn.region);
        return drawn;
    }

    static std::vector<uint8_t> Flat() { return std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 3, 96); }

    static HeadSeen Head(const Drawn& drawn) { return FindHead(drawn.frame, Flat(), kWidth, kHeight, 3); }

    static FollowPose OnFace(float x, float y, float size, float roll) {
        FollowPose pose;
        pose.weight = 1.0f;
        pose.face_x = x;
        pose.face_y = y;
        pose.face_size = size;
        pose.roll = roll;
        return pose;
    }

    // A renderer of the sample VRM avatar (expressions aa, blink, happy, ...).
    std::unique_ptr<AvatarRenderer> MakeVrm(const std::string& extra, uint64_t options = 1) {
        const std::string dir = ScratchDir() + "/" + std::to_string(made_++);
        WriteTextFile(dir + "/config.ini", "[mesh]\nfile = sample_avatar.vrm\n[tracking]\nfollow = face\n" + extra);
        std::unique_ptr<AvatarRenderer> renderer;
        const int32_t code = AvatarRenderer::Create(MakeParam(dir, SamplesDir() + "/mesh", options), &renderer);
        if (code == qx3d::kErrEgl) no_egl_ = true;
        EXPECT_TRUE(code == qx3d::kOk || code == qx3d::kErrEgl) << code;
        return renderer;
    }

    bool no_egl_ = false;
    int made_ = 0;
};

#define SKIP_WITHOUT_EGL()                                         \
    do {                                                           \
        if (no_egl_) GTEST_SKIP() << "no usable EGL display here"; \
    } while (0)

// Fully on the face: the head's centre on the face's centre, its width the
// face's times head_scale, its roll the face's (limited to 40 degrees); the
// region stays around the avatar. Without neck and head bones the avatar
// turns as a whole about the top seventh of its box, which holds its head
// (the head box is 0.18 wide, that part 0.243).
TEST_F(FollowDrawingTest, TheHeadLandsOnTheFaceAtItsSizeAndRoll) {
    struct Case {
        const char* what;
        bool rigged;
        float head_scale;
        float x, y, size, roll;
        double expected_roll;
        double width_share;  // the magenta head's width over face width * head_scale
    };
    const Case cases[] = {
        {"centred, upright", true, 1.0f, 0.5f, 0.5f, 0.2f, 0.0f, 0.0, 1.0},
        {"left and up, tilted", true, 1.0f, 0.3f, 0.35f, 0.25f, 20.0f, 20.0, 1.0},
        {"right and down, tilted the other way", true, 1.0f, 0.72f, 0.62f, 0.15f, -30.0f, -30.0, 1.0},
        {"head_scale 1.5", true, 1.5f, 0.45f, 0.4f, 0.16f, 10.0f, 10.0, 1.0},
        {"a roll past the limit", true, 1.0f, 0.5f, 0.45f, 0.2f, 70.0f, 40.0, 1.0},
        {"no bones: turns as a whole", false, 1.0f, 0.4f, 0.4f, 0.25f, 15.0f, 15.0, 0.18 / 0.243},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<AvatarRenderer> renderer =
            Make("[tracking]\nfollow = face\nhead_scale = " + std::to_string(c.head_scale) + "\n", c.rigged);
        SKIP_WITHOUT_EGL();
        ASSERT_NE(renderer, nullptr);
        const Drawn drawn = Draw(renderer.get(), 0, OnFace(c.x, c.y, c.size, c.roll));
        const HeadSeen head = Head(drawn);
        ASSERT_GT(head.pixels, 50u);
        const double face_width = c.size * kHeight;
        EXPECT_NEAR(head.x, c.x * kWidth, 0.1 * face_width);
        EXPECT_NEAR(head.y, c.y * kHeight, 0.1 * face_width);
        EXPECT_NEAR(head.roll, c.expected_roll, 3.0);
        EXPECT_NEAR(head.width, face_width * c.head_scale * c.width_share, 0.2 * face_width * c.head_scale);
        // The body below the head, and the region around it, not the frame.
        EXPECT_GT(drawn.region.y + drawn.region.height, head.y + face_width);
        EXPECT_LT(drawn.region.width, kWidth * 3 / 4);
    }
}

// The head turns as the person's does, seen in the frame: a face turning to
// the frame's right turns the avatar's nose to the frame's right, one
// looking up lifts it; beyond 60 degrees of yaw the head turns no further.
// A face that looks at the camera from the frame's side or top is drawn
// looking at the viewer too, and so is one followed by an avatar that
// [orientation] turns aside. With and without neck and head bones alike.
TEST_F(FollowDrawingTest, TheHeadTurnsAsTheFaceTurns) {
    struct Case {
        const char* what;
        float x, y, yaw, pitch;
        int right, up;  // where the nose goes from the head's centre: +1, -1 or 0
    };
    const Case cases[] = {
        {"to the frame's right", 0.5f, 0.4f, 30.0f, 0.0f, 1, 0},
        {"to the frame's left", 0.5f, 0.4f, -30.0f, 0.0f, -1, 0},
        {"looking up", 0.5f, 0.4f, 0.0f, 25.0f, 0, 1},
        {"looking down", 0.5f, 0.4f, 0.0f, -25.0f, 0, -1},
        {"facing the camera at the frame's right", 0.85f, 0.4f, 0.0f, 0.0f, 0, 0},
        {"facing the camera at the frame's top left", 0.15f, 0.2f, 0.0f, 0.0f, 0, 0},
    };
    for (const char* orientation : {"", "[orientation]\nyaw = 12\npitch = 4\nroll = 3\n"}) {
        for (const bool rigged : {true, false}) {
            std::unique_ptr<AvatarRenderer> renderer =
                Make(std::string(orientation) + "[tracking]\nfollow = face\n", rigged);
            SKIP_WITHOUT_EGL();
            ASSERT_NE(renderer, nullptr);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(*orientation ? "turned by [orientation], " : "") +
                             (rigged ? "rigged, " : "no bones, ") + c.what);
                FollowPose pose = OnFace(c.x, c.y, 0.25f, 0.0f);
                pose.yaw = c.yaw;
                pose.pitch = c.pitch;
                const HeadSeen head = Head(Draw(renderer.get(), 0, pose));
                const double shift = 0.1 * 0.25 * kHeight;  // a tenth of the face's width
                const double right = head.nose_x - head.x, up = head.y - head.nose_y;
                // Straight on an axis: within a third of a tenth (a head turned
                // 12 degrees is off by more); turned: at least half a tenth.
                EXPECT_TRUE(c.right == 0 ? std::fabs(right) < shift / 3 : right * c.right > shift / 2) << right;
                EXPECT_TRUE(c.up == 0 ? std::fabs(up) < shift / 3 : up * c.up > shift / 2) << up;
            }
            FollowPose far = OnFace(0.5f, 0.4f, 0.25f, 0.0f), limit = far;
            far.yaw = 85.0f;
            limit.yaw = 60.0f;
            EXPECT_EQ(Draw(renderer.get(), 0, far).frame, Draw(renderer.get(), 0, limit).frame);
        }
    }
}

// A face turned aside: its centre (between the eyes and the mouth) lies on
// the face's front, which the turn carries aside of the head's centre. The
// avatar's face goes there, its head's centre beside it the other way, as
// the person's head is; a face looking ahead keeps the head centred on it.
TEST_F(FollowDrawingTest, ATurnedFaceHasTheHeadBesideIt) {
    std::unique_ptr<AvatarRenderer> renderer = Make("[tracking]\nfollow = face\n");
    SKIP_WITHOUT_EGL();
    ASSERT_NE(renderer, nullptr);
    const double face_x = 0.5 * kWidth, width = 0.25 * kHeight;
    for (const float yaw : {-30.0f, 0.0f, 30.0f}) {
        SCOPED_TRACE("yaw " + std::to_string(yaw));
        FollowPose pose = OnFace(0.5f, 0.4f, 0.25f, 0.0f);
        pose.yaw = yaw;
        const HeadSeen head = Head(Draw(renderer.get(), 0, pose));
        const double aside = head.x - face_x;
        if (yaw == 0.0f) {
            EXPECT_LT(std::fabs(aside), 0.02 * width);
        } else {
            // The other way from the turn, by a good part of half the head's depth.
            EXPECT_LT(aside * yaw, 0.0);
            EXPECT_GT(std::fabs(aside), 0.08 * width);
            EXPECT_LT(std::fabs(head.nose_x - face_x), std::fabs(head.nose_x - head.x));
        }
    }
}

// Drawing a followed frame allocates nothing once frames of that extent
// have been drawn: the pose, the head's turn, the expressions and the
// placement reuse what the renderer holds.
TEST_F(FollowDrawingTest, DrawingAFollowedFrameAllocatesNothing) {
    for (const bool rigged : {true, false}) {
        SCOPED_TRACE(rigged ? "rigged" : "no bones");
        std::unique_ptr<AvatarRenderer> renderer = Make("[tracking]\nfollow = face\n", rigged, 0);
        SKIP_WITHOUT_EGL();
        ASSERT_NE(renderer, nullptr);
        const FrameShape shape{kHeight, kWidth, 3};
        std::vector<uint8_t> layer(static_cast<size_t>(kWidth) * kHeight * 4);
        PixelRect region;
        // The first round grows what the backend draws into to the largest
        // region; the second draws the same frames again.
        for (int round = 0; round < 2; ++round) {
            for (uint64_t frame = 0; frame < 8; ++frame) {
                FollowPose pose = OnFace(0.4f + 0.02f * frame, 0.4f, 0.2f, 3.0f * frame);
                pose.weight = 0.15f * frame;
                pose.yaw = -10.0f + 4.0f * frame;
                pose.mouth_open = 0.1f * frame;
                const uint64_t before = qx_test::ThreadAllocations();
                ASSERT_EQ(renderer->RenderLayer(shape, frame, pose, layer.data(), &region), qx3d::kOk);
                if (round == 1) {
                    EXPECT_EQ(qx_test::ThreadAllocations(), before) << "frame " << frame;
                }
            }
        }
    }
}

// Weight 0 draws what follow = none draws, frame for frame, idle motion and
// all; halfway, the head stands halfway between [placement] and the face.
TEST_F(FollowDrawingTest, TheWeightBlendsPlacementAndFace) {
    const std::string placement = "[placement]\nanchor = 0.3 0.5\nscale = 0.6\n[animation]\nperiod = 40\n";
    std::unique_ptr<AvatarRenderer> none = Make(placement, true, 0);
    std::unique_ptr<AvatarRenderer> face = Make(placement + "[tracking]\nfollow = face\n", true, 0);
    SKIP_WITHOUT_EGL();
    FollowPose away = OnFace(0.75f, 0.3f, 0.2f, 0.0f);
    away.weight = 0.0f;
    for (uint64_t frame : {0u, 7u, 23u}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(Draw(face.get(), frame, away).frame, Draw(none.get(), frame, FollowPose()).frame);
    }
    std::unique_ptr<AvatarRenderer> still = Make(placement + "[tracking]\nfollow = face\n");
    const HeadSeen placed = Head(Draw(still.get(), 0, away));
    away.weight = 1.0f;
    const HeadSeen on_face = Head(Draw(still.get(), 0, away));
    away.weight = 0.5f;
    const HeadSeen halfway = Head(Draw(still.get(), 0, away));
    const double distance = std::hypot(on_face.x - placed.x, on_face.y - placed.y);
    ASSERT_GT(distance, 50.0);
    EXPECT_LT(std::hypot(halfway.x - 0.5 * (placed.x + on_face.x), halfway.y - 0.5 * (placed.y + on_face.y)),
              0.1 * distance);
}

// The face's measures drive the avatar's expressions by the weight, as the
// same strengths under [expression] would: the mouth's opening `aa`, the
// smile `happy`, and the eyes' closing `blink` with their mean on an avatar
// that has no blinkLeft and blinkRight.
TEST_F(FollowDrawingTest, TheFaceDrivesTheExpressions) {
    struct Case {
        const char* what;
        float weight, blink_left, blink_right, mouth_open, smile;
        const char* same_as;  // [expression] lines
    };
    const Case cases[] = {
        {"speaking", 1.0f, 0, 0, 1.0f, 0, "aa = 1\n"},
        {"smiling, half followed", 0.5f, 0, 0, 0, 0.8f, "happy = 0.4\n"},
        {"both eyes closed", 1.0f, 1.0f, 1.0f, 0, 0, "blink = 1\n"},
        {"one eye closed", 1.0f, 1.0f, 0, 0, 0, "blink = 0.5\n"},
    };
    std::unique_ptr<AvatarRenderer> tracked = MakeVrm("");
    SKIP_WITHOUT_EGL();
    ASSERT_NE(tracked, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowPose pose = OnFace(0.5f, 0.4f, 0.3f, 0.0f);
        pose.weight = c.weight;
        const FollowPose plain = pose;
        pose.blink_left = c.blink_left;
        pose.blink_right = c.blink_right;
        pose.mouth_open = c.mouth_open;
        pose.smile = c.smile;
        std::unique_ptr<AvatarRenderer> configured = MakeVrm(std::string("[expression]\n") + c.same_as);
        const Drawn by_face = Draw(tracked.get(), 0, pose);
        EXPECT_NE(by_face.frame, Draw(tracked.get(), 0, plain).frame) << "the face changes the avatar";
        EXPECT_EQ(by_face.frame, Draw(configured.get(), 0, plain).frame);
    }
}

// Fully followed, the face alone drives the expressions: the sample VRM's
// idle clip closes the eyes from 1.5 to 1.7 seconds (frames 45 to 51 at 30
// fps), and while a face with open eyes is followed the head looks the same
// then as a second later. Half followed, the clip's blink shows by half.
TEST_F(FollowDrawingTest, AFollowedFaceReplacesTheClipsBlink) {
    std::unique_ptr<AvatarRenderer> animated = MakeVrm("", 0);
    SKIP_WITHOUT_EGL();
    ASSERT_NE(animated, nullptr);
    const FollowPose open_eyes = OnFace(0.5f, 0.4f, 0.3f, 0.0f);
    // Pixels of the head's square that differ between two frames.
    const auto head_changes = [&](const FollowPose& pose, uint64_t a, uint64_t b) {
        const Drawn first = Draw(animated.get(), a, pose), second = Draw(animated.get(), b, pose);
        const int half = static_cast<int>(0.5f * pose.face_size * kHeight);
        const int cx = static_cast<int>(pose.face_x * kWidth), cy = static_cast<int>(pose.face_y * kHeight);
        size_t changed = 0;
        for (int y = cy - half; y < cy + half; ++y) {
            for (int x = cx - half; x < cx + half; ++x) {
                const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3;
                for (int c = 0; c < 3; ++c) {
                    if (std::abs(first.frame[i + c] - second.frame[i + c]) > 24) {
                        ++changed;
                        break;
                    }
                }
            }
        }
        return changed;
    };
    EXPECT_LT(head_changes(open_eyes, 48, 78), 20u) << "the clip's blink shows through a followed face";
    FollowPose half = open_eyes;
    half.weight = 0.5f;
    EXPECT_GT(head_changes(half, 48, 78), 40u) << "half followed, the clip's blink should show by half";
}

}  // namespace
}  // namespace qx3d_test
