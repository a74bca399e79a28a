// The face tracker on real video's ways, with the faces of dlib's example
// photographs (libdlib19.1's documentation) and the 68 landmarks their
// files list as the truth: a small face, a cut that moves the face far at
// once, a face that leaves across the frame's edge and comes back, turned
// faces. The photographs are cut around one face and pasted, moved and
// scaled, into the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "tracking/face_tracker.h"
#include "tracking/head_pose.h"
#include "tracking/landmark_model.h"

#include "marked_faces.h"
#include "photo_frames.h"

namespace {

using qx3d::FaceTracker;
using qx3d::FollowPose;
using qx3d_test::MarkedPhoto;

constexpr float kFps = 30.0f;

// One marked face of one photograph.
struct FaceSource {
    const char* xml;
    const char* file;
    size_t face;
};

// Frontal faces of three people, each in a photograph of its own.
const FaceSource kFaces[] = {
    {"testing", "2008_002506.jpg", 0},
    {"testing", "2009_004587.jpg", 0},
    {"training", "2008_001009.jpg", 1},
};

std::string Name(const FaceSource& source) { return std::string(source.file) + " face " + std::to_string(source.face); }
void PrintTo(const FaceSource& source, std::ostream* out) { *out << Name(source); }

// A tracker and the frames it sees: the face's picture pasted so that the
// face's centre lands on a given point at a given width.
class Following {
public:
    Following(const MarkedPhoto& photo, int width, int height) : photo_(photo), width_(width), height_(height) {
        qx3d::TrackingConfig config;
        config.follow = qx3d::FollowMode::kFace;
        std::string error;
        EXPECT_EQ(FaceTracker::Create(config, kFps, &tracker_, &error), qx3d::kOk) << error;
    }

    // The pose tracked on a frame with the face's centre at (x, y) pixels,
    // `face_width` pixels wide, the picture turned by `roll` degrees
    // (counter-clockwise as seen) about the face's centre.
    FollowPose Track(float x, float y, float face_width, float roll = 0.0f) {
        std::vector<uint8_t> frame = Frame(photo_, x, y, face_width, roll);
        if (fade_ < fade_frames_) {
            // Dissolving from the picture before into this one.
            ++fade_;
            const std::vector<uint8_t> before = Frame(before_, x, y, face_width, roll);
            const float t = static_cast<float>(fade_) / static_cast<float>(fade_frames_);
            for (size_t i = 0; i < frame.size(); ++i) {
                frame[i] = static_cast<uint8_t>(std::lround(before[i] + t * (frame[i] - before[i])));
            }
        }
        qx3d::FrameShape shape;
        shape.width = width_;
        shape.height = height_;
        shape.channels = 3;
        FollowPose pose;
        tracker_->Track(frame.data(), shape, &pose);
        return pose;
    }

    // How far the pose's face is from (x, y), in face widths.
    float Off(const FollowPose& pose, float x, float y, float face_width) const {
        return std::hypot(pose.face_x * static_cast<float>(width_) - x, pose.face_y * static_cast<float>(height_) - y) /
               face_width;
    }

    bool ready() const { return tracker_ != nullptr; }

    // Shows another picture from the next frame on, in the same place,
    // dissolving into it over `fade_frames` frames (as a head turning
    // changes its looks from frame to frame).
    void Show(const MarkedPhoto& photo, int fade_frames) {
        before_ = photo_;
        photo_ = photo;
        fade_ = 0;
        fade_frames_ = fade_frames;
    }

private:
    std::vector<uint8_t> Frame(const MarkedPhoto& photo, float x, float y, float face_width, float roll) const {
        const qx3d_test::MarkedFace& face = photo.faces[0];
        const qx3d_test::MarkedPoint centre = face.Centre();
        qx3d_test::PhotoPlacement at;
        at.scale = face_width / face.Width();
        at.roll_degrees = roll;
        // Where the picture's centre goes so that the face's centre lands on (x, y).
        const float dx = (centre.x - 0.5f * static_cast<float>(photo.image.width)) * at.scale;
        const float dy = (centre.y - 0.5f * static_cast<float>(photo.image.height)) * at.scale;
        const float r = roll * 3.14159265f / 180.0f;
        at.centre_x = x - (dx * std::cos(r) + dy * std::sin(r));
        at.centre_y = y - (-dx * std::sin(r) + dy * std::cos(r));
        return qx3d_test::PhotoFrame(photo.image, at, width_, height_, 3);
    }

