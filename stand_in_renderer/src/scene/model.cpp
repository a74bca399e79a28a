/*
 * Finds nodes by name and works out where each node's subtree ends.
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

std::vector<int32_t> SubtreeEnds(const Model& model) {
    const int32_t count = static_cast<int32_t>(model.nodes.size());
    std::vector<int32_t> ends(model.nodes.size(), count);
    std::vector<int32_t> open;  // the path from a root to the node before
    for (int32_t i = 0; i < count; ++i) {
        const int32_t parent = model.nodes[static_cast<size_t>(i)].parent;
        // Nodes on the path that are not the new node's parent are finished, and their subtrees
        // end here. Parents {-1, 0, 1, 0} give the ends {4, 3, 3, 4}.
        while (!open.empty() && open.back() != parent) {
            ends[static_cast<size_t>(open.back())] = i;
            open.pop_back();
        }
        open.push_back(i);
    }
    return ends;
}

}  // namespace qx3d
