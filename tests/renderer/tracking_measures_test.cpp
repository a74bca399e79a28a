// The face tracker's pure pieces, on values worked out by hand: the
// one-euro filter, the eye, mouth and smile measures on landmark sets drawn
// on squared paper, the head's angles of a 3D face turned by known angles,
// and the follow weight's frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tracking/face_measures.h"
#include "tracking/follow_weight.h"
#include "tracking/head_pose.h"
#include "tracking/one_euro_filter.h"

namespace {

using qx3d::LandmarkSet;

// ---- the one-euro filter ----------------------------------------------
// At 10 samples a second: alpha(1 Hz) = 1 / (1 + 10 / (2 pi)) = 0.385869.
// With beta 1 a step from 0 to 1 has a speed of 10 per second, filtered to
// 10 * 0.385869 = 3.85869; the cutoff 4.85869 Hz gives alpha 0.753258.
struct FilterCase {
    const char* what;
    float min_cutoff, beta;
    std::vector<float> in, out;
};

TEST(OneEuroFilter, MatchesValuesWorkedOutByHand) {
    const FilterCase cases[] = {
        {"still value", 1.0f, 0.0f, {2.0f, 2.0f, 2.0f}, {2.0f, 2.0f, 2.0f}},
        {"step, no speed term", 1.0f, 0.0f, {0.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.385869f, 0.622846f, 0.768380f}},
        {"step, speed raises the cutoff", 1.0f, 1.0f, {0.0f, 1.0f}, {0.0f, 0.753258f}},
        {"first sample passes as it is", 1.0f, 1.0f, {-7.5f}, {-7.5f}},
    };
    for (const auto& c : cases) {
        qx3d::OneEuroFilter filter(c.min_cutoff, c.beta, 1.0f, 10.0f);
        for (size_t i = 0; i < c.in.size(); ++i) {
            EXPECT_NEAR(filter.Filter(c.in[i]), c.out[i], 1e-5f) << c.what << ", sample " << i;
        }
    }
    qx3d::OneEuroFilter filter(1.0f, 0.0f, 1.0f, 10.0f);
    filter.Filter(0.0f);
    filter.Reset();
    EXPECT_EQ(filter.Filter(5.0f), 5.0f);
}

// ---- expressions ----------------------------------------------------------
// A face on squared paper: eyes 30 wide with corners at y = 100 (outer
// corners 100 apart), lids `lid` above and below; a mouth 60 wide at
// y = 180 (outer lips 8 above and below), inner lips `gap` apart; the jaw's
// ends 140 apart.
LandmarkSet Face(float lid, float gap, float mouth_half_width = 30.0f, float corner_lift = 0.0f) {
    LandmarkSet p{};
    p[0] = {80, 110};
    p[16] = {220, 110};
    for (int eye = 0; eye < 2; ++eye) {
        const int i = 36 + 6 * eye;
        const float x0 = eye == 0 ? 100.0f : 170.0f;
        p[i] = {x0, 100};
        p[i + 1] = {x0 + 10, 100 - lid};
        p[i + 2] = {x0 + 20, 100 - lid};
        p[i + 3] = {x0 + 30, 100};
        p[i + 4] = {x0 + 20, 100 + lid};
        p[i + 5] = {x0 + 10, 100 + lid};
    }
    const float w = mouth_half_width;
    p[48] = {150 - w, 180 - corner_lift};
    p[54] = {150 + w, 180 - corner_lift};
    for (int k = 1; k < 6; ++k) {
        const float x = 150 - w + w * k / 3.0f;
        p[48 + k] = {x, 172};  // upper lip 49-53
        p[60 - k] = {x, 188};  // lower lip 59-55
    }
    p[60] = {150 - w + 5, 180};
    p[64] = {150 + w - 5, 180};
    for (int k = 0; k < 3; ++k) {
        p[61 + k] = {140.0f + 10 * k, 180 - gap / 2};
        p[67 - k] = {140.0f + 10 * k, 180 + gap / 2};
    }
    return p;
}

struct ExpressionCase {
    const char* what;
    LandmarkSet face;
    float eye_ratio, closing, mouth, smile;
};

TEST(FaceMeasures, EyesMouthAndSmileOfHandCheckedFaces) {
    // Aspect ratio = 2 lid / 30; closing from 0.25 (open) to 0.12 (closed);
    // mouth = (gap / 60 - 0.08) / 0.42; smile from the mouth's width over the
    // eyes' 100 (0.64 to 0.80) or its corners raised (to 0.12 of its width).
    const ExpressionCase cases[] = {
        {"open eyes, closed mouth", Face(5, 0), 1.0f / 3, 0.0f, 0.0f, 0.0f},
        {"closed eyes", Face(1, 0), 1.0f / 15, 1.0f, 0.0f, 0.0f},
        {"half-closed eyes", Face(2.775f, 0), 0.185f, 0.5f, 0.0f, 0.0f},
        {"speaking", Face(5, 12), 1.0f / 3, 0.0f, (0.2f - 0.08f) / 0.42f, 0.0f},
        {"mouth wide open", Face(5, 30), 1.0f / 3, 0.0f, 1.0f, 0.0f},
        {"broad smile", Face(5, 0, 40, 0), 1.0f / 3, 0.0f, 0.0f, 1.0f},
        {"half a smile, wider", Face(5, 0, 36, 0), 1.0f / 3, 0.0f, 0.0f, 0.5f},
        {"half a smile, corners raised", Face(5, 0, 30, 3.6f), 1.0f / 3, 0.0f, 0.0f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int first : {36, 42}) {
            EXPECT_NEAR(qx3d::EyeAspectRatio(c.face, first), c.eye_ratio, 1e-4f);
            EXPECT_NEAR(qx3d::EyeClosing(qx3d::EyeAspectRatio(c.face, first)), c.closing, 1e-3f);
        }
        EXPECT_NEAR(qx3d::MouthOpening(c.face), c.mouth, 1e-3f);
        EXPECT_NEAR(qx3d::Smile(c.face), c.smile, 1e-3f);
    }
    // The centre halfway between the eyes' centre (150, 100) and the
    // mouth's (150, 180); the width from jaw end to jaw end.
    const LandmarkSet face = Face(5, 0);
    EXPECT_NEAR(qx3d::FaceCentre(face).x, 150.0f, 1e-3f);
    EXPECT_NEAR(qx3d::FaceCentre(face).y, 140.0f, 1e-3f);
    EXPECT_NEAR(qx3d::FaceWidth(face), 140.0f, 1e-3f);
    // Degenerate landmarks (all at one point) measure nothing, not NaN.
    const LandmarkSet point{};
    EXPECT_EQ(qx3d::EyeClosing(qx3d::EyeAspectRatio(point, 36)), 0.0f);
    EXPECT_EQ(qx3d::MouthOpening(point), 0.0f);
    EXPECT_EQ(qx3d::Smile(point), 0.0f);
}

// ---- head angles ----------------------------------------------------------
// A mean shape (the face above, brows and nose added, in a unit square)
// lifted into 3D with the fit's depths, turned, scaled by 300 and seen from
// the front: the fit gives back the angles.
struct Turn {
    float yaw, pitch, roll;
};

void MeanShape(float* mean) {
    LandmarkSet p = Face(5, 4);
    for (int i = 1; i < 16; ++i) {
        const float a = 3.14159265f * static_cast<float>(i) / 16.0f;
        p[i] = {150 - 70 * std::cos(a), 110 + 90 * std::sin(a)};
    }
    for (int i = 0; i < 5; ++i) {
        p[17 + i] = {95.0f + 10 * i, 85.0f - (i == 2 ? 3.0f : 0.0f)};
        p[22 + i] = {165.0f + 10 * i, 85.0f - (i == 2 ? 3.0f : 0.0f)};
    }
    for (int i = 0; i < 4; ++i) p[27 + i] = {150, 105.0f + 15 * i};
    for (int i = 0; i < 5; ++i) p[31 + i] = {135.0f + 7.5f * i, 155};
    for (int i = 0; i < 68; ++i) {
        mean[2 * i] = p[i].x / 300.0f;
        mean[2 * i + 1] = p[i].y / 300.0f;
    }
}

LandmarkSet Turned(const float* mean, const Turn& turn) {
    // Camera space: x right, y up, z towards the viewer. Yaw about y (nose
    // to the frame's right), pitch about x with the nose going up, roll
    // about z counter-clockwise as seen: R = Ry(yaw) Rx(-pitch) Rz(roll).
    const float d = 3.14159265f / 180.0f;
    const float cy = std::cos(turn.yaw * d), sy = std::sin(turn.yaw * d);
    const float cp = std::cos(-turn.pitch * d), sp = std::sin(-turn.pitch * d);
    const float cr = std::cos(turn.roll * d), sr = std::sin(turn.roll * d);
    LandmarkSet out{};
    for (int i = 0; i < 68; ++i) {
        float x = mean[2 * i] - 0.5f, y = -(mean[2 * i + 1] - 0.5f), z = qx3d::FaceDepths()[i];
        float t = cr * x - sr * y;
        y = sr * x + cr * y;
        x = t;
        t = cp * y - sp * z;
        z = sp * y + cp * z;
        y = t;
        t = cy * x + sy * z;
        z = -sy * x + cy * z;
        x = t;
        out[i] = {400 + 300 * x, 300 - 300 * y};
    }
    return out;
}

TEST(HeadPose, AnglesOfAFaceTurnedByKnownAngles) {
    float mean[136];
    MeanShape(mean);
    const Turn turns[] = {
        {0, 0, 0}, {25, 0, 0}, {-30, 0, 0}, {0, 20, 0}, {0, -15, 0}, {0, 0, 30}, {0, 0, -12}, {10, 10, 0},
    };
    for (const auto& turn : turns) {
        const qx3d::HeadAngles angles = qx3d::EstimateHeadAngles(mean, Turned(mean, turn));
        SCOPED_TRACE("yaw " + std::to_string(turn.yaw) + " pitch " + std::to_string(turn.pitch) + " roll " +
                     std::to_string(turn.roll));
        EXPECT_NEAR(angles.yaw, turn.yaw, 0.5f);
        EXPECT_NEAR(angles.pitch, turn.pitch, 0.5f);
        EXPECT_NEAR(angles.roll, turn.roll, 0.5f);
    }
    // Turned towards the frame's right, the face's forward axis points right.
    EXPECT_GT(qx3d::EstimateHeadAngles(mean, Turned(mean, {25, 0, 0})).axis_z.x, 0.3f);
    // Points all in one place give no angles, not NaN.
    const qx3d::HeadAngles none = qx3d::EstimateHeadAngles(mean, LandmarkSet{});
    EXPECT_EQ(none.yaw, 0.0f);
    EXPECT_EQ(none.roll, 0.0f);
}

// ---- the follow weight ----------------------------------------------------
// At 10 frames a second: 3 frames confirm a face, a lost face is held 3
// frames (0.25 s), easing takes 5 frames (0.2 a frame). '#' a face, '.' none.
struct WeightCase {
    const char* frames;
    std::vector<float> weights;
};

TEST(FollowWeight, FramesAgainstWeightsWorkedOutByHand) {
    const WeightCase cases[] = {
        {".########..........", {0, 0, 0, 0.2f, 0.4f, 0.6f, 0.8f, 1, 1, 1, 1, 1, 0.8f, 0.6f, 0.4f, 0.2f, 0, 0, 0}},
        // Flickers never confirm; three frames running do.
        {"#.#.#.###", {0, 0, 0, 0, 0, 0, 0, 0, 0.2f}},
        // Back within the hold: no new confirming, the weight back to 1
        // within the return time (0.12 s: one frame at 10 fps).
        {"#####..####", {0, 0, 0.2f, 0.4f, 0.6f, 0.6f, 0.6f, 1, 1, 1, 1}},
        // Back while easing off: followed again at once, and back to 1 as fast.
        {"#######.....###", {0, 0, 0.2f, 0.4f, 0.6f, 0.8f, 1, 1, 1, 1, 0.8f, 0.6f, 1, 1, 1}},
        // Back only once the weight is 0: a new face, confirmed again.
        {"####........###", {0, 0, 0.2f, 0.4f, 0.4f, 0.4f, 0.4f, 0.2f, 0, 0, 0, 0, 0, 0, 0.2f}},
    };
    for (const auto& c : cases) {
        qx3d::FollowWeight weight(10.0f, qx3d::FollowWeight::Timing());
        const std::string frames = c.frames;
        ASSERT_EQ(frames.size(), c.weights.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            weight.Step(frames[i] == '#');
            EXPECT_NEAR(weight.weight(), c.weights[i], 1e-5f) << c.frames << ", frame " << i;
        }
    }
}

}  // namespace
