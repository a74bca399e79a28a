/*
 * Builds small in-memory models for the spring tests. HairyHead makes the node tree, and Vrm1 and
 * Vrm0 each start from a fresh one and write the same Spring settings as extension data in their
 * own format's layout. That data names nodes by literal index, so it holds only while HairyHead
 * adds its nodes in the present order.
 */
#include "spring_avatar.h"

namespace qx3d_test {
namespace {

using tinygltf::Value;

Value Num(double v) { return Value(v); }
Value Vec(float x, float y, float z) { return Value(Value::Array{Num(x), Num(y), Num(z)}); }
// VRM 0.x writes a vector as an object with x, y and z, where VRM 1.0 takes an array (Vec).
Value Xyz(float x, float y, float z) { return Value(Value::Object{{"x", Num(x)}, {"y", Num(y)}, {"z", Num(z)}}); }

Value Joint(int node, const Spring& s) {
    return Value(Value::Object{{"node", Value(node)},
                               {"stiffness", Num(s.stiffness)},
                               {"gravityPower", Num(s.gravity)},
                               {"dragForce", Num(s.drag)},
                               {"hitRadius", Num(s.hit_radius)}});
}

}  // namespace

GltfBuilder HairyHead() {
    GltfBuilder b;
    const int root = b.Node("root");
    const int head = b.Node("head", 0, 1, 0);
    // Translations are relative to the parent, so the hair joints sit at x = 0, 0.1 and 0.2, all
    // at y = 1.
    const int hair0 = b.Node("hair0");
    const int hair1 = b.Node("hair1", kLink, 0, 0);
    const int hair2 = b.Node("hair2", kLink, 0, 0);
    const int triangle = b.TriangleNode({0, 0, 0, 1, 0, 0, 0, 1, 0});
    b.model.nodes[static_cast<size_t>(root)].children = {head, triangle};
    b.model.nodes[static_cast<size_t>(head)].children = {hair0};
    b.model.nodes[static_cast<size_t>(hair0)].children = {hair1};
    b.model.nodes[static_cast<size_t>(hair1)].children = {hair2};
    b.model.scenes[0].nodes = {root};
    return b;
}

GltfBuilder Vrm1(const Spring& s) {
    GltfBuilder b = HairyHead();
    b.model.extensions["VRMC_vrm"] = Value(Value::Object{{"specVersion", Value(std::string("1.0"))}});
    // The last joint only ends the chain: three joints make two swinging links.
    Value::Object spring{{"joints", Value(Value::Array{Joint(2, s), Joint(3, s), Joint(4, s)})}};
    Value::Object extension{{"specVersion", Value(std::string("1.0"))}};
    if (s.center) spring["center"] = Value(1);
    if (s.collider_radius > 0.0f) {
        Value::Object shape{{"offset", Vec(s.offset[0], s.offset[1], s.offset[2])}, {"radius", Num(s.collider_radius)}};
        if (s.capsule) shape["tail"] = Vec(s.tail[0], s.tail[1], s.tail[2]);
        extension["colliders"] = Value(Value::Array{Value(Value::Object{
            {"node", Value(1)}, {"shape", Value(Value::Object{{s.capsule ? "capsule" : "sphere", Value(shape)}})}})});
        extension["colliderGroups"] =
            Value(Value::Array{Value(Value::Object{{"colliders", Value(Value::Array{Value(0)})}})});
        spring["colliderGroups"] = Value(Value::Array{Value(0)});
    }
    // Value copies the object, so the centre and collider groups must be set before this.
    extension["springs"] = Value(Value::Array{Value(spring)});
    b.model.extensions["VRMC_springBone"] = Value(extension);
    return b;
}

GltfBuilder Vrm0(const Spring& s) {
    GltfBuilder b = HairyHead();
    // The key "stiffiness" is spelt this way in the VRM 0.x format itself. A centre of -1 means
    // none, and bones names just the chain's root, the rest following from the node tree.
    Value::Object group{{"stiffiness", Num(s.stiffness)},
                        {"gravityPower", Num(s.gravity)},
                        {"gravityDir", Xyz(0, -1, 0)},
                        {"dragForce", Num(s.drag)},
                        {"hitRadius", Num(s.hit_radius)},
                        {"center", Value(s.center ? 1 : -1)},
                        {"bones", Value(Value::Array{Value(2)})},
                        {"colliderGroups", Value(Value::Array{Value(0)})}};
    // An offset z of 0.05 is written as -0.05. Only spheres exist here, so capsule and tail have
    // no effect.
    const Value collider(
        Value::Object{{"offset", Xyz(s.offset[0], s.offset[1], -s.offset[2])}, {"radius", Num(s.collider_radius)}});
    Value::Object secondary{
        {"boneGroups", Value(Value::Array{Value(group)})},
        {"colliderGroups",
         Value(Value::Array{Value(Value::Object{{"node", Value(1)}, {"colliders", Value(Value::Array{collider})}})})}};
    b.model.extensions["VRM"] = Value(Value::Object{{"secondaryAnimation", Value(secondary)}});
    return b;
}

}  // namespace qx3d_test
