// The renderer's set-up of a user's avatar file, through its public header
// alone: the framing's promise for boxes of every shape.
#include <string>

#include <gtest/gtest.h>

#include "qx3d/avatar_setup.h"

namespace {

using qx3d::AvatarFacts;
using qx3d::AvatarFraming;
using qx3d::FrameShare;
using qx3d::kAvatarBottom;
using qx3d::kAvatarHeightShare;
using qx3d::kAvatarMaxWidthShare;

// The framing's promise, for boxes of every shape and frames of every
// aspect: inside the frame, 70% high unless the width does not allow it.
TEST(AvatarSetup, ProjectedBoxStaysInsideTheFrame) {
    struct Case {
        double size[3];
        double aspect;
        // How far the clip takes the model beyond its rest box, in rest box
        // sizes: up, to the side (+x), towards the viewer.
        double up = 0, aside = 0, forward = 0;
    };
    for (const Case& c :
         {Case{{0.5, 1.8, 0.3}, 16.0 / 9}, Case{{0.3, 1.5, 1.1}, 16.0 / 9}, Case{{0.3, 1.5, 1.1}, 9.0 / 16},
          Case{{4, 1.5, 2}, 16.0 / 9}, Case{{4, 1.5, 2}, 9.0 / 16}, Case{{1, 1, 1}, 1.0}, Case{{1, 1, 0}, 4.0 / 3},
          Case{{0.1, 0.1, 5}, 16.0 / 9}, Case{{1, 0.01, 1}, 16.0 / 9}, Case{{2, 2, 0}, 16.0 / 9, 1.5},
          Case{{0.5, 1.8, 0.3}, 16.0 / 9, 0, 3}, Case{{0.5, 1.8, 0.3}, 9.0 / 16, 0.2, 0.5, 2},
          Case{{1, 1, 1}, 1.0, 0, 0, 4}}) {
        AvatarFacts facts;
        for (int axis = 0; axis < 3; ++axis) {
            facts.box.min[axis] = -c.size[axis] / 2 + 3;
            facts.box.max[axis] = c.size[axis] / 2 + 3;
        }
        facts.clip_box = facts.box;
        facts.clip_box.max[1] += c.up * c.size[1];
        facts.clip_box.max[0] += c.aside * c.size[0];
        facts.clip_box.max[2] += c.forward * c.size[2];
        SCOPED_TRACE(std::to_string(c.size[0]) + "x" + std::to_string(c.size[1]) + "x" + std::to_string(c.size[2]) +
                     " in " + std::to_string(c.aspect) + ", clip " + std::to_string(c.up) + " " +
                     std::to_string(c.aside) + " " + std::to_string(c.forward));
        AvatarFraming framing = qx3d::FrameAvatar(facts, c.aspect);
        FrameShare share = qx3d::ProjectedShare(facts, framing, c.aspect);
        EXPECT_GE(share.left, 0.04);
        EXPECT_LE(share.right, 0.96);
        EXPECT_NEAR(share.left, 1 - share.right, 1e-6) << "centred across the frame";
        EXPECT_GE(share.top, 0.0);
        EXPECT_LE(share.bottom, kAvatarBottom + 1e-9);
        EXPECT_LE(share.bottom - share.top, kAvatarHeightShare + 1e-9);
        const bool width_bound = share.right - share.left > kAvatarMaxWidthShare - 1e-6;
        if (!width_bound && framing.scale < 10) {
            EXPECT_NEAR(share.bottom - share.top, kAvatarHeightShare, 1e-6);
        }
    }
}

}  // namespace