    MarkedPhoto photo_;
    MarkedPhoto before_;
    int fade_ = 0, fade_frames_ = 0;
    int width_, height_;
    std::unique_ptr<FaceTracker> tracker_;
};

class FaceFollowing : public ::testing::TestWithParam<FaceSource> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(qx3d::kDefaultLandmarkModel))
            GTEST_SKIP() << "no landmark model (libdlib-data) here";
        MarkedPhoto whole;
        if (!qx3d_test::LoadMarkedPhoto(GetParam().xml, GetParam().file, &whole)) {
            GTEST_SKIP() << "no " << GetParam().file << " with its landmarks (libdlib19.1's examples) here";
        }
        photo_ = qx3d_test::CutAroundFace(whole, GetParam().face, 0.6f);
    }
    MarkedPhoto photo_;
};

// A cut: the face followed in one place is shown far away from the next
// frame on (more than two face widths). Within three frames the pose is on
// the face in its new place, and no frame puts it in between: the avatar
// does not glide there. The weight stays 1 throughout.
TEST_P(FaceFollowing, ACutMovesTheAvatarWithinThreeFramesWithoutGliding) {
    struct Cut {
        const char* what;
        float from_x, from_y, to_x, to_y, width;
    };
    const Cut cuts[] = {
        {"across the frame", 320, 360, 960, 360, 160},
        {"diagonally, smaller", 900, 250, 400, 480, 120},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        Following following(photo_, 1280, 720);
        ASSERT_TRUE(following.ready());
        FollowPose pose;
        for (int i = 0; i < 30; ++i) pose = following.Track(c.from_x, c.from_y, c.width);
        ASSERT_EQ(pose.weight, 1.0f) << "the face is not followed before the cut";
        ASSERT_LT(following.Off(pose, c.from_x, c.from_y, c.width), 0.25f);
        std::ostringstream trace;
        for (int i = 0; i < 12; ++i) {
            pose = following.Track(c.to_x, c.to_y, c.width);
            const float there = following.Off(pose, c.to_x, c.to_y, c.width);
            const float before = following.Off(pose, c.from_x, c.from_y, c.width);
            trace << "frame " << i << ": " << before << " from before, " << there << " from the new place; ";
            EXPECT_EQ(pose.weight, 1.0f) << trace.str();
            if (i >= 2) {
                EXPECT_LT(there, 0.25f) << trace.str();
            } else {
                EXPECT_TRUE(there < 0.25f || before < 0.25f) << "in between: " << trace.str();
            }
        }
    }
}

// A face moving out across the frame's left or right edge and back: it
// stays followed, the pose on its centre, while its centre is inside the
// frame (up to half of it outside); out of the frame for a moment, it is
// followed again within five frames of its centre being back a quarter of
// its width inside.
TEST_P(FaceFollowing, AFaceAtTheEdgeStaysFollowedAndIsTakenUpAgain) {
    constexpr float kWidth = 150.0f, kStep = 0.05f * kWidth;
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left ? "left edge" : "right edge");
        Following following(photo_, 1280, 720);
        ASSERT_TRUE(following.ready());
        // The centre's distance inside the edge, in face widths, frame by frame.
        std::vector<float> inside;
        for (int i = 0; i < 30; ++i) inside.push_back(1.5f);
        for (float d = 1.5f; d > -0.3f; d -= kStep / kWidth) inside.push_back(d);
        for (float d = -0.3f; d < 1.5f; d += kStep / kWidth) inside.push_back(d);
        for (int i = 0; i < 10; ++i) inside.push_back(1.5f);
        std::ostringstream trace;
        int back_at = -1, lost_inside = -1, not_back = -1;
        bool went_out = false;
        for (size_t i = 0; i < inside.size(); ++i) {
            const float x = left ? inside[i] * kWidth : 1280.0f - inside[i] * kWidth;
            const FollowPose pose = following.Track(x, 360.0f, kWidth);
            const float off = following.Off(pose, x, 360.0f, kWidth);
            if (i < 30) continue;
            trace << i << ": " << inside[i] << " in, weight " << pose.weight << ", " << off << " off\n";
            if (inside[i] < 0.0f) went_out = true;
            const bool followed = pose.weight == 1.0f && off < 0.25f;
            if (!went_out && inside[i] >= 0.1f && !followed && lost_inside < 0) lost_inside = static_cast<int>(i);
            if (went_out && back_at < 0 && inside[i] >= 0.25f) back_at = static_cast<int>(i);
            if (back_at >= 0 && static_cast<int>(i) >= back_at + 5 && !followed && not_back < 0) {
                not_back = static_cast<int>(i);
            }
        }
        EXPECT_EQ(lost_inside, -1) << "lost before its centre left the frame:\n" << trace.str();
        EXPECT_EQ(not_back, -1) << "not taken up again within 5 frames of frame " << back_at << ":\n" << trace.str();
        if (HasFailure()) return;
    }
}

