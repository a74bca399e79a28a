#include "handle/worker_handle.h"

#include <atomic>
#include <cstring>

#include "core/error_codes.h"
#include "core/logger.h"
#include "handle/follow_tracker.h"
#include "handle/warm_worker_pool.h"

namespace qx3d {
namespace {

// Longer than any create, load or frame takes; a worker silent for this long
// is taken for stuck.
constexpr int kReplyTimeoutMs = 60000;

// The workers of this process that are running.
std::atomic<int> g_live_workers{0};

// With up to four rasteriser threads a lone stream draws about as fast as
// it would in process with all of them (a 1920x1080 frame in about 12 ms);
// beyond that llvmpipe's threads add hand-offs faster than frames.
constexpr int kMaxRasteriserThreads = 4;

bool SameShape(const FrameShape& a, const FrameShape& b) {
    return a.height == b.height && a.width == b.width && a.channels == b.channels;
}

// The region a reply names must lie inside the frame before it is composited.
bool InsideFrame(const PixelRect& r, const FrameShape& shape) {
    if (r.width == 0 && r.height == 0) return true;
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.width <= shape.width - r.x &&
           r.height <= shape.height - r.y;
}

// A kLoadPendants body: both texts with their NULs.
bool PendantBody(const std::string& dir, const std::string& file, std::string* body) {
    body->assign(dir);
    body->push_back('\0');
    body->append(file);
    body->push_back('\0');
    return body->size() + sizeof(RequestHeader) <= kMaxRequestBytes;
}

}  // namespace

int32_t WorkerHandle::Create(const std::string& program, const AvatarCreateParam& param,
                             std::unique_ptr<RendererHandle>* out) {
    std::unique_ptr<WorkerHandle> renderer(new WorkerHandle());
    renderer->program_ = program;
    renderer->param_ = param;
    renderer->reply_buffer_.resize(kMaxReplyBytes);
    int32_t code = renderer->StartWorker("create_handle");
    if (code != kOk) return code;
    // The worker has read and checked config.ini; the tracking settings are
    // read here too, where the frames are tracked.
    AvatarConfig config;
    code = ReadHandleConfig(param, &config);
    if (code == kOk) code = renderer->sequence_.Follow(param, config);
    if (code != kOk) return code;
    Log(kLogInfo, "create_handle", "drawing in render worker %d", static_cast<int>(renderer->worker_.pid()));
    *out = std::move(renderer);
    return kOk;
}

WorkerHandle::~WorkerHandle() { StopWorker(); }

int WorkerHandle::RasteriserThreads() {
    // Rounded up: rounded down, the remainder of the division stays idle
    // (8 workers on 15 processors would get one thread each and leave seven
    // processors to nobody); a little more threads than processors costs
    // only the hand-offs, processors left idle cost whole frames.
    const int workers = g_live_workers.load() + 1;
    const int threads = (UsableProcessorCount() + workers - 1) / workers;
    return threads > kMaxRasteriserThreads ? kMaxRasteriserThreads : threads > 1 ? threads : 1;
}

RequestHeader WorkerHandle::Header(WorkerOp op) const {
    RequestHeader header{};
    header.op = op;
    header.log_level = LogVerbosity();
    return header;
}

int32_t WorkerHandle::StartWorker(const char* where) {
    std::string error;
    const int threads = RasteriserThreads();
    // An idle worker can die in the pool just before it is taken (killed
    // with its process group, say) and not yet show as ended; the handle
    // then starts a new one, as it would have without the pool.
    int32_t code = kOk;
    bool refilled = false;
    ReplyHeader reply{};
    for (bool pooled = TakeWarmWorker(threads, &worker_, &layer_);; pooled = false) {
        if (!pooled) {
            if (layer_.fd() < 0 && !layer_.Create(&error)) return LogFailure(kErrInternal, where, "%s", error.c_str());
            if (!worker_.Start(program_, layer_.fd(), threads, WarmWorkerIdleSeconds(), &error)) {
                return LogFailure(kErrInternal, where, "%s", error.c_str());
            }
        }
        ++g_live_workers;
        // The pool is topped up (for the next handle's share of the
        // processors) while the worker creates this one.
        const RequestHeader create = Header(WorkerOp::kCreate);
        quiet_loss_ = pooled;
        if (!worker_.stream().Send(&create, sizeof(create), &param_, sizeof(param_))) {
            code = WorkerLost(where, nullptr);
        } else {
            // (A new worker is left the processors to itself: it has the
            // driver to start.)
            if (pooled) RefillWarmWorkers(program_, RasteriserThreads());
            refilled = pooled;
            code = AwaitReply(where, &reply, false);
        }
        quiet_loss_ = false;
        if (code == kOk) code = reply.code;
        if (!pooled || worker_.running()) break;
    }
    if (code == kOk && !refilled) RefillWarmWorkers(program_, RasteriserThreads());
    if (code == kOk && pendants_loaded_) {
        RequestHeader request = Header(WorkerOp::kLoadPendants);
        request.has_file_name = pendant_file_given_ ? 1 : 0;
        std::string body;
        PendantBody(pendant_dir_, pendant_file_, &body);
        code = Exchange(where, request, body.data(), body.size(), &reply);
        if (code == kOk) code = reply.code;
    }
    if (code != kOk) StopWorker();
    return code;
}

std::string WorkerHandle::StopWorker() {
    if (worker_.running()) --g_live_workers;
    return worker_.Stop();
}

int32_t WorkerHandle::Exchange(const char* where, const RequestHeader& request, const void* body, size_t body_bytes,
                               ReplyHeader* reply) {
    if (!worker_.stream().Send(&request, sizeof(request), body, body_bytes)) return WorkerLost(where, nullptr);
    return AwaitReply(where, reply, false);
}

bool WorkerHandle::SendRender(uint64_t frame, const FrameShape& shape, const FollowPose& follow) {
    RequestHeader request = Header(WorkerOp::kRender);
    request.frame = frame;
    request.height = shape.height;
    request.width = shape.width;
    request.channels = shape.channels;
    request.layer_bytes = layer_.size();
    request.follow = follow;
    return worker_.stream().Send(&request, sizeof(request));
}

int32_t WorkerHandle::AwaitReply(const char* where, ReplyHeader* reply, bool discard_lines) {
    size_t size = 0;
    switch (worker_.stream().Receive(reply_buffer_.data(), reply_buffer_.size(), &size, kReplyTimeoutMs)) {
        case ReceiveResult::kMessage:
            break;
        case ReceiveResult::kTimeout:
            return WorkerLost(where, "did not answer for 60 s");
        case ReceiveResult::kTooLong:
            return WorkerLost(where, "sent a malformed reply");
        case ReceiveResult::kGone:
            return WorkerLost(where, nullptr);
    }
    if (size < sizeof(ReplyHeader)) return WorkerLost(where, "sent a malformed reply");
    std::memcpy(reply, reply_buffer_.data(), sizeof(*reply));
    if (reply->line_bytes != size - sizeof(*reply)) return WorkerLost(where, "sent a malformed reply");
    if (discard_lines) return kOk;
    const char* line = reinterpret_cast<const char*>(reply_buffer_.data() + sizeof(*reply));
    const char* end = reinterpret_cast<const char*>(reply_buffer_.data() + size);
    while (line < end) {
        const void* nul = std::memchr(line, '\0', static_cast<size_t>(end - line));
        if (nul == nullptr) break;
        LogForwarded(line);
        line = static_cast<const char*>(nul) + 1;
    }
    return kOk;
}

void WorkerHandle::DropAhead(const char* where) {
    if (!ahead_) return;
    ahead_ = false;
    ReplyHeader reply{};
    AwaitReply(where, &reply, true);
}

int32_t WorkerHandle::WorkerLost(const char* where, const char* how) {
    ahead_ = false;
    const int pid = static_cast<int>(worker_.pid());
    const std::string ended = StopWorker();
    if (quiet_loss_) return kErrInternal;  // a pooled worker found dead: another one starts
    return LogFailure(kErrInternal, where, "the render worker (pid %d) %s; a new one starts with the next call", pid,
                      how != nullptr ? how : ended.c_str());
}

int32_t WorkerHandle::LoadPendants(const char* dir, const char* file_name) {
    static const char kWhere[] = "load_asset";
    if (dir == nullptr) return LogFailure(kErrArgument, kWhere, "null directory");
    std::string body;
    const std::string file = file_name != nullptr ? file_name : "";
    if (!PendantBody(dir, file, &body)) {
        return LogFailure(kErrArgument, kWhere, "the directory and file name texts are longer than %zu bytes",
                          kMaxRequestBytes - sizeof(RequestHeader));
    }
    DropAhead(kWhere);
    if (!worker_.running()) {
        const int32_t code = StartWorker(kWhere);
        if (code != kOk) return code;
        Log(kLogWarning, kWhere, "render worker %d started in place of the lost one", static_cast<int>(worker_.pid()));
    }
    RequestHeader request = Header(WorkerOp::kLoadPendants);
    request.has_file_name = file_name != nullptr ? 1 : 0;
    ReplyHeader reply{};
    // A worker that died before it answered (killed while it waited, which
    // the handle learns only now) is replaced at once and asked again: the
    // host loads pendants once per handle, so a load lost with the worker
    // would leave every later frame without them.
    const int lost_pid = static_cast<int>(worker_.pid());
    quiet_loss_ = true;
    int32_t code = Exchange(kWhere, request, body.data(), body.size(), &reply);
    quiet_loss_ = false;
    if (code != kOk && !worker_.running()) {
        code = StartWorker(kWhere);
        if (code != kOk) return code;
        Log(kLogWarning, kWhere, "render worker %d started in place of the lost one (pid %d)",
            static_cast<int>(worker_.pid()), lost_pid);
        code = Exchange(kWhere, request, body.data(), body.size(), &reply);
    }
    if (code != kOk) return code;
    if (reply.code == kOk) {
        pendants_loaded_ = true;
        pendant_dir_ = dir;
        pendant_file_ = file;
        pendant_file_given_ = file_name != nullptr;
    }
    return reply.code;
}

int32_t WorkerHandle::Render(const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0, int32_t shape1,
                             int32_t shape2) {
    return sequence_.Render(*this, input, output, format, shape0, shape1, shape2);
}

int32_t WorkerHandle::Prepare(const FrameShape& shape, uint64_t frame) {
    static const char kWhere[] = "render";
    if (!worker_.running()) {
        const int32_t code = StartWorker(kWhere);
        if (code != kOk) return code;
        Log(kLogWarning, kWhere, "render worker %d started in place of the lost one", static_cast<int>(worker_.pid()));
    }
    const size_t layer_bytes = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height) * 4;
    if (layer_.size() < layer_bytes) {
        DropAhead(kWhere);
        std::string error;
        if (!layer_.Grow(layer_bytes, &error)) {
            return LogFailure(kErrInternal, kWhere, "frame %llu: %s", static_cast<unsigned long long>(frame),
                              error.c_str());
        }
        if (!worker_.running()) return kErrInternal;  // lost while dropping the frame drawn ahead (logged)
    }
    return kOk;
}

