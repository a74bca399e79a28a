// Where --avatar puts the user's model in the frame, in the terms of the
// stand-in renderer's config.ini: [placement] anchor and scale, [mesh] front.
// The renderer centres the model's rest box on the anchor, makes the larger
// of its height and width `scale` frame heights tall, and looks at it with a
// 30-degree perspective camera; this works out the values that make the
// projected box of every pose it plays (ModelFacts::clip_box) about 70% of
// the frame height, standing low in the middle as a presenter stands, and
// never wider than the frame.
#pragma once

#include <string>

#include "model_bounds.h"

struct AvatarFraming {
    double anchor_x = 0.5;
    double anchor_y = 0.5;
    double scale = 0.7;
    std::string front;  // [mesh] front; "" leaves glTF's +z
};

constexpr double kAvatarHeightShare = 0.7;   // of the frame height
constexpr double kAvatarBottom = 0.95;       // the feet, from the top of the frame
constexpr double kAvatarMaxWidthShare = 0.9; // of the frame width

// aspect: frame width / height.
AvatarFraming frame_avatar(const ModelFacts& model, double aspect);

// The projected box of every pose of the framed model (its clip_box), as
// fractions of the frame from its top-left corner: what the framing
// promises, for tests and for the log.
struct FrameShare {
    double left, top, right, bottom;
};
FrameShare projected_share(const ModelFacts& model, const AvatarFraming& framing, double aspect);

// The config.ini text: the mesh file (relative to the mesh directory) and
// the framing, with a comment naming the source file; with `follow_face`
// the avatar follows the face in the frames ([tracking] follow = face).
std::string make_avatar_config(const std::string& source, const std::string& mesh_file,
                               const AvatarFraming& framing, bool follow_face);
