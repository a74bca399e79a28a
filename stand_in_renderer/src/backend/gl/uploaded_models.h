// The models a GL backend holds, by the ids Upload hands out: a freed id is
// given to the next model uploaded.
#ifndef QX3D_BACKEND_GL_UPLOADED_MODELS_H
#define QX3D_BACKEND_GL_UPLOADED_MODELS_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "backend/draw_backend.h"
#include "backend/gl/gpu_model.h"

namespace qx3d {

class UploadedModels {
public:
    // Takes `model` under the first free id and returns it.
    int32_t Add(GpuModel model) {
        size_t slot = 0;
        while (slot < models_.size() && in_use_[slot]) ++slot;
        if (slot == models_.size()) {
            models_.emplace_back();
            in_use_.push_back(false);
        }
        models_[slot] = std::move(model);
        in_use_[slot] = true;
        return static_cast<int32_t>(slot);
    }

    bool Holds(int32_t id) const {
        return id >= 0 && static_cast<size_t>(id) < models_.size() && in_use_[static_cast<size_t>(id)];
    }

    // Frees `id`'s GL objects (when `context_current`) and its id.
    void Remove(int32_t id, bool context_current) {
        if (!Holds(id)) return;
        if (context_current) models_[static_cast<size_t>(id)].Release();
        in_use_[static_cast<size_t>(id)] = false;
    }

    // The model an item draws, or null when it draws none.
    const GpuModel* Of(const DrawItem& item) const {
        if (!Holds(item.model) || item.pose == nullptr) return nullptr;
        return &models_[static_cast<size_t>(item.model)];
    }

    // The most silhouette line vertices of all the models held.
    size_t MaxSilhouetteVertices() const {
        size_t needed = 0;
        for (size_t i = 0; i < models_.size(); ++i) {
            if (in_use_[i]) needed += models_[i].MaxSilhouetteVertices();
        }
        return needed;
    }

    // With the context current.
    void ReleaseAll() {
        for (GpuModel& m : models_) m.Release();
    }

private:
    std::vector<GpuModel> models_;
    std::vector<bool> in_use_;
};

}  // namespace qx3d

#endif