// The sequence has tracked the input before this is called, while the
// worker drew the frame asked for ahead (with the pose of the frames before
// this one): that frame is taken when it is the one wanted, else one is
// drawn now.
int32_t WorkerHandle::Draw(const uint8_t*, uint8_t*, const FrameShape& shape, uint64_t frame, const FollowPose& follow,
                           DrawnFrame* drawn) {
    static const char kWhere[] = "render";
    ReplyHeader reply{};
    bool done = false;
    if (ahead_) {
        ahead_ = false;
        const bool wanted = ahead_frame_ == frame && SameShape(ahead_shape_, shape);
        const int32_t code = AwaitReply(kWhere, &reply, !wanted);
        if (code != kOk) return code;
        done = wanted;
    }
    if (!done) {
        if (!SendRender(frame, shape, follow)) return WorkerLost(kWhere, nullptr);
        const int32_t code = AwaitReply(kWhere, &reply, false);
        if (code != kOk) return code;
    }
    if (reply.code != kOk) return reply.code;  // its line came with the reply
    drawn->region = PixelRect{reply.x, reply.y, reply.width, reply.height};
    if (!InsideFrame(drawn->region, shape)) return WorkerLost(kWhere, "sent a region outside the frame");
    drawn->layer = layer_.data();
    return kOk;
}

// The next frame is drawn while the host works on this one; a worker lost
// meanwhile is found by the next call.
void WorkerHandle::Finished(const FrameShape& shape, uint64_t next, const FollowPose& follow) {
    if (SendRender(next, shape, follow)) {
        ahead_ = true;
        ahead_frame_ = next;
        ahead_shape_ = shape;
    }
}

}  // namespace qx3d
