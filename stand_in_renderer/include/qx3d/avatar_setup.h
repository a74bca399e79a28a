// The renderer's set-up of a user's own glTF or VRM file, for the hosts that
// draw one without a config.ini of its owner's (avatar_host --avatar, the
// OBS filter): the file read with the renderer's own scene reader, framed
// for a frame size by the renderer's own camera, box and motion rules, and
// the config.ini text that draws it so. Hosts make the folders and word the
// problems; nothing here knows a host.
//
// Framing: the renderer centres the model's rest box on config.ini's anchor,
// makes the larger of its height and width `scale` frame heights tall, and
// looks at it with its perspective camera; the framing works out the values
// that make the projected box of every pose it plays (AvatarFacts::clip_box)
// about 70% of the frame height, standing low in the middle as a presenter
// stands, and never wider than the frame.
#ifndef QX3D_AVATAR_SETUP_H
#define QX3D_AVATAR_SETUP_H

#include <string>

namespace qx3d {

struct AvatarBox {
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    double Size(int axis) const { return max[axis] - min[axis]; }
};

// What the framing needs to know of a glTF 2.0 file (.gltf, .glb, or .vrm, a
// .glb with avatar extensions). Model space: +y up, +z towards the model's
// front (once turned by `front`).
struct AvatarFacts {
    // The rest pose's box, morph targets left out: the one the renderer
    // centres on its anchor and sizes by its scale.
    AvatarBox box;
    // Every pose the renderer plays when config.ini does not choose: the
    // file's first clip over a whole loop, else a VRM humanoid's idle life,
    // else the rest pose; morph targets at each pose's weights.
    AvatarBox clip_box;
    // config.ini's [mesh] front for the file: "" for glTF's +z, "+x" for a
    // figure that stands sideways, made in a tool whose forward axis is +x
    // (the walking figure of the glTF samples is).
    std::string front;
};

enum class AvatarFileProblem {
    kNone,
    kNotAModelFile,  // not named .glb, .gltf or .vrm
    kUnreadable,     // refused by the renderer's reader, or nothing to draw in it
};

struct AvatarFileResult {
    AvatarFileProblem problem = AvatarFileProblem::kNone;
    std::string reason;  // kUnreadable: the reader's reason, without the file's name
    bool Ok() const { return problem == AvatarFileProblem::kNone; }
};

// Images are not decoded.
AvatarFileResult ReadAvatarFacts(const std::string& path, AvatarFacts* facts);

struct AvatarFraming {
    double anchor_x = 0.5;
    double anchor_y = 0.5;
    double scale = 0.7;
    std::string front;  // [mesh] front; "" leaves glTF's +z
};

constexpr double kAvatarHeightShare = 0.7;    // of the frame height
constexpr double kAvatarBottom = 0.95;        // the feet, from the top of the frame
constexpr double kAvatarMaxWidthShare = 0.9;  // of the frame width

// aspect: frame width / height.
AvatarFraming FrameAvatar(const AvatarFacts& facts, double aspect);

// The projected box of every pose of the framed model (its clip_box), as
// fractions of the frame from its top-left corner: what the framing
// promises, for tests and for the log.
struct FrameShare {
    double left, top, right, bottom;
};
FrameShare ProjectedShare(const AvatarFacts& facts, const AvatarFraming& framing, double aspect);

// A user's avatar file made ready to draw.
struct AvatarSetup {
    // config.ini's [mesh] file, in the mesh directory: the file's own name,
    // or, for a name that config.ini cannot carry, avatar.<extension>,
    // under which the host places the file (`renamed`).
    std::string mesh_file;
    bool renamed = false;
    // The whole config.ini: the mesh, the framing, a comment naming the
    // file; with follow_face, a [tracking] section that has the avatar
    // follow the face in the frames.
    std::string config_text;
};

// path: the avatar file, absolute. frame_width, frame_height: the frames'
// size in pixels.
AvatarFileResult SetUpAvatar(const std::string& path, int frame_width, int frame_height, bool follow_face,
                             AvatarSetup* setup);

}  // namespace qx3d

#endif
