// A handle whose avatar a render worker process draws. The handle checks
// every call as the in-process renderer does, has the worker draw the
// avatar's layer into shared memory and composites it over the caller's
// frame here, in the sequence every handle follows (frame_sequence.h), so
// in-place frames and the bytes outside the region behave exactly as they
// do in process.
//
// Drawing ahead: once frame n is composited, the worker is asked for frame
// n+1 at the same shape and draws it while the host works; the next call
// then only waits for it (if it is not ready yet) and composites. A call
// with another shape, a pendant change or the first frame draws in the call.
//
// A worker that dies or stops answering fails the call it is found in
// (code 11, a line saying how it ended); the next call starts a new worker,
// creates the handle again, reloads the pendants and says so in a warning.
//
// Following a face ([tracking] follow = face), the tracker runs here, on
// the caller's input frame, and the pose travels in the render request:
// frame n is drawn with the pose tracked on frames up to n-1, so that the
// request for n+1 can go out as soon as frame n is composited, with the
// pose just tracked on it. An in-process handle keeps the same rule.
#ifndef QX3D_HANDLE_WORKER_HANDLE_H
#define QX3D_HANDLE_WORKER_HANDLE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel/posix_channel.h"
#include "channel/worker_protocol.h"
#include "core/frame.h"
#include "handle/frame_sequence.h"
#include "handle/renderer_handle.h"
#include "qx_avatar3d.h"
#include "tracking/follow_pose.h"

namespace qx3d {

class WorkerHandle final : public RendererHandle, private FrameDrawer {
public:
    // Starts the worker `program` and creates the handle in it; logs the
    // reason of any failure (the worker's own lines included).
    static int32_t Create(const std::string& program, const AvatarCreateParam& param,
                          std::unique_ptr<RendererHandle>* out);
    ~WorkerHandle() override;

    int32_t LoadPendants(const char* dir, const char* file_name) override;
    int32_t Render(const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0, int32_t shape1,
                   int32_t shape2) override;
    uint64_t frames_rendered() const override { return sequence_.frames(); }

private:
    WorkerHandle() = default;

    // FrameDrawer: a lost worker replaced and the layer memory grown before
    // the frame is tracked; the frame drawn ahead taken (or one drawn now);
    // the next one asked for once this one is composited.
    int32_t Prepare(const FrameShape& shape, uint64_t frame) override;
    int32_t Draw(const uint8_t* input, uint8_t* output, const FrameShape& shape, uint64_t frame,
                 const FollowPose& follow, DrawnFrame* drawn) override;
    void Finished(const FrameShape& shape, uint64_t next, const FollowPose& follow) override;

    // Starts a worker and has it create the handle (and reload the
    // pendants after a restart). kOk or the failure's code, logged.
    int32_t StartWorker(const char* where);
    // One request and its reply, whose lines are handed on. kOk, or
    // kErrInternal (logged) when the worker is lost.
    int32_t Exchange(const char* where, const RequestHeader& request, const void* body, size_t body_bytes,
                     ReplyHeader* reply);
    bool SendRender(uint64_t frame, const FrameShape& shape, const FollowPose& follow);
    // The reply to the request sent last; its lines are handed on unless
    // `discard_lines` (a frame drawn ahead that is not shown).
    int32_t AwaitReply(const char* where, ReplyHeader* reply, bool discard_lines);
    // Waits for a frame drawn ahead and forgets it (a lost worker is logged
    // for `where`).
    void DropAhead(const char* where);
    int32_t WorkerLost(const char* where, const char* how);
    // Ends the worker (if any); how it ended.
    std::string StopWorker();
    RequestHeader Header(WorkerOp op) const;

    // Rasteriser threads for a new worker: its share of the processors
    // among the workers of this process and itself, rounded up, at most 4
    // (a lone stream's best) and at least 1.
    static int RasteriserThreads();

    std::string program_;
    AvatarCreateParam param_{};
    WorkerProcess worker_;
    SharedMemory layer_;
    std::vector<uint8_t> reply_buffer_;
    FrameSequence sequence_;
    // The pendants to load again into a new worker.
    bool pendants_loaded_ = false;
    std::string pendant_dir_, pendant_file_;
    bool pendant_file_given_ = false;
    // Set while a worker from the pool creates the handle, or while the
    // worker is first asked to load pendants: losing it then is no failure
    // of the handle's (a new worker takes over at once), so not logged.
    bool quiet_loss_ = false;
    // A frame asked for ahead: its number and shape.
    bool ahead_ = false;
    uint64_t ahead_frame_ = 0;
    FrameShape ahead_shape_;
};

}  // namespace qx3d

#endif
