// The backend of a build without OpenGL: it keeps nothing of the models it
// is given and draws nothing (a clear layer; the full-frame path a copy of
// the input), so every frame comes back as it came and hosts and the entry
// library can run their whole road without a drawing stack. The files were read and checked before, as in
// the drawing build.
#include <cstring>

#include "backend/draw_backend.h"
#include "core/error_codes.h"

namespace qx3d {
namespace {

class NullBackend final : public DrawBackend {
public:
    int32_t Upload(const Model&, int32_t* id, std::string*) override {
        *id = next_id_++;
        return kOk;
    }

    void Release(int32_t) override {}

    int32_t DrawFullFrame(const DrawRequest& request, std::string*) override {
        if (request.output != request.input) {
            std::memcpy(request.output, request.input, request.shape.ByteCount());
        }
        return kOk;
    }

    int32_t DrawLayer(const DrawRequest& request, uint8_t* layer, std::string*) override {
        std::memset(layer, 0,
                    static_cast<size_t>(request.region.width) * static_cast<size_t>(request.region.height) * 4);
        return kOk;
    }

private:
    int32_t next_id_ = 0;
};

}  // namespace

int32_t CreateDrawBackend(const BackendOptions&, std::unique_ptr<DrawBackend>* backend, std::string*) {
    backend->reset(new NullBackend());
    return kOk;
}

void WarmUpDrawing() {}

}  // namespace qx3d