// A head tilting slowly to 40 degrees either way and back stays followed on
// every frame, the tracked roll the picture's turn added to the face's own.
TEST_P(FaceFollowing, ATiltingFaceStaysFollowedToFortyDegrees) {
    Following following(photo_, 1280, 720);
    ASSERT_TRUE(following.ready());
    FollowPose pose;
    for (int i = 0; i < 30; ++i) pose = following.Track(640.0f, 360.0f, 180.0f);
    ASSERT_EQ(pose.weight, 1.0f);
    const float own = pose.roll;
    std::ostringstream trace;
    int lost = -1;
    for (int i = 0; i <= 160; ++i) {
        // 0 to 40, back through 0 to -40 and back to 0, a degree a frame.
        const float roll = i <= 40 ? i : (i <= 120 ? 80 - i : i - 160);
        pose = following.Track(640.0f, 360.0f, 180.0f, roll);
        trace << i << ": roll " << roll << ", tracked " << pose.roll << ", weight " << pose.weight << "\n";
        const bool followed = pose.weight == 1.0f && following.Off(pose, 640.0f, 360.0f, 180.0f) < 0.15f &&
                              std::fabs(pose.roll - own - roll) < 6.0f;
        if (!followed && lost < 0) lost = i;
    }
    EXPECT_EQ(lost, -1) << trace.str();
}

// A person a few metres from the camera: a face whose eyes are 24 pixels
// apart, in a 1280x720 and a 1920x1080 frame, at places across the frame
// that put it at every phase of the finest scale's sampling and cells
// (which repeat every 160 pixels: 40 apart covers them). It is found within
// 30 frames of appearing and then followed on every frame, the pose on its
// centre.
void ExpectSmallFaceFoundEverywhere(const MarkedPhoto& photo) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1280, 720}, {1920, 1080}};
    const float places[] = {120, 160, 200, 240, 280, 320, 360, 520, 680, 1020};
    const float face_width = 24.0f * photo.faces[0].Width() / photo.faces[0].EyeDistance();
    for (const Size& size : sizes) {
        for (const float x : places) {
            const float y = 0.45f * static_cast<float>(size.height);
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " at x " +
                         std::to_string(static_cast<int>(x)));
            Following following(photo, size.width, size.height);
            ASSERT_TRUE(following.ready());
            std::ostringstream trace;
            int found_at = -1, lost_at = -1;
            for (int i = 0; i < 40; ++i) {
                const FollowPose pose = following.Track(x, y, face_width);
                const float off = following.Off(pose, x, y, face_width);
                trace << i << ": weight " << pose.weight << ", " << off << " off\n";
                const bool on_face = pose.weight > 0.0f && off < 0.25f;
                if (found_at < 0 && on_face) found_at = i;
                if (found_at >= 0 && !on_face && lost_at < 0) lost_at = i;
                if (found_at < 0 && i >= 30) break;
            }
            EXPECT_GE(found_at, 0) << trace.str();
            EXPECT_LE(found_at, 30) << trace.str();
            EXPECT_EQ(lost_at, -1) << trace.str();
        }
    }
}

