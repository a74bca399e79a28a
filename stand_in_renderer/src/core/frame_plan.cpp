/*
 * Computes the matrices that place the avatar and the camera, and the pixel rectangle that its
 * boxes can cover. AvatarTransform leads from model to camera space and FrameProjection from there
 * to clip space; ProjectedRegion sends box corners through such a product to find pixels.
 * RegionCrop belongs to the left of that product, as it works on clip coordinates. No state is
 * kept between calls, so frames can be computed in any order.
 */
#include "frame_plan.h"

#include <algorithm>
#include <cmath>

#include "core/camera_rules.h"

namespace qx3d {

Vec3 CameraPosition() { return {0.0f, 0.0f, CameraDistance<float>()}; }

Mat4 FrameProjection(float aspect) {
    const float d = CameraDistance<float>();
    // The translation acts first and brings the camera from (0, 0, d) to the origin, where the
    // projection has its eye.
    return Perspective(FieldOfViewY<float>(), aspect, d * 0.2f, d * 5.0f) * Translation(0.0f, 0.0f, -d);
}

Mat4 IdleMotionTransform(const AvatarConfig& config, uint64_t frame_index, bool animate, float share) {
    const float size = AvatarSize(config.scale);
    const float amplitude = config.idle_amplitude * share;
    Mat4 idle = Mat4::Identity();
    if (animate && config.idle != IdleMotion::kNone && amplitude > 0.0f) {
        const uint64_t period = static_cast<uint64_t>(config.idle_period);
        // The remainder is taken in integers, so a large frame number costs no float precision.
        // With a period of 120, frame 150 gives 30 / 120, a phase of pi / 2 and a wave of 1. The
        // period must not be 0.
        const float phase = 2.0f * kPi * static_cast<float>(frame_index % period) / static_cast<float>(period);
        const float wave = std::sin(phase);
        switch (config.idle) {
            case IdleMotion::kSway:
                // The roll has a quarter of the yaw's amplitude and twice its rate: at amplitude 8
                // it reaches 2 degrees.
                idle = RotationY(Radians(amplitude * wave)) *
                       RotationZ(Radians(amplitude * 0.25f * std::sin(phase * 2.0f)));
                break;
            case IdleMotion::kNod:
                idle = RotationX(Radians(amplitude * wave));
                break;
            case IdleMotion::kBob:  // amplitude in percent of the avatar's height
                idle = Translation(0.0f, amplitude * 0.01f * size * wave, 0.0f);
                break;
            case IdleMotion::kNone:
                break;
        }
    }
    return idle;
}

Mat4 AvatarTransform(const AvatarConfig& config, const Bounds& avatar_bounds, float aspect, uint64_t frame_index,
                     bool animate) {
    // Normalise the model: its box centred on the origin, then sized.
    Mat4 normalise = Mat4::Identity();
    if (avatar_bounds.valid) {
        const Vec3 c = avatar_bounds.Center();
        const float s =
            NormalisingScale(avatar_bounds.max.x - avatar_bounds.min.x, avatar_bounds.max.y - avatar_bounds.min.y,
                             avatar_bounds.max.z - avatar_bounds.min.z);
        normalise = Scaling(s, s, s) * Translation(-c.x, -c.y, -c.z);
    }
    const float size = AvatarSize(config.scale);

    const Mat4 idle = IdleMotionTransform(config, frame_index, animate, 1.0f);
    const Vec3 anchor{AnchorCameraX(config.anchor_x, aspect), AnchorCameraY(config.anchor_y), 0.0f};
    // Read from the right: normalise, size, orient, idle, move to the anchor. The turns come
    // before the move, so they pivot on the box's centre; idle stands left of the configured
    // orientation, so sway and nod follow the camera's axes and not the turned avatar's.
    return Translation(anchor.x, anchor.y, anchor.z) * idle *
           RotationEulerDegrees(config.yaw, config.pitch, config.roll) * Scaling(size, size, size) * normalise;
}

PixelRect ProjectedRegion(const Bounds& bounds, const Mat4& model_to_clip, const FrameShape& shape) {
    const PixelRect whole{0, 0, shape.width, shape.height};
    if (!bounds.valid) return whole;
    float min_x = 1e30f, min_y = 1e30f, max_x = -1e30f, max_y = -1e30f;
    // Bits 0, 1 and 2 of the counter pick max or min for x, y and z: corner 5 is max x, min y, max
    // z.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 p{(corner & 1) ? bounds.max.x : bounds.min.x, (corner & 2) ? bounds.max.y : bounds.min.y,
                     (corner & 4) ? bounds.max.z : bounds.min.z, 1.0f};
        const Vec4 clip = model_to_clip * p;
        // The negated test also catches a NaN w.
        if (!(clip.w > 1e-6f)) return whole;  // behind the camera: no safe bound
        // Pixel coordinates with y down, as the frame stores rows.
        const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(shape.width);
        const float y = (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(shape.height);
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    const float w = static_cast<float>(shape.width), h = static_cast<float>(shape.height);
    // With min_x 10.4 and max_x 20.2 the columns run from 9 up to 22, a width of 13. Clamping is
    // done in float, before the casts, so a far-off corner cannot overflow int32_t.
    const float x0 = std::max(0.0f, std::floor(min_x) - 1.0f);
    const float y0 = std::max(0.0f, std::floor(min_y) - 1.0f);
    const float x1 = std::min(w, std::ceil(max_x) + 1.0f);
    const float y1 = std::min(h, std::ceil(max_y) + 1.0f);
    if (!(x1 > x0) || !(y1 > y0)) return PixelRect{};
    return PixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                     static_cast<int32_t>(y1 - y0)};
}

