// A small avatar for the tests of an avatar that follows the face: a blue
// body with a neck and a magenta head on bones named as a rig names them,
// and where its head lands in a drawn frame.
#ifndef QX3D_TEST_FOLLOW_AVATAR_H
#define QX3D_TEST_FOLLOW_AVATAR_H

#include <cstdint>
#include <string>
#include <vector>

namespace qx3d_test {

// Writes follow_avatar.gltf into `dir`: the body a box 0.5 wide and 1.4
// high standing on y = 0, the head a card 0.18 wide, 0.26 high and 0.02
// deep just above it (thin, so that where it is seen does not depend on
// the side the camera sees it from), skinned to joints named Spine, Neck
// (at the body's top) and Head, and a green nose sticking out of the
// head's front. With `rigged` false the same two boxes without a skin, so
// that nothing says where a head is.
void WriteFollowAvatar(const std::string& dir, bool rigged = true);

// The head's pixels in a drawn frame: those that differ from the frame
// drawn into and are magenta; and the nose's, green.
struct HeadSeen {
    size_t pixels = 0;
    double x = 0, y = 0;            // centre, in pixels from the top-left corner
    double width = 0;               // across its principal axis, in pixels
    double roll = 0;                // degrees of its long axis from upright, counter-clockwise as seen
    double nose_x = 0, nose_y = 0;  // the green nose's centre
};
HeadSeen FindHead(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& input, int width, int height,
                  int channels);

}  // namespace qx3d_test

#endif
