// The backend of a build without OpenGL: it checks that the mesh files are
// there and leaves every frame as it came (a copy when output differs from
// input), so hosts and the entry library can run their whole road without a
// drawing stack.
#include <cstring>

#include "backend/draw_backend.h"
#include "core/error_codes.h"
#include "core/text_file.h"

namespace qx3d {
namespace {

int32_t CheckMesh(const std::string& path, std::string* error) {
    if (!FileReadable(path)) {
        *error = path + ": mesh file missing or unreadable";
        return kErrMeshMissing;
    }
    return kOk;
}

class NullBackend final : public DrawBackend {
public:
    int32_t LoadAvatar(const std::string& mesh_path, ModelInfo* info, std::string* error) override {
        *info = ModelInfo{};
        return CheckMesh(mesh_path, error);
    }

    int32_t LoadPendants(const std::vector<std::string>& mesh_paths, std::vector<ModelInfo>* infos,
                         std::string* error) override {
        for (const std::string& path : mesh_paths) {
            const int32_t code = CheckMesh(path, error);
            if (code != kOk) return code;
        }
        infos->assign(mesh_paths.size(), ModelInfo{});
        return kOk;
    }

    int32_t Render(const DrawRequest& request, std::string*) override {
        if (request.output != request.input) {
            std::memcpy(request.output, request.input, request.shape.ByteCount());
        }
        return kOk;
    }
};

}  // namespace

int32_t CreateDrawBackend(const BackendOptions&, std::unique_ptr<DrawBackend>* backend, std::string*) {
    backend->reset(new NullBackend());
    return kOk;
}

}  // namespace qx3d
