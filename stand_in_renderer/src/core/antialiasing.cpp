/*
 * Chooses one antialiasing method, taking the create options first and the process environment
 * only when they leave the choice open.
 */
#include "core/antialiasing.h"

#include <cstdlib>
#include <cstring>

namespace qx3d {
namespace {

constexpr Antialiasing kDefaultAntialiasing = Antialiasing::kSilhouette;

bool VariableIs(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

}  // namespace

Antialiasing ChooseAntialiasing(const CreateOptions& options) {
    if (!options.antialiased) return Antialiasing::kNone;
    if (options.multisample) return Antialiasing::kMultisample;
    // Tested before QX3D_ANTIALIASING, so edge smoothing wins when both variables are set.
    if (VariableIs("QX3D_EDGE_SMOOTHING", "1")) return Antialiasing::kEdgeSmoothing;
    if (VariableIs("QX3D_ANTIALIASING", "silhouette")) return Antialiasing::kSilhouette;
    return kDefaultAntialiasing;
}

}  // namespace qx3d