TEST_P(FaceFollowing, ASmallFaceIsFoundWithinThirtyFramesAtEveryPlaceAndFollowed) {
    ExpectSmallFaceFoundEverywhere(photo_);
}

// The same with python3-skimage's astronaut, whose face is narrow for its
// eyes' distance (ear to ear about 2.2 times it): the smallest detector box
// of the photographs.
TEST(AstronautFollowing, ASmallFaceIsFoundWithinThirtyFramesAtEveryPlaceAndFollowed) {
    if (!std::filesystem::exists(qx3d::kDefaultLandmarkModel)) GTEST_SKIP() << "no landmark model (libdlib-data) here";
    const std::string path = qx3d_test::SkimagePhoto("astronaut.png");
    MarkedPhoto photo;
    std::string error;
    if (path.empty() || !qx3d_test::ReadPng(path, 3, &photo.image, &error)) {
        GTEST_SKIP() << "no astronaut.png (python3-skimage) here " << error;
    }
    // Her face as measured by hand (photo_frames.h): the eyes' and the
    // mouth's centres, the face's ends at the eyes' height.
    qx3d_test::MarkedFace face;
    const float half = 0.5f * qx3d_test::kAstronautFaceWidth;
    for (int i = 36; i < 42; ++i) face.points[i] = {204.0f, 103.0f};
    for (int i = 42; i < 48; ++i) face.points[i] = {247.0f, 105.0f};
    for (int i = 48; i < 68; ++i) face.points[i] = {223.0f, 140.0f};
    face.points[0] = {qx3d_test::kAstronautFaceX - half, 103.0f};
    face.points[16] = {qx3d_test::kAstronautFaceX + half, 105.0f};
    photo.faces.push_back(face);
    ExpectSmallFaceFoundEverywhere(photo);
}

// Turned faces of the photographs (15 to 42 degrees of yaw, up to 21 of
// roll), tracked: the turn the tracker reports against the one the same
// head pose fit reads from the landmark files' points. Each angle within 4
// degrees, and the gain (the tracked yaws' sum over the files') within 10
// per cent of 1: the avatar's head is turned by the tracked turn itself
// (follow_drawing_test.cpp), so this is the gain from the face to the head.
TEST(TurnedFaces, TheTrackedTurnIsTheMarkedOne) {
    if (!std::filesystem::exists(qx3d::kDefaultLandmarkModel)) GTEST_SKIP() << "no landmark model (libdlib-data) here";
    std::shared_ptr<const qx3d::LandmarkModel> model;
    std::string error;
    ASSERT_EQ(qx3d::SharedLandmarkModel(qx3d::kDefaultLandmarkModel, &model, &error), qx3d::kOk) << error;
    const FaceSource turned[] = {
        {"testing", "2008_002506.jpg", 0},  {"testing", "2008_002506.jpg", 2},  {"testing", "2009_004587.jpg", 0},
        {"training", "2008_001009.jpg", 1}, {"training", "2008_001322.jpg", 1}, {"training", "2008_002079.jpg", 5},
        {"testing", "2008_004176.jpg", 5},
    };
    double marked_sum = 0.0, tracked_sum = 0.0;
    for (const FaceSource& source : turned) {
        SCOPED_TRACE(Name(source));
        MarkedPhoto whole;
        if (!qx3d_test::LoadMarkedPhoto(source.xml, source.file, &whole)) {
            GTEST_SKIP() << "no " << source.file << " with its landmarks (libdlib19.1's examples) here";
        }
        const MarkedPhoto photo = qx3d_test::CutAroundFace(whole, source.face, 0.6f);
        qx3d::LandmarkSet points;
        for (int i = 0; i < 68; ++i) points[i] = {photo.faces[0].points[i].x, photo.faces[0].points[i].y};
        const qx3d::HeadAngles marked = qx3d::EstimateHeadAngles(model->mean_shape, points);
        Following following(photo, 640, 480);
        FollowPose pose;
        for (int i = 0; i < 40; ++i) pose = following.Track(320.0f, 240.0f, 160.0f);
        ASSERT_EQ(pose.weight, 1.0f);
        EXPECT_NEAR(pose.yaw, marked.yaw, 4.0f);
        EXPECT_NEAR(pose.pitch, marked.pitch, 4.0f);
        EXPECT_NEAR(pose.roll, marked.roll, 4.0f);
        marked_sum += std::fabs(marked.yaw);
        tracked_sum += std::fabs(pose.yaw);
    }
    EXPECT_NEAR(tracked_sum / marked_sum, 1.0, 0.1);
}