PixelRect ProjectedRegion(const std::vector<Bounds>& parts, const Mat4& model_to_clip, const FrameShape& shape) {
    if (parts.empty()) return PixelRect{0, 0, shape.width, shape.height};
    // Starts inside out, so the first part that is not empty sets all four edges; if none does,
    // the test after the loop returns an empty rectangle.
    int32_t x0 = shape.width, y0 = shape.height, x1 = 0, y1 = 0;
    for (const Bounds& part : parts) {
        const PixelRect r = ProjectedRegion(part, model_to_clip, shape);
        // An empty result sits at (0, 0) and would pull the union to the frame's corner.
        if (r.Empty()) continue;
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    if (x1 <= x0 || y1 <= y0) return PixelRect{};
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

Mat4 RegionCrop(const PixelRect& region, const FrameShape& shape) {
    // Region edges in normalised device coordinates (y up).
    const float w = static_cast<float>(shape.width), h = static_cast<float>(shape.height);
    // Rows count from the top, clip space from the bottom: in a frame 100 high, y 10 and height 20
    // give bottom 70, hence ny0 0.4 and ny1 0.8.
    const float bottom = static_cast<float>(shape.height - (region.y + region.height));
    const float nx0 = 2.0f * static_cast<float>(region.x) / w - 1.0f;
    const float nx1 = 2.0f * static_cast<float>(region.x + region.width) / w - 1.0f;
    const float ny0 = 2.0f * bottom / h - 1.0f;
    const float ny1 = 2.0f * (bottom + static_cast<float>(region.height)) / h - 1.0f;
    // The region must not be empty, or these divide by zero.
    const float sx = 2.0f / (nx1 - nx0), sy = 2.0f / (ny1 - ny0);
    Mat4 crop = Mat4::Identity();
    crop.at(0, 0) = sx;
    crop.at(0, 3) = -sx * (nx0 + nx1) * 0.5f;
    crop.at(1, 1) = sy;
    // Column 3 multiplies w, so the shift survives the perspective division. For the edges 0.4 and
    // 0.8, sy is 5 and the shift -3, which sends them to -1 and 1.
    crop.at(1, 3) = -sy * (ny0 + ny1) * 0.5f;
    return crop;
}

}  // namespace qx3d
