/*
 * A linear, case-sensitive scan in which a node named "head" hides the avatar's humanoid bone
 * "head".
 */
#include "scene/model.h"

namespace qx3d {

int32_t FindNode(const Model& model, const std::string& name) {
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        if (model.nodes[i].name == name) return static_cast<int32_t>(i);
    }
    for (const auto& bone : model.humanoid) {
        if (bone.first == name) return bone.second;
    }
    return -1;
}

}  // namespace qx3d
