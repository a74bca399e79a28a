// qx3d_render_worker: the process one renderer handle draws in. It is
// started by the library with its socket on fd 3 and the layer memory on
// fd 4, serves one request at a time (create the handle, load pendants,
// draw a frame's layer) and leaves when the socket closes or its host ends.
// It initialises the driver first, before anything is asked of it, so that
// a worker started ahead (the pool of warm workers) is ready at once; one
// that is asked for nothing for its idle time leaves. Everything it logs
// goes back with the reply; it writes nothing else anywhere.
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "backend/draw_backend.h"
#include "channel/posix_channel.h"
#include "channel/worker_protocol.h"
#include "core/error_codes.h"
#include "core/logger.h"
#include "drawing/avatar_renderer.h"

namespace {

using namespace qx3d;

// How often a worker waiting for a request looks whether its host is still
// there: a host that dies normally closes the socket, which wakes the worker
// at once; this catches a socket that another process keeps open.
constexpr int kHostCheckMs = 1000;

// The lines of the request being served, each with its NUL.
std::vector<char> g_lines;

void CollectLine(const char* line) {
    const size_t length = std::strlen(line) + 1;
    // Far more than any request writes; a flood is cut rather than let the
    // reply outgrow what the handle reads.
    if (g_lines.size() + length > kMaxReplyBytes - sizeof(ReplyHeader)) return;
    g_lines.insert(g_lines.end(), line, line + length);
}

class Worker {
public:
    explicit Worker(const WorkerArguments& arguments) : arguments_(arguments), stream_(kWorkerChannelFd) {
        layer_.Adopt(kWorkerLayerFd);
    }

    int Run() {
        request_.resize(kMaxRequestBytes);
        g_lines.reserve(kMaxReplyBytes);
        for (bool asked = false;; asked = true) {
            if (!AwaitRequest(asked)) return 0;
            size_t size = 0;
            if (stream_.Receive(request_.data(), request_.size(), &size, -1) != ReceiveResult::kMessage ||
                size < sizeof(RequestHeader)) {
                return 0;  // the handle is gone
            }
            RequestHeader header;
            std::memcpy(&header, request_.data(), sizeof(header));
            g_lines.clear();
            SetLogSink(header.log_level > 0 ? CollectLine : nullptr, header.log_level);
            ReplyHeader reply{};
            try {
                reply.code = Serve(header, request_.data() + sizeof(header), size - sizeof(header), &reply);
            } catch (const std::bad_alloc&) {
                reply.code = LogFailure(kErrInternal, Where(header.op), "out of memory");
            } catch (const std::exception& e) {
                reply.code = LogFailure(kErrInternal, Where(header.op), "unexpected failure: %s", e.what());
            }
            reply.line_bytes = static_cast<uint32_t>(g_lines.size());
            if (!stream_.Send(&reply, sizeof(reply), g_lines.data(), g_lines.size())) return 0;
        }
    }

private:
    // Waits for the next request; false when the worker should leave: its
    // host has ended, or it was never asked for anything in its idle time.
    bool AwaitRequest(bool asked) {
        for (int waited_ms = 0;; waited_ms += kHostCheckMs) {
            if (stream_.WaitForMessage(kHostCheckMs)) return true;  // a request, or the socket closed
            if (HostGone(arguments_.host)) return false;
            if (!asked && waited_ms >= arguments_.idle_seconds * 1000) return false;
        }
    }

    static const char* Where(WorkerOp op) {
        switch (op) {
            case WorkerOp::kCreate:
                return "create_handle";
            case WorkerOp::kLoadPendants:
                return "load_asset";
            default:
                return "render";
        }
    }

    int32_t Serve(const RequestHeader& header, const uint8_t* body, size_t body_bytes, ReplyHeader* reply) {
        switch (header.op) {
            case WorkerOp::kCreate: {
                AvatarCreateParam param;
                if (body_bytes != sizeof(param) || renderer_ != nullptr) {
                    return LogFailure(kErrInternal, "create_handle", "malformed request to the render worker");
                }
                std::memcpy(&param, body, sizeof(param));
                return AvatarRenderer::Create(param, &renderer_);
            }
            case WorkerOp::kLoadPendants: {
                // Two texts, each with its NUL.
                const char* dir = reinterpret_cast<const char*>(body);
                const void* dir_end = std::memchr(dir, '\0', body_bytes);
                if (renderer_ == nullptr || dir_end == nullptr) {
                    return LogFailure(kErrInternal, "load_asset", "malformed request to the render worker");
                }
                const char* file = static_cast<const char*>(dir_end) + 1;
                const size_t file_room = body_bytes - static_cast<size_t>(file - dir);
                if (std::memchr(file, '\0', file_room) == nullptr) {
                    return LogFailure(kErrInternal, "load_asset", "malformed request to the render worker");
                }
                return renderer_->LoadPendants(dir, header.has_file_name != 0 ? file : nullptr);
            }
            case WorkerOp::kRender: {
                FrameShape shape;
                shape.height = header.height;
                shape.width = header.width;
                shape.channels = header.channels;
                std::string error;
                if (renderer_ == nullptr ||
                    header.layer_bytes < static_cast<uint64_t>(shape.width) * shape.height * 4) {
                    return LogFailure(kErrInternal, "render", "malformed request to the render worker");
                }
                if (!layer_.MapSize(static_cast<size_t>(header.layer_bytes), &error)) {
                    return LogFailure(kErrInternal, "render", "frame %llu: %s",
                                      static_cast<unsigned long long>(header.frame), error.c_str());
                }
                PixelRect region;
                const int32_t code = renderer_->RenderLayer(shape, header.frame, header.follow, layer_.data(), &region);
                reply->x = region.x;
                reply->y = region.y;
                reply->width = region.width;
                reply->height = region.height;
                return code;
            }
        }
        return LogFailure(kErrInternal, "render", "unknown request to the render worker");
    }

    WorkerArguments arguments_;
    MessageStream stream_;
    SharedMemory layer_;
    std::unique_ptr<AvatarRenderer> renderer_;
    std::vector<uint8_t> request_;
};

}  // namespace

int main(int argc, char** argv) {
    SettleWorkerProcess();
    WorkerArguments arguments;
    if (!ReadWorkerArguments(argc, argv, &arguments)) LeaveWorkerProcess(2);  // not started by the library
    WarmUpDrawing();
    Worker worker(arguments);
    LeaveWorkerProcess(worker.Run());
}