// Turned and lowered heads, once found, stay followed on every frame: a
// face the search finds is shown, and in its place, frame after frame,
// faces turned further (from the photographs, up to 48 degrees of yaw and
// 25 of pitch, some of which the search alone never finds), the pictures
// also turned by a roll. The pose stays on each face's centre; the same
// face upside down, which the likeness to the last one does not hold, is
// let go. (Each face dissolves into the next over a third of a second:
// the faces are of different people, whose looks differ more than one
// person's do from one frame to the next.)
TEST(TurnedFaces, OnceFoundATurnedFaceStaysFollowed) {
    if (!std::filesystem::exists(qx3d::kDefaultLandmarkModel)) GTEST_SKIP() << "no landmark model (libdlib-data) here";
    struct Turn {
        const char* what;
        const char* xml;
        const char* file;
        std::vector<size_t> faces;  // the first is found, the others follow it
        float roll;
    };
    const Turn turns[] = {
        {"turning to the frame's left, to 48 degrees", "training", "2007_007763.jpg", {3, 1, 5, 2}, 0.0f},
        {"turning to the frame's right, to 42 degrees", "training", "2008_002079.jpg", {0, 1, 4, 5}, 0.0f},
        {"turned and rolled by 30 degrees", "training", "2007_007763.jpg", {3, 5, 2}, 30.0f},
        {"looking up and down", "testing", "2008_004176.jpg", {4, 5, 2, 6}, 0.0f},
        {"looking up, turned, rolled by -25 degrees", "training", "2008_001322.jpg", {1, 0}, -25.0f},
    };
    constexpr float kX = 640.0f, kY = 360.0f, kWidth = 180.0f;
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.what);
        MarkedPhoto whole;
        if (!qx3d_test::LoadMarkedPhoto(turn.xml, turn.file, &whole)) {
            GTEST_SKIP() << "no " << turn.file << " with its landmarks (libdlib19.1's examples) here";
        }
        Following following(qx3d_test::CutAroundFace(whole, turn.faces[0], 0.6f), 1280, 720);
        ASSERT_TRUE(following.ready());
        FollowPose pose;
        for (int i = 0; i < 30; ++i) pose = following.Track(kX, kY, kWidth);
        ASSERT_EQ(pose.weight, 1.0f) << "the first face is not found";
        std::ostringstream trace;
        int lost = -1;
        for (size_t f = 0; f < turn.faces.size(); ++f) {
            following.Show(qx3d_test::CutAroundFace(whole, turn.faces[f], 0.6f), 10);
            // The roll grows frame by frame on the first face, then stays.
            for (int i = 0; i < 30; ++i) {
                const float roll = f == 0 ? turn.roll * static_cast<float>(i) / 29.0f : turn.roll;
                pose = following.Track(kX, kY, kWidth, roll);
                const float off = following.Off(pose, kX, kY, kWidth);
                trace << "face " << turn.faces[f] << " frame " << i << ": weight " << pose.weight << ", " << off
                      << " off, yaw " << pose.yaw << " pitch " << pose.pitch << " roll " << pose.roll << "\n";
                if (lost < 0 && !(pose.weight == 1.0f && off < 0.25f)) lost = static_cast<int>(f * 30 + i);
            }
        }
        EXPECT_EQ(lost, -1) << trace.str();
        // Turned upside down, the last face is no head's turn: it is let go
        // (within the hold and the easing, under half a second).
        for (int i = 0; i < 15; ++i) pose = following.Track(kX, kY, kWidth, turn.roll + 180.0f);
        EXPECT_LT(pose.weight, 1.0f) << "an upside-down face is still followed";
    }
}

INSTANTIATE_TEST_SUITE_P(MarkedFaces, FaceFollowing, ::testing::ValuesIn(kFaces),
                         [](const ::testing::TestParamInfo<FaceSource>& info) {
                             std::string name = Name(info.param);
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
