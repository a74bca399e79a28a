// The messages between a handle and its render worker process: one request,
// then one reply, each a 32-bit byte count and that many bytes, over a
// stream socket; the avatar's layer itself travels
// through shared memory that the handle owns and the worker draws into.
//
// A request is a RequestHeader and, for kCreate, the create block; for
// kLoadPendants the directory and the file name texts, each with its NUL.
// A reply is a ReplyHeader and `line_bytes` of log lines, each with its NUL,
// that the worker's renderer wrote while serving the request; the handle
// hands them to the host's log callback on the calling thread.
#ifndef QX3D_CHANNEL_WORKER_PROTOCOL_H
#define QX3D_CHANNEL_WORKER_PROTOCOL_H

#include <cstddef>
#include <cstdint>

#include "qx_avatar3d.h"
#include "tracking/follow_pose.h"

namespace qx3d {

// The worker finds its message socket and the layer memory on these.
constexpr int kWorkerChannelFd = 3;
constexpr int kWorkerLayerFd = 4;

enum class WorkerOp : uint32_t {
    kCreate = 1,        // payload: AvatarCreateParam
    kLoadPendants = 2,  // payload: directory text, file name text
    kRender = 3,        // draw frame `frame` of the shape into the layer memory
};

struct RequestHeader {
    WorkerOp op;
    int32_t log_level;                // the host's verbosity: lines above it are not even formatted
    uint64_t frame;                   // kRender
    int32_t height, width, channels;  // kRender, already checked by the handle
    uint32_t has_file_name;           // kLoadPendants: 0 when the host passed none
    uint64_t layer_bytes;             // kRender: the layer memory's current size
    FollowPose follow;                // kRender: the face the avatar follows, tracked by the handle
};

struct ReplyHeader {
    int32_t code;                 // the renderer's result code
    int32_t x, y, width, height;  // kRender: the region drawn into the layer
    uint32_t line_bytes;          // log lines after the header
};

// Upper bounds of one message each way (both ends keep a buffer of that
// size): a create block or two path texts, and the lines of loading 64
// pendants with room to spare.
constexpr size_t kMaxRequestBytes = 96 * 1024;
constexpr size_t kMaxReplyBytes = 160 * 1024;

}  // namespace qx3d

#endif
